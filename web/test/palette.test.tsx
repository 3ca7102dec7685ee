// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SearchHit } from '../src/api/types';
import { paletteList, pastedHits, type PaletteInput } from '../src/lib/palette';
import { resetTimeText } from '../src/lib/format';
import { targetList } from '../src/lib/targets';
import { makeDefaultSettings } from '../src/state/settings';
import { CommandPalette } from '../src/pages/CommandPalette';
import type { AppStore } from '../src/state/store';
import { makeStore, summary, withStore } from './helpers';
import { buildLocalPack } from '../src/lib/builder';
import { cafeChat } from './fixtures';

// Each test loads the page's modules afresh, which is slow on a busy machine.
vi.setConfig({ testTimeout: 30_000 });

const H = 3_600_000;
const NOW = 1_800_000_000_000;
const chats = Array.from({ length: 8 }, (_, i) =>
  summary({ id: `s${i}`, title: i === 2 ? 'Fix the login form' : `Chat ${i}`, updated: NOW - i * H, cwd: `/home/u/p${i}` }),
);
const hit = (id: string, snippet: string): SearchHit => ({ id, title: '', source: 'claude-code', cwd: null, updated: 0, score: 1, snippets: [snippet] });

const input = (query: string, extra: Partial<PaletteInput> = {}): PaletteInput => ({
  query,
  hits: [],
  chats,
  detail: 'simple',
  side: 'right',
  targets: targetList(),
  now: NOW,
  ...extra,
});
const ids = (query: string, extra: Partial<PaletteInput> = {}) => paletteList(input(query, extra)).map((e) => e.id);

