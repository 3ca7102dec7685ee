// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UsageLimit } from '../src/api/types';
import { resetTimeText } from '../src/lib/format';
import { Glow } from '../src/frame/Glow';
import { TopBar } from '../src/frame/TopBar';
import { HomePage } from '../src/pages/HomePage';
import { makeDefaultSettings } from '../src/state/settings';
import { appStore as useAppStore } from '../src/state/appStore';
import { flush, makeStore, summary, withStore } from './helpers';

const MIN = 60_000;
const H = 60 * MIN;

beforeEach(() => {
  // Counters and bars show their final values at once.
  window.matchMedia = ((q: string) => ({ matches: q.includes('reduce'), media: q }) as MediaQueryList) as typeof window.matchMedia;
  useAppStore.setState({ sessions: [], pasted: [], packs: [], limits: [], dismissed: {}, autosaved: {}, settings: makeDefaultSettings(), toasts: [] });
});
afterEach(cleanup);

/** Home under the top bar, as the panel shows it, over this store. */
function renderWithBar(store: ReturnType<typeof makeStore>['store']) {
  return render(
    <>
      <TopBar />
      <HomePage />
    </>,
    { wrapper: withStore(store) },
  );
}

describe('Home', () => {
  it('without chats shows the empty state and no recent chats', () => {
    render(<HomePage />);
    expect(screen.getByText('No AI chats yet')).toBeTruthy();
    expect(screen.getByText('Zelto notices AI chats on this PC automatically.')).toBeTruthy();
    expect(screen.queryByText('Recent chats')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Bring in a web chat' }));
    expect(useAppStore.getState().pasteOpen).toBe(true);
  });

  it('shows 14 recent chats, then 20 more per press', () => {
    const now = Date.now();
    const sessions = Array.from({ length: 41 }, (_, i) => summary({ id: `s${i}`, title: `Chat number ${i}`, updated: now - (i + 1) * H }));
    useAppStore.setState({ sessions });
    render(<HomePage />);
    expect(document.querySelectorAll('.list .item')).toHaveLength(14);
    fireEvent.click(screen.getByRole('button', { name: 'Show more (26)' }));
    expect(document.querySelectorAll('.list .item')).toHaveLength(34);
    fireEvent.click(screen.getByRole('button', { name: 'Show more (6)' }));
    expect(document.querySelectorAll('.list .item')).toHaveLength(40);
    expect(screen.queryByText(/Show more/)).toBeNull();
  });

  it('a chat read only in part says so in its row', () => {
    const now = Date.now();
    useAppStore.setState({
      sessions: [
        summary({ id: 'a', title: 'Newest', updated: now }),
        summary({ id: 'b', title: 'Huge one', updated: now - H, listing: 'incomplete: 1.0 GiB of 32.0 GiB read' }),
        summary({ id: 'c', title: 'Whole one', updated: now - 2 * H }),
      ],
    });
    render(<HomePage />);
    const rows = [...document.querySelectorAll('.list .item .m')];
    const cut = rows.filter((r) => r.textContent?.endsWith(' · read in part'));
    expect(cut).toHaveLength(1);
    expect(cut[0].getAttribute('title')).toBe('Not all of it could be read: 1.0 GiB of 32.0 GiB read.');
  });

  it('filters the recent chats by assistant', () => {
    const now = Date.now();
    useAppStore.setState({
      sessions: [
        summary({ id: 'a', source: 'codex', title: 'Main one', updated: now }),
        summary({ id: 'b', source: 'claude-code', title: 'Claude one', updated: now - H }),
      ],
      pasted: [{ summary: summary({ id: 'pasted|1', source: 'pasted', source_label: 'ChatGPT export', title: 'Pasted one', updated: now - 2 * H }), events: [], artifacts: [], images: [] }],
    });
    render(<HomePage />);
    const chips = screen.getByRole('group', { name: 'Filter by AI' });
    // Codex and Claude Code show their brand pictures; pasted chats keep their letter.
    expect([...chips.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['All', 'Codex', 'Claude Code', 'WWeb chat']);
    expect(chips.querySelectorAll('img')).toHaveLength(2);
    expect(screen.getByText('ChatGPT export · proj · 2 h ago')).toBeTruthy();
    fireEvent.click([...chips.querySelectorAll('button')].find((b) => b.textContent === 'Codex')!);
    expect(chips.querySelector('.chip.on')?.textContent).toBe('Codex');
    expect([...document.querySelectorAll('.list .item .t')].map((t) => t.textContent)).toEqual(['Main one']);
  });

  // The chip is there because Gemini CLI has a chat: the one on the card.
  it('the chip of the AI whose only chat is on the card lists that chat', () => {
    const now = Date.now();
    useAppStore.setState({
      sessions: [
        summary({ id: 'g', source: 'gemini-cli', title: 'Port the scraper to async', updated: now - MIN }),
        summary({ id: 'c', source: 'claude-code', title: 'Claude one', updated: now - H }),
      ],
    });
    render(<HomePage />);
    expect(screen.getByRole('region', { name: 'The chat that needs you' }).textContent).toContain('Gemini CLI');
    fireEvent.click(screen.getByRole('button', { name: 'Gemini CLI' }));
    expect(screen.queryByText('No chats from this AI yet.')).toBeNull();
    expect([...document.querySelectorAll('.list .item .t')].map((t) => t.textContent)).toEqual(['Port the scraper to async']);
  });

  it('the main card of a chat that stopped at its limit', () => {
    const now = Date.now();
    const s = summary({ id: 'x', title: 'Stopped chat', limit_hit: true, updated: now - 10 * MIN, resets_at: now + 2 * H, context_tokens: 50_000 });
    useAppStore.setState({ sessions: [s] });
    render(<HomePage />);
    const card = screen.getByRole('region', { name: 'The chat that needs you' });
    expect(card.className).toBe('card hero rose');
    expect(card.textContent).toContain('Needs you');
    // A usage stop at a quarter of the chat's memory: the bar tells the memory as it is.
    expect(card.textContent).toContain('Chat memory 25% full');
    expect(card.querySelector('[role="meter"]')?.getAttribute('aria-valuenow')).toBe('25');
    expect(card.textContent).toMatch(/It stopped at its usage limit partway through\. Zelto has everything it was doing, so another AI can pick up right here\. Its limit resets at .+ — Zelto will remind you\./);
    expect(screen.getByRole('button', { name: 'Continue in another AI' })).toBeTruthy();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toMatch(/\. Let’s keep going\.$/);
  });

  it('the main card says its handoff is kept saved only when the last news is a write', () => {
    const now = Date.now();
    useAppStore.setState({ sessions: [summary({ id: 'x', cwd: '/w/site', updated: now - MIN })] });
    useAppStore.setState({ autosaved: { x: { path: '/w/site/.zelto/HANDOFF.md', ts: now - MIN } } });
    const { unmount } = render(<HomePage />);
    expect(document.body.textContent).toMatch(/Handoff kept saved in site · /);
    unmount();
    useAppStore.setState({
      autosaved: { x: { path: '/w/site/.zelto/HANDOFF.md', refused: 'This folder belongs to another user, so no handoff is saved automatically in it.', ts: now } },
    });
    render(<HomePage />);
    expect(document.body.textContent).not.toMatch(/Handoff kept saved/);
  });

  it('no memory bar for a chat without a context window', () => {
    useAppStore.setState({ sessions: [summary({ id: 'x', context_window: 0, updated: Date.now() })] });
    render(<HomePage />);
    expect(document.querySelector('[role="meter"]')).toBeNull();
    expect(screen.getByText('Working now')).toBeTruthy();
  });

  it('“Not now” puts the ready-again card away for good', () => {
    const now = Date.now();
    useAppStore.setState({
      sessions: [
        summary({ id: 'main', updated: now }),
        summary({ id: 'r', source: 'codex', title: 'Reset chat', limit_hit: true, resets_at: now - H, updated: now - 9 * H }),
      ],
    });
    render(<HomePage />);
    expect(screen.getByText(/^Codex’s limit reset at .+\. Continue “Reset chat” there, with everything done since\?$/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Not now' }));
    expect(screen.queryByText(/limit reset at/)).toBeNull();
    expect(useAppStore.getState().dismissed).toEqual({ r: true });
  });

  it('a Codex limit without a percentage shows its tokens and no bar', () => {
    const limit: UsageLimit = {
      tool: 'codex', window_min: 300, exact: true, active: true, window_start: Date.now() - H, resets_at: null,
      used_pct: null, tokens: 1_250_000, limited: false, weekly_pct: 12,
    };
    useAppStore.setState({ limits: [limit] });
    render(<HomePage />);
    const tile = document.querySelector('.limit') as HTMLElement;
    expect(tile.textContent).toContain('Codex · 5-hour limit');
    expect(tile.querySelector('.big')?.textContent).toBe('1.3M tokens');
    expect(tile.querySelector('[role="meter"]')).toBeNull();
    expect(tile.querySelector('.ln')?.textContent).toMatch(/^Since .+ · weekly 12%$/);
    expect(tile.title).toBe('Reported by Codex itself.');
  });

  describe('a chat stopped at its usage limit', () => {
    const now = Date.now();
    const stopped = (over: Partial<Parameters<typeof summary>[0]> = {}) =>
      summary({ id: 'x', source: 'claude-code', title: 'Stopped chat', limit_hit: true, updated: now - 10 * MIN, ...over });
    const settingsWith = (favorite: string) => ({ ...makeDefaultSettings(), favorite, projects: ['/p'] });

    it.each([
      ['its own tool', 'claude-code', 'Continue in another AI'],
      ['a tool sharing its limit', 'claude-web', 'Continue in another AI'],
      ['another tool', 'codex', 'Continue in Codex CLI'],
    ])('with %s as the favourite offers “%s”', (_what, favorite, label) => {
      useAppStore.setState({ sessions: [stopped({ resets_at: now + 2 * H })], settings: settingsWith(favorite) });
      render(<HomePage />);
      const card = screen.getByRole('region', { name: 'The chat that needs you' });
      expect(card.querySelector('.btn.primary')?.textContent).toBe(label);
    });

    it('offers its own tool again once the limit has reset', () => {
      useAppStore.setState({ sessions: [stopped({ resets_at: now - MIN })], settings: settingsWith('claude-code') });
      render(<HomePage />);
      const card = screen.getByRole('region', { name: 'The chat that needs you' });
      expect(card.querySelector('.btn.primary')?.textContent).toBe('Continue in Claude Code');
    });

    const limited: UsageLimit = {
      tool: 'claude-code', window_min: 300, exact: false, active: true, window_start: now - 3 * H,
      resets_at: now + 2 * H, used_pct: 100, tokens: 0, limited: true, weekly_pct: null,
    };
    const at = (ms: number) => resetTimeText(ms, now);

    it('card and tile show the assistant’s own reset time, and the tile says so', () => {
      const notice = now + 5 * H;
      useAppStore.setState({ sessions: [stopped({ resets_at: notice })], limits: [limited] });
      render(<HomePage />);
      const card = screen.getByRole('region', { name: 'The chat that needs you' });
      expect(card.textContent).toContain(`Its limit resets at ${at(notice)} — Zelto`);
      expect(document.querySelector('.limit .ln')?.textContent).toContain(`Back at ${at(notice)}, as Claude said`);
      expect(document.body.textContent).not.toContain(at(limited.resets_at!));
    });

    it.each([
      ['the assistant’s own word', true, '100% used'],
      ['an estimate', false, '100% used · est.'],
    ])('the tile’s figure beside %s is called the same', (_, noticed, figure) => {
      useAppStore.setState({ sessions: [stopped({ resets_at: noticed ? now + 5 * H : null })], limits: [limited] });
      render(<HomePage />);
      expect(document.querySelector('.limit .big')?.textContent).toBe(figure);
    });

    it('without a notice both show the estimate, called one', () => {
      useAppStore.setState({ sessions: [stopped({ resets_at: null })], limits: [limited] });
      render(<HomePage />);
      const card = screen.getByRole('region', { name: 'The chat that needs you' });
      expect(card.textContent).toContain(`Its limit resets at about ${at(limited.resets_at!)} — Zelto`);
      expect(document.querySelector('.limit .ln')?.textContent).toBe(`Back at about ${at(limited.resets_at!)} (estimate)`);
    });
  });
});

// A Wednesday, 7:38 PM.
const wednesday = () => vi.useFakeTimers({ now: new Date(2026, 11, 16, 19, 38) });
/** Home's first usage tile: its head, its figure and its line. */
const tile = () => {
  const t = document.querySelector('.limit') as HTMLElement;
  return { head: t.querySelector('.hd')?.textContent, figure: t.querySelector('.big')?.textContent, line: t.querySelector('.ln')?.textContent };
};

describe('the usage tile of a chat stopped by a limit notice', () => {
  afterEach(() => vi.useRealTimers());
  const fiveHours = (now: number, over: Partial<UsageLimit> = {}): UsageLimit => ({
    tool: 'claude-code', window_min: 300, exact: false, active: true, window_start: now - H, resets_at: now + 4 * H,
    used_pct: 100, tokens: 3_000_000, limited: true, weekly_pct: null, ...over,
  });
  const stopped = (now: number, note: string, resetsAt: number) =>
    summary({ id: 'x', source: 'claude-code', title: 'Move the invoices', limit_hit: true, limit_note: note, resets_at: resetsAt, updated: now - 5 * MIN });

  // The resets as the back end reads them from the notices (local time is Berlin's).
  it.each([
    ["You've hit your weekly limit · resets Dec 19, 5pm (America/New_York)", new Date(2026, 11, 19, 23, 0), 'Claude · weekly limit'],
    ['Weekly limit reached · resets Dec 23, 9pm', new Date(2026, 11, 23, 21, 0), 'Claude · weekly limit'],
    ["You've hit your limit · resets 11pm", new Date(2026, 11, 16, 23, 0), 'Claude · 5-hour limit'],
    ["You've hit your session limit · resets 8:30pm (Asia/Tokyo)", new Date(2026, 11, 17, 12, 30), 'Claude · 5-hour limit'],
  ])('“%s” fills the tile of the window it names', (note, reset, head) => {
    wednesday();
    const now = Date.now();
    useAppStore.setState({ sessions: [stopped(now, note, reset.getTime())], limits: [fiveHours(now)] });
    render(<HomePage />);
    expect(tile()).toEqual({ head, figure: '100% used', line: `Back at ${resetTimeText(reset.getTime(), now)}, as Claude said` });
  });

  it('a weekly stop holds the tile after the 5-hour window it came in has ended', () => {
    wednesday();
    const now = Date.now();
    const reset = new Date(2026, 11, 23, 21, 0).getTime();
    const ended = fiveHours(now, { active: false, window_start: null, resets_at: null, used_pct: null, tokens: 0, limited: false });
    useAppStore.setState({ sessions: [stopped(now - 6 * H, 'Weekly limit reached · resets Dec 23, 9pm', reset)], limits: [ended] });
    render(<HomePage />);
    expect(tile()).toEqual({ head: 'Claude · weekly limit', figure: '100% used', line: `Back at ${resetTimeText(reset, now)}, as Claude said` });
    expect(document.querySelector('.limit [role="meter"]')).toBeTruthy();
  });

  it('a 5-hour window that ran on after a weekly stop keeps its own tile', () => {
    wednesday();
    const now = Date.now();
    const reset = new Date(2026, 11, 23, 21, 0).getTime();
    const running = fiveHours(now, { used_pct: 40, limited: false });
    useAppStore.setState({ sessions: [stopped(now - 6 * H, 'Weekly limit reached · resets Dec 23, 9pm', reset)], limits: [running] });
    render(<HomePage />);
    expect(tile()).toEqual({
      head: 'Claude · 5-hour limit', figure: '40% used · est.', line: `Resets ${resetTimeText(now + 4 * H, now)} · 4 h 0 min left`,
    });
  });
});

describe('Home’s figures on a new visit', () => {
  // Counters run: no reduced motion here.
  beforeEach(() => {
    window.matchMedia = ((q: string) => ({ matches: false, media: q }) as MediaQueryList) as typeof window.matchMedia;
  });
  const frames = () => act(() => new Promise((r) => setTimeout(r, 900)));

  it('a usage figure counts up on the first visit only; the next visit shows it as it stands', async () => {
    const now = Date.now();
    const limit: UsageLimit = {
      tool: 'codex', window_min: 300, exact: true, active: true, window_start: now - H,
      resets_at: now + H, used_pct: 64, tokens: 0, limited: false, weekly_pct: null,
    };
    useAppStore.setState({ limits: [limit] });
    const first = render(<HomePage />);
    expect(document.querySelector('.limit .big')?.textContent).toBe('0% used');
    await frames();
    expect(document.querySelector('.limit .big')?.textContent).toBe('64% used');
    first.unmount();
    render(<HomePage />);
    expect(document.querySelector('.limit .big')?.textContent).toBe('64% used');
  });
});

// After the first visit's test: a counter starts from the last figure shown
// under its key, and the tiles here show Codex's 5-hour figures.
describe('Codex’s usage tile', () => {
  afterEach(() => vi.useRealTimers());
  // Codex's rows as the back end makes them from its own figures: the 5-hour
  // window resets at 9:38 PM, the weekly one on Thursday next week.
  const weeklyReset = new Date(2026, 11, 24, 3, 43).getTime();
  const codex = (now: number, over: Partial<UsageLimit>): UsageLimit => ({
    tool: 'codex', window_min: 300, exact: true, active: true, window_start: now - 3 * H, resets_at: now + 2 * H,
    used_pct: 20, tokens: 0, limited: false, weekly_pct: 60, weekly_resets_at: weeklyReset, ...over,
  });
  const codexStop = (now: number, window: string, resetsAt: number, ago = 5 * MIN) =>
    summary({ id: 'c', source: 'codex', title: 'Tidy the export', limit_hit: true, limit_note: `Codex usage limit reached (${window}).`, resets_at: resetsAt, updated: now - ago });
  const ended = { active: false, window_start: null, resets_at: null, used_pct: 0 };
  it.each([
    {
      case: 'weekly at 100 %, 5-hour at 20 %',
      row: { limited: true, weekly_pct: 100 },
      stop: (now: number) => codexStop(now, 'secondary', weeklyReset),
      tile: (now: number) => ({ head: 'Codex · weekly limit', figure: '100% used', line: `Back at ${resetTimeText(weeklyReset, now)}, as Codex said` }),
    },
    {
      case: 'weekly at 100 %, 5-hour window over',
      row: { ...ended, weekly_pct: 100 },
      stop: (now: number) => codexStop(now, 'secondary', weeklyReset, 6 * H),
      tile: (now: number) => ({ head: 'Codex · weekly limit', figure: '100% used', line: `Back at ${resetTimeText(weeklyReset, now)}, as Codex said` }),
    },
    {
      case: 'both at 100 %',
      row: { used_pct: 100, limited: true, weekly_pct: 100 },
      stop: (now: number) => codexStop(now, 'primary', weeklyReset),
      tile: (now: number) => ({ head: 'Codex · weekly limit', figure: '100% used', line: `Back at ${resetTimeText(weeklyReset, now)}, as Codex said` }),
    },
    {
      case: '5-hour at 100 %, weekly at 40 %',
      row: { used_pct: 100, limited: true, weekly_pct: 40 },
      stop: (now: number) => codexStop(now, 'primary', now + 2 * H),
      tile: (now: number) => ({
        head: 'Codex · 5-hour limit', figure: '100% used', line: `Back at ${resetTimeText(now + 2 * H, now)}, as Codex said · weekly 40%`,
      }),
    },
    {
      case: '5-hour at 20 %, weekly at 60 %',
      row: {},
      stop: (now: number) => summary({ id: 'c', source: 'codex', title: 'Tidy the export', updated: now - 5 * MIN }),
      tile: (now: number) => ({ head: 'Codex · 5-hour limit', figure: '20% used', line: `Resets ${resetTimeText(now + 2 * H, now)} · 2 h 0 min left · weekly 60%` }),
    },
  ])('$case: the tile is the window that stops Codex, if any', ({ row, stop, tile: expected }) => {
    wednesday();
    const now = Date.now();
    useAppStore.setState({ sessions: [stop(now)], limits: [codex(now, row)] });
    render(<HomePage />);
    expect(tile()).toEqual(expected(now));
    expect(document.querySelector('.limit [role="meter"]')).toBeTruthy();
  });
});

describe('what the main card calls a chat', () => {
  it.each([
    [1, 'Working now'],
    [15, 'Your latest chat'],
  ])('a chat last changed %i min ago', (minutes, kicker) => {
    const now = Date.now();
    useAppStore.setState({ sessions: [summary({ id: 'a', title: 'A chat', updated: now - minutes * MIN })] });
    render(<HomePage />);
    const card = screen.getByRole('region', { name: 'The chat that needs you' });
    expect(card.querySelector('.kicker')?.textContent).toBe(kicker);
    expect(card.querySelector('.meta')?.textContent).toContain(minutes === 1 ? '1 min ago' : '15 min ago');
  });

  it('a title the reader cut at its limit ends at a whole word', () => {
    const cut = 'Please rebuild the whole dashboard so that every widget loads lazily and the charts redraw on'.slice(0, 90);
    expect([...cut].length).toBe(90);
    useAppStore.setState({ sessions: [summary({ id: 'a', title: cut, updated: Date.now() })] });
    render(<HomePage />);
    const title = screen.getByRole('region', { name: 'The chat that needs you' }).querySelector('h2')!;
    expect(title.textContent).toBe('Please rebuild the whole dashboard so that every widget loads lazily and the charts…');
    expect(title.getAttribute('title')).toBe(cut);
  });
});

describe('a limit that reaches its reset time', () => {
  afterEach(() => vi.useRealTimers());

  it('with no file changing, Home and the top bar stop saying the chat waits, and it is offered again', async () => {
    vi.useFakeTimers({ now: new Date(2026, 11, 16, 4, 25, 30) });
    const now = Date.now();
    const resetsAt = now + 150_000;
    const chat = summary({
      id: 'x', source: 'claude-code', title: 'Fix the checkout totals', limit_hit: true, resets_at: resetsAt, updated: now - 30_000,
    });
    const waiting: UsageLimit = {
      tool: 'claude-code', window_min: 300, exact: false, active: true, window_start: now - 3 * H, resets_at: resetsAt,
      used_pct: 100, tokens: 4_000_000, limited: true, weekly_pct: null,
    };
    // Past its reset time the back end counts no window any more.
    const over: UsageLimit = { ...waiting, active: false, window_start: null, resets_at: null, used_pct: null, tokens: 0, limited: false };
    const { store, names } = makeStore({ sessions_list: [chat], usage_limits: () => (Date.now() < resetsAt ? [waiting] : [over]) });
    renderWithBar(store);
    await act(() => store.getState().refreshSessions());
    const text = () => document.body.textContent ?? '';
    expect(text()).toContain('An AI stopped');
    expect(text()).toContain(`Its limit resets at ${resetTimeText(resetsAt, now)} — Zelto will remind you.`);
    expect(document.querySelector('.limit .ln')?.textContent).toContain(`Back at ${resetTimeText(resetsAt, now)}`);
    expect(screen.queryByText('Ready again')).toBeNull();
    const reads = names().filter((n) => n === 'sessions_list').length;

    // Nothing changes before the reset time.
    await act(async () => {
      vi.advanceTimersByTime(resetsAt - now - 1000);
      await flush();
    });
    expect(text()).toContain('Zelto will remind you.');

    // 90 s after it, with no file changed and no event from the back end.
    await act(async () => {
      vi.advanceTimersByTime(91_000);
      await flush();
    });
    expect(names().filter((n) => n === 'sessions_list').length).toBeGreaterThan(reads);
    expect(text()).not.toContain('An AI stopped');
    expect(text()).not.toContain('Zelto will remind you');
    expect(text()).not.toContain('Needs you');
    expect(text()).not.toMatch(/100%\s*used/);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toMatch(/All in hand\.$/);
    expect(screen.getByText('Ready again')).toBeTruthy();
    expect(
      screen.getByText(`Claude Code’s limit reset at ${resetTimeText(resetsAt)}. Continue “Fix the checkout totals” there, with everything done since?`),
    ).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Continue in Claude Code' })).toBeTruthy();
  });
});

describe('Home says when the handoff could not be kept saved', () => {
  afterEach(() => vi.useRealTimers());

  const started = async () => {
    const chat = summary({ id: 'claude-code|/home/u/shop/chat.jsonl', title: 'Add coupons', cwd: '/home/u/shop', updated: Date.now() });
    const fake = makeStore({
      store_load: null, dock_state: { side: 'right', width: 420 }, sessions_list: [chat], usage_limits: [], activity_recent: [],
      secret_has: false, sources_info: [], targets_detect: [], attention_state: null, autosave_status: {},
      take_pending: { action: null, shots: [] },
    });
    await fake.store.getState().init();
    render(<HomePage />, { wrapper: withStore(fake.store) });
    await act(flush);
    const line = () => document.querySelector('.card.hero p.tiny')?.textContent ?? null;
    const news = async (entry: { refused?: string }, after: number) => {
      await act(async () => {
        vi.advanceTimersByTime(after);
        fake.emit('autosaved', { id: chat.id, path: '/home/u/shop/.zelto/HANDOFF.md', ...entry, ts: Date.now() });
        await flush();
      });
      return line();
    };
    const later = async (ms: number) => {
      await act(async () => {
        vi.advanceTimersByTime(ms);
        await flush();
      });
      return line();
    };
    return { news, later, line };
  };
  const why = 'The handoff could not be saved automatically here: Operation not permitted.';

  it('a failure after a first save replaces “kept saved” with its reason until a later write', async () => {
    vi.useFakeTimers({ now: new Date(2026, 11, 16, 14, 0, 0) });
    const { news, later } = await started();
    expect(await news({}, 0)).toBe('Handoff kept saved in shop · just now');
    expect(await later(2 * MIN)).toBe('Handoff kept saved in shop · 2 min ago');
    // The writer could not write the chat's later changes.
    expect(await news({ refused: why }, 0)).toBe(why);
    expect(document.querySelector('.card.hero p.tiny')?.getAttribute('title')).toBe('Why no handoff is kept saved in this folder');
    expect(await later(2 * MIN)).toBe(why);
    expect(await news({ refused: why }, 90_000)).toBe(why);
    // A later write succeeds.
    expect(await news({}, 30_000)).toBe('Handoff kept saved in shop · just now');
  });

  it('a failure where no brief was ever saved says so too', async () => {
    vi.useFakeTimers({ now: new Date(2026, 11, 16, 14, 0, 0) });
    const { news, line } = await started();
    expect(line()).toBeNull();
    expect(await news({ refused: why }, 20_000)).toBe(why);
    const folder = 'This folder lies in a folder every user can write to (such as /tmp), so no handoff is saved automatically in it.';
    expect(await news({ refused: folder }, 20_000)).toBe(folder);
  });
});

describe('Home follows the clock while no file changes', () => {
  afterEach(() => vi.useRealTimers());

  it('the working chat, its times and the usage window move on, from what the page holds', async () => {
    vi.useFakeTimers({ now: new Date(2026, 11, 16, 14, 5, 0) });
    const written = Date.now();
    const chat = summary({ id: 'claude-code|/p', source: 'claude-code', title: 'Fix the checkout totals', cwd: '/home/u/proj', updated: written });
    const usage: UsageLimit = {
      tool: 'claude-code', window_min: 300, exact: false, active: true, window_start: written, resets_at: written + 5 * H,
      used_pct: 12, tokens: 400_000, limited: false, weekly_pct: null,
    };
    const { store, names } = makeStore({ sessions_list: [chat], usage_limits: [usage], autosave_status: {} });
    renderWithBar(store);
    await act(() => store.getState().refreshSessions());
    await act(() => store.setState({ autosaved: { [chat.id]: { path: '/home/u/proj/.zelto/HANDOFF.md', ts: written + 16_000 } } }));
    const reads = names().length;
    const bar = () => document.querySelector('.topbar .live')?.textContent;
    const card = () => screen.getByRole('region', { name: 'The chat that needs you' });
    const kicker = () => card().querySelector('.kicker')?.textContent;
    const meta = () => card().querySelector('.meta')?.textContent;
    const kept = () => card().querySelector('.when')?.textContent;
    const tile = () => document.querySelector('.limit .ln')?.textContent;
    const at = async (ms: number) => {
      await act(async () => {
        vi.advanceTimersByTime(written + ms - Date.now());
        await flush();
      });
    };

    expect([bar(), kicker(), meta(), kept(), tile()]).toEqual([
      '1 working', 'Working now', 'Claude Code · proj · just now', 'just now', `Resets ${resetTimeText(written + 5 * H)} · 5 h 0 min left`,
    ]);
    // Each step: the moment after the last change, then what the page shows.
    const steps: [number, string | undefined, string | undefined, string | undefined, string | undefined, string | undefined][] = [
      [29_000, '1 working', 'Working now', 'Claude Code · proj · just now', 'just now', `Resets ${resetTimeText(written + 5 * H)} · 5 h 0 min left`],
      [59_000, '1 working', 'Working now', 'Claude Code · proj · just now', 'just now', `Resets ${resetTimeText(written + 5 * H)} · 4 h 59 min left`],
      [60_000, '1 working', 'Working now', 'Claude Code · proj · 1 min ago', 'just now', `Resets ${resetTimeText(written + 5 * H)} · 4 h 59 min left`],
      [76_000, '1 working', 'Working now', 'Claude Code · proj · 1 min ago', '1 min ago', `Resets ${resetTimeText(written + 5 * H)} · 4 h 59 min left`],
      [179_000, '1 working', 'Working now', 'Claude Code · proj · 3 min ago', '3 min ago', `Resets ${resetTimeText(written + 5 * H)} · 4 h 57 min left`],
      [180_000, 'Watching', 'Your latest chat', 'Claude Code · proj · 3 min ago', '3 min ago', `Resets ${resetTimeText(written + 5 * H)} · 4 h 57 min left`],
      [300_000, 'Watching', 'Your latest chat', 'Claude Code · proj · 5 min ago', '5 min ago', `Resets ${resetTimeText(written + 5 * H)} · 4 h 55 min left`],
    ];
    for (const [ms, ...shown] of steps) {
      await at(ms);
      expect([bar(), kicker(), meta(), kept(), tile()], `${ms / 1000} s after the change`).toEqual(shown);
    }
    // Drawn again from what the page held: no command went to the back end.
    expect(names().slice(reads)).toEqual([]);
  });
});

describe('the glow behind Home follows the clock', () => {
  afterEach(() => vi.useRealTimers());

  it('is red while a chat stopped at its limit within the hour, and fades when the hour ends with no file changing', async () => {
    vi.useFakeTimers({ now: new Date(2026, 11, 16, 14, 5, 0) });
    const stopped = Date.now();
    const chat = summary({ id: 'claude-code|/p', source: 'claude-code', updated: stopped, limit_hit: true, resets_at: stopped + 5 * H });
    const glow = () => document.querySelector('.glow')?.className;
    const { rerender } = render(<Glow home sessions={[chat]} />);
    const at = async (ms: number) => {
      await act(async () => {
        vi.advanceTimersByTime(stopped + ms - Date.now());
        await flush();
      });
    };
    expect(glow()).toBe('glow alert');
    await at(59 * MIN);
    expect(glow()).toBe('glow alert');
    await at(60 * MIN);
    expect(glow()).toBe('glow');
    // Away from Home it is never red.
    rerender(<Glow home={false} sessions={[{ ...chat, updated: Date.now() }]} />);
    expect(glow()).toBe('glow');
  });
});