describe('palette list rules', () => {
  it('an empty query lists five actions, six recent chats and five pages', () => {
    const list = paletteList(input('   '));
    expect(list.map((e) => e.id)).toEqual([
      'continue', 'paste', 'import', 'shot', 'blank',
      's0', 's1', 's2', 's3', 's4', 's5',
      'activity', 'projects', 'settings', 'detail', 'side',
    ]);
    expect([...new Set(list.map((e) => e.group))]).toEqual(['Actions', 'Recent chats', 'Go to']);
    expect(list[5].meta).toBe('Claude Code · p0 · just now');
  });

  it.each([
    // The entry named by the query comes before one that only lists it among its words.
    ['"zelto" finds the button by its label, then the continue action by its words', 'zelto', ['side', 'continue']],
    ['"import" puts Import before Paste, which lists it among its words', 'import', ['import', 'paste']],
    ['"paste" puts Paste first', 'paste', ['paste']],
    ['"set" puts Settings first', 'set', ['settings']],
    ['"dock" finds the move-the-button entry', 'dock', ['side']],
    ['every word must match', 'login form', ['s2']],
    ['chats match by folder', 'p7', ['s7']],
    ['nothing matches', 'qqqzz', []],
  ])('%s', (_name, query, expected) => {
    expect(ids(query).filter((id) => !id.startsWith('t:'))).toEqual(expected);
  });

  it('labels follow the settings', () => {
    const list = paletteList(input('', { detail: 'advanced', side: 'left' }));
    expect(list.find((e) => e.id === 'detail')?.label).toBe('Switch to Simple view');
    expect(list.find((e) => e.id === 'side')?.label).toBe('Move the Zelto button to the right edge');
  });

  it('content hits come after title matches, once, only for listed chats, with their snippet', () => {
    const hits = [hit('s2', 'about login'), hit('gone', 'x'), hit('s5', 'the login button'), hit('s5', 'again')];
    const list = paletteList(input('login', { hits }));
    const chatEntries = list.filter((e) => e.group === 'Chats');
    expect(chatEntries.map((e) => [e.id, e.meta])).toEqual([
      ['s2', 'Claude Code · p2 · 2 h ago'],
      ['s5', 'the login button'],
    ]);
  });

  it.each([
    ['an assigned key', 'staging key OPENAI_API_KEY=sk-proj-Ab3dE6gH9jK2mN5pQ8rS1tV4wX7yZ0aB3cD6 for the demo', 'key', 'sk-proj'],
    ['a key cut off at the edge', 'staging key is sk-proj-Ab3dE…', 'staging', 'sk-proj'],
    ['a password', 'the database password: hunter2secret, use the staging one', 'staging', 'hunter2'],
  ])('a content snippet with %s is masked', (_what, snippet, query, secret) => {
    const entry = paletteList(input(query, { hits: [hit('s5', snippet)] })).find((e) => e.id === 's5')!;
    expect(entry.meta).not.toContain(secret);
    expect(entry.meta).toContain('[REDACTED');
  });

  it.each([
    ['a library call', 'load it with hf_hub_download(repo_id) before the staging run', 'hf_hub_download'],
    ['a constant', 'the staging rows of ASIAN_MARKETS_REGION stay', 'ASIAN_MARKETS_REGION'],
    ['a short word', 'run sk-learn on the staging data', 'sk-learn'],
  ])('a whole word that only starts like a key stays in a snippet: %s', (_what, snippet, word) => {
    const entry = paletteList(input('staging', { hits: [hit('s5', snippet)] })).find((e) => e.id === 's5')!;
    expect(entry.meta).toContain(word);
  });

  it('a content snippet is centred on the match, which is marked', () => {
    const long = `${'early words '.repeat(12)}the staging key was rotated ${'later words '.repeat(12)}`;
    const entry = paletteList(input('staging', { hits: [hit('s5', long)] })).find((e) => e.id === 's5')!;
    const { before, match, after } = entry.snippet!;
    expect(match).toBe('staging');
    expect(before.startsWith('…')).toBe(true);
    expect(after.endsWith('…')).toBe(true);
    expect(Math.abs(before.length - after.length)).toBeLessThan(12);
  });

  it('the palette draws the match marked', async () => {
    const m = makeStore({ sessions_search: [hit('s5', 'the staging key OPENAI_API_KEY=sk-proj-Ab3dE6gH9jK2mN5pQ8rS1tV4wX7yZ0aB3cD6')] });
    m.store.setState({ sessions: chats, paletteOpen: true });
    render(<CommandPalette />, { wrapper: withStore(m.store) });
    fireEvent.input(screen.getByRole('textbox', { name: 'Search' }), { target: { value: 'staging' } });
    await act(() => new Promise((r) => setTimeout(r, 300)));
    const marked = await vi.waitFor(() => {
      const el = document.querySelector('.snippet mark');
      if (!el) throw new Error('no mark yet');
      return el;
    });
    expect(marked.textContent).toBe('staging');
    expect(marked.parentElement!.textContent).not.toContain('sk-proj');
    cleanup();
  });

  it('at most 8 chats by title and 8 by content', () => {
    const many = Array.from({ length: 20 }, (_, i) => summary({ id: `c${i}`, title: i < 10 ? `alpha ${i}` : `other ${i}`, updated: NOW - i }));
    const hits = many.slice(8).map((c) => hit(c.id, 'alpha inside'));
    const list = paletteList(input('alpha', { chats: many, hits }));
    const found = list.filter((e) => e.group === 'Chats').map((e) => e.id);
    expect(found).toEqual(['c0', 'c1', 'c2', 'c3', 'c4', 'c5', 'c6', 'c7', 'c10', 'c11', 'c12', 'c13', 'c14', 'c15', 'c16', 'c17']);
  });

  it('offers at most six targets and never an export', () => {
    const list = paletteList(input('c'));
    const targets = list.filter((e) => e.group === 'Continue in');
    expect(targets.length).toBeLessThanOrEqual(6);
    expect(targets.length).toBeGreaterThan(0);
    expect(targets.every((e) => e.target?.kind !== 'export')).toBe(true);
    expect(ids('copy').some((id) => id === 't:copy')).toBe(false);
    expect(paletteList(input('cursor')).find((e) => e.id === 't:cursor')?.label).toBe('Continue in Cursor');
  });

  it.each([
    ['continue in chatgpt', 't:chatgpt'],
    ['Continue in Claude Code', 't:claude-code'],
    ['continue in gemini', 't:gemini-web'],
  ])('a target is found by its label as shown: “%s”', (query, id) => {
    expect(ids(query)).toContain(id);
  });

  // As in the Continue dialog: a tool at its usage limit stays on offer,
  // after the others, and says when it is back.
  it('a target at its usage limit says when it is back and comes after the others', () => {
    const back = NOW + 2 * H;
    const limited = new Map<string, number | null>([['claude-code', back], ['claude-web', null]]);
    const list = paletteList(input('claude', { limited }));
    const targets = list.filter((e) => e.group === 'Continue in');
    const code = targets.find((e) => e.id === 't:claude-code')!;
    expect(code.label).toBe('Continue in Claude Code');
    expect(code.meta).toBe(`At its limit — back at ${resetTimeText(back, NOW)}`);
    expect(targets.find((e) => e.id === 't:claude-web')?.meta).toBe('At its usage limit');
    expect(targets.some((e) => e.meta === 'Fresh Claude Code session')).toBe(false);
    const firstLimited = targets.findIndex((e) => limited.has(e.id.slice(2)));
    expect(targets.slice(firstLimited).every((e) => limited.has(e.id.slice(2)))).toBe(true);
    expect(firstLimited).toBeGreaterThan(0);
    // Without a limit the tool's own line stands.
    expect(paletteList(input('claude')).find((e) => e.id === 't:claude-code')?.meta).toBe('Fresh Claude Code session');
  });

  it('pasted chats match the whole query as one piece of their events', () => {
    const pasted = [
      { summary: summary({ id: 'pasted|1', first_prompt: 'first ask' }), events: [{ kind: 'user', text: 'Build the Pricing page' }], artifacts: [], images: [] },
    ];
    expect(pastedHits(pasted, 'PRICING PAGE').map((h) => [h.id, h.snippets])).toEqual([['pasted|1', ['first ask']]]);
    expect(pastedHits(pasted, 'page pricing')).toEqual([]);
  });
});

describe('CommandPalette', () => {
  let useAppStore: AppStore;
  let search: ReturnType<typeof vi.fn>;

  beforeEach(async () => {
    vi.useFakeTimers();
    search = vi.fn(async () => [hit('s6', 'we talked about zebras')]);
    ({ store: useAppStore } = makeStore({ sessions_search: (args) => search(args?.query) }));
    useAppStore.setState({ sessions: chats, pasted: [], settings: makeDefaultSettings(), paletteOpen: true });
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  async function mount() {
    render(<CommandPalette />, { wrapper: withStore(useAppStore) });
    return screen.getByRole('textbox', { name: 'Search' });
  }

  it('Claude at its limit: its entry says when it is back, as the Continue dialog does', async () => {
    const back = Date.now() + 2 * H;
    const stopped = summary({ id: 'x', source: 'claude-code', title: 'Stopped', limit_hit: true, resets_at: back, updated: NOW + H });
    useAppStore.setState({ sessions: [stopped, ...chats] });
    const field = await mount();
    fireEvent.input(field, { target: { value: 'continue in claude code' } });
    const option = screen.getAllByRole('option').find((o) => o.textContent?.startsWith('Continue in Claude Code'))!;
    expect(option.textContent).toBe(`Continue in Claude CodeAt its limit — back at ${resetTimeText(back)}`);
  });

  it('the open chat stopped at its limit while a newer chat of its tool did not: its entry says so, as the Continue dialog does', async () => {
    const back = Date.now() + 3 * H;
    const stopped = summary({ id: 'claude-code|/stopped.jsonl', source: 'claude-code', title: 'Stopped', limit_hit: true, resets_at: back, updated: Date.now() - H });
    const newer = summary({ id: 'claude-code|/newer.jsonl', source: 'claude-code', title: 'Newer', updated: Date.now() - 60_000 });
    const pack = { ...buildLocalPack({ detail: cafeChat(), now: NOW }), source: 'claude-code', sessionId: stopped.id };
    useAppStore.setState({ sessions: [newer, stopped, ...chats], packs: [pack], currentPackId: pack.id });
    const field = await mount();
    fireEvent.input(field, { target: { value: 'continue in claude code' } });
    const option = screen.getAllByRole('option').find((o) => o.textContent?.startsWith('Continue in Claude Code'))!;
    expect(option.textContent).toBe(`Continue in Claude CodeAt its limit — back at ${resetTimeText(back)}`);
  });

  it('searches contents 220 ms after the last key, never under 2 characters', async () => {
    const field = await mount();
    fireEvent.input(field, { target: { value: 'z' } });
    await act(async () => void (await vi.advanceTimersByTimeAsync(500)));
    expect(search).not.toHaveBeenCalled();
    expect(document.querySelector('.spin')).toBeNull();

    fireEvent.input(field, { target: { value: 'ze' } });
    await act(async () => void (await vi.advanceTimersByTimeAsync(100)));
    fireEvent.input(field, { target: { value: 'zebra' } });
    expect(document.querySelector('.spin')).not.toBeNull();
    await act(async () => void (await vi.advanceTimersByTimeAsync(219)));
    expect(search).not.toHaveBeenCalled();
    await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
    expect(search.mock.calls).toEqual([['zebra']]);
    expect(document.querySelector('.snippet')?.textContent).toBe('we talked about zebras');
    expect(document.querySelector('.spin')).toBeNull();
  });

  it('arrows move the selection within the list and Enter runs it', async () => {
    const field = await mount();
    const open = vi.fn(async () => undefined);
    useAppStore.setState({ openSession: open });
    fireEvent.input(field, { target: { value: 'login' } });
    const options = () => screen.getAllByRole('option');
    expect(options()[0].getAttribute('aria-selected')).toBe('true');
    fireEvent.keyDown(field, { key: 'ArrowUp' });
    expect(options()[0].getAttribute('aria-selected')).toBe('true');
    for (let i = 0; i < 20; i++) fireEvent.keyDown(field, { key: 'ArrowDown' });
    expect(options().at(-1)!.getAttribute('aria-selected')).toBe('true');
    fireEvent.input(field, { target: { value: 'login form' } });
    expect(options()[0].getAttribute('aria-selected')).toBe('true');
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(open).toHaveBeenCalledWith('s2');
    expect(useAppStore.getState().paletteOpen).toBe(false);
  });

  it('Enter with nothing listed does nothing and says so', async () => {
    const field = await mount();
    fireEvent.input(field, { target: { value: 'qqqzz' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(useAppStore.getState().paletteOpen).toBe(true);
    expect(screen.getByText('Nothing matches “qqqzz”. Try a word you asked the AI, or a file name.')).toBeTruthy();
  });

  it('earlier content results stay while the next query is typed, until new ones arrive', async () => {
    let answer = [hit('s6', 'keep testing the zebras'), hit('s5', 'keep tests green'), hit('s7', 'keep tabs')];
    search.mockImplementation(async () => answer);
    const field = await mount();
    fireEvent.input(field, { target: { value: 'keep t' } });
    await act(async () => void (await vi.advanceTimersByTimeAsync(220)));
    const snippets = () => [...document.querySelectorAll('.pal-item .m')].map((m) => m.textContent);
    expect(snippets()).toEqual(['keep testing the zebras', 'keep tests green', 'keep tabs']);

    answer = [hit('s6', 'keep testing the zebras'), hit('s5', 'keep tests green')];
    fireEvent.input(field, { target: { value: 'keep te' } });
    await act(async () => void (await vi.advanceTimersByTimeAsync(100)));
    expect(snippets()).toEqual(['keep testing the zebras', 'keep tests green', 'keep tabs']);
    expect(screen.queryByText(/Nothing matches/)).toBeNull();
    expect(document.querySelector('.spin')).toBeNull();
    await act(async () => void (await vi.advanceTimersByTimeAsync(120)));
    expect(search.mock.calls.at(-1)).toEqual(['keep te']);
    expect(snippets()).toEqual(['keep testing the zebras', 'keep tests green']);

    // Below two characters the results go, and the next search starts afresh.
    fireEvent.input(field, { target: { value: 'k' } });
    expect(snippets()).not.toContain('keep tests green');
    fireEvent.input(field, { target: { value: 'ke' } });
    expect(document.querySelector('.spin')).not.toBeNull();
  });
});
