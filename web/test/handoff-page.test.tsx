// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { backend } from '../src/api/backend';
import { buildLocalPack } from '../src/lib/builder';
import { makeBlock, type Pack } from '../src/lib/pack';
import { targetList } from '../src/lib/targets';
import { ContinueDialog, suggestedRow } from '../src/pages/ContinueDialog';
import { blockLabels, fitLine, HandoffPage, partPeek } from '../src/pages/HandoffPage';
import { mergeAiBrief } from '../src/lib/polish';
import { makeDefaultSettings } from '../src/state/settings';
import { appStore as useAppStore } from '../src/state/appStore';
import { cafeChat, NOW } from './fixtures';
import { deferred, Failure, makeStore, summary, withStore, type Reply } from './helpers';

const hostile = '<img src=x onerror="window.__pwned=1">';

function packWith(extra: Partial<Pack> = {}): Pack {
  const pack = buildLocalPack({ detail: cafeChat(), now: NOW });
  return { ...pack, ...extra };
}

beforeEach(() => {
  window.matchMedia = ((q: string) => ({ matches: q.includes('reduce'), media: q }) as MediaQueryList) as typeof window.matchMedia;
  useAppStore.setState({ packs: [], currentPackId: null, settings: makeDefaultSettings(), toasts: [], targets: [], keys: {}, continueOpen: false, continueTarget: null, sessions: [], limits: [] });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const show = (pack: Pack) => {
  useAppStore.setState({ packs: [pack], currentPackId: pack.id });
  return render(<HandoffPage />);
};

describe('Hand-off page', () => {
  it('without a pack shows only the empty state', () => {
    render(<HandoffPage />);
    expect(screen.getByText('Pick a chat first')).toBeTruthy();
    expect(document.querySelector('.part')).toBeNull();
  });

  it('draws text from the chat and the AI as text, never as markup', () => {
    const goal = makeBlock('goal', `Goal with ${hostile}`);
    const pack = packWith({ title: hostile, blocks: [goal], nextStep: { kind: 'custom', text: hostile } });
    show(pack);
    fireEvent.click(screen.getByText('What you asked'));
    expect(document.querySelector('img[onerror]')).toBeNull();
    expect((window as unknown as { __pwned?: number }).__pwned).toBeUndefined();
    expect((screen.getByLabelText('Handoff name') as HTMLInputElement).value).toBe(hostile);
    expect(screen.getByText(`Goal with ${hostile}`, { selector: '.peek' })).toBeTruthy();
    expect((screen.getByLabelText('What you asked', { selector: 'textarea' }) as HTMLTextAreaElement).value).toBe(`Goal with ${hostile}`);
    expect(screen.getAllByText(hostile).length).toBeGreaterThan(0);
  });

  it('an edit with a key hides it, raises the counts and marks the part as the user’s', async () => {
    const pack = packWith();
    show(pack);
    fireEvent.click(screen.getByText('Still to do'));
    const area = screen.getByLabelText('Still to do', { selector: 'textarea' }) as HTMLTextAreaElement;
    area.focus();
    area.blur(); // unchanged: nothing saved
    expect(useAppStore.getState().current()).toBe(useAppStore.getState().packs[0]);
    expect(useAppStore.getState().current()!.updatedAt).toBe(pack.updatedAt);
    fireEvent.input(area, { target: { value: 'Deploy with AKIAABCDEFGHIJKLMNOP' } });
    area.focus();
    area.blur();
    const next = useAppStore.getState().current()!.blocks.find((b) => b.kind === 'next')!;
    expect(next).toMatchObject({ body: 'Deploy with [REDACTED:aws-key]', source: 'user', redactions: 1 });
    expect(await screen.findByText('1 password or key was hidden here. They never leave your PC.')).toBeTruthy();
    expect(screen.getByText('2 passwords or keys found and hidden. They stay on your PC.')).toBeTruthy();
  });

  it('simple detail folds the details behind one button', () => {
    show(packWith());
    const details = useAppStore.getState().current()!.blocks.filter((b) => ['errors', 'artifacts', 'commands', 'conversation', 'activity', 'history', 'project'].includes(b.kind));
    const button = screen.getByText(`${details.length} more details — problems it hit, its plan…`);
    expect(screen.queryByText('Problems it hit')).toBeNull();
    fireEvent.click(button);
    expect(screen.getByText('Problems it hit')).toBeTruthy();
    expect(screen.getByText('Show fewer details')).toBeTruthy();
  });

  it('the details button names the details it opens', () => {
    const pack = packWith();
    const core = pack.blocks.filter((b) => ['goal', 'state', 'next', 'done', 'rules', 'files'].includes(b.kind));
    show({ ...pack, blocks: [...core, makeBlock('commands', '$ npm test'), makeBlock('project', 'cafe/'), makeBlock('conversation', 'Hi')] });
    expect(screen.getByText('3 more details — commands it ran, project overview…')).toBeTruthy();
  });

  it.each([
    ['copy', 'Last copied'],
    ['file', 'Last saved in the project'],
    ['codex', 'Last continued in Codex CLI'],
  ])('the last hand-off to %s is told as what it was', (target, said) => {
    show(packWith({ zeltos: [{ ts: Date.now(), target, tokens: 10, files: [] }] }));
    expect(screen.getByText(said)).toBeTruthy();
  });

  it('Copy puts the whole brief on the clipboard', async () => {
    const copy = vi.spyOn(backend, 'copyText').mockResolvedValue(null);
    show(packWith());
    fireEvent.click(screen.getByText('Copy'));
    await vi.waitFor(() => expect(copy).toHaveBeenCalled());
    expect(String(copy.mock.calls[0][0]).startsWith('# Continue: Café site with menu and booking\n')).toBe(true);
    expect(String(copy.mock.calls[0][0])).toContain('## Screenshots');
  });

  it('a polish from before the chat moved on says so, and offers a new polish when an AI is set up', async () => {
    const polish = vi.fn(async () => {});
    const own = useAppStore.getState().polishPack;
    onTestFinished(() => useAppStore.setState({ polishPack: own }));
    show(packWith({ mode: 'ai', aiModel: 'local-model', awaitsPolish: true }));
    expect(screen.getByText('Polished before the chat moved on — polish again')).toBeTruthy();
    expect(screen.queryByText('Polish again')).toBeNull();
    cleanup();
    useAppStore.setState({
      settings: { ...makeDefaultSettings(), ai: { ...makeDefaultSettings().ai, provider: 'ollama', baseUrls: { ollama: 'http://127.0.0.1:11434' } } },
      polishPack: polish,
    });
    show(packWith({ mode: 'ai', aiModel: 'local-model', awaitsPolish: true }));
    fireEvent.click(screen.getByText('Polish again'));
    expect(polish).toHaveBeenCalled();
    cleanup();
    show(packWith({ mode: 'ai', aiModel: 'local-model' }));
    expect(screen.queryByText('Polished before the chat moved on — polish again')).toBeNull();
  });

  it('a polish over parts the user edited: each part once, the user’s, and the polish’s version asked about', () => {
    const local = packWith();
    const blocks = local.blocks.map((b) =>
      b.kind === 'rules' || b.kind === 'next' ? { ...b, body: `${b.body}\nMine: ${b.kind}`, source: 'user' as const } : b,
    );
    const polished = mergeAiBrief({ ...local, blocks }, { goal: 'Finish the site.', next: ['Add the gallery'], rules: ['Use Tailwind'] }, 'local-model');
    show(polished);
    const labels = [...document.querySelectorAll('.part .label')].map((l) => l.textContent);
    for (const kind of ['rules', 'next'] as const) {
      const label = blockLabels[kind].label;
      expect(labels.filter((l) => l === label)).toHaveLength(1);
      expect(screen.getByText(`The polish wrote a new “${label}” after you edited it. Use the new version or keep yours?`)).toBeTruthy();
    }
    expect(screen.queryByText(/^The chat changed/)).toBeNull();
    fireEvent.click(screen.getAllByText('Keep mine')[0]);
    fireEvent.click(screen.getAllByText('Use the new version')[0]);
    const after = useAppStore.getState().current()!;
    expect(after.pendingParts).toBeUndefined();
    expect(after.blocks.filter((b) => b.kind === 'rules').map((b) => b.source)).toHaveLength(1);
    expect(after.blocks.filter((b) => b.kind === 'next').map((b) => b.source)).toHaveLength(1);
    expect(document.querySelectorAll('.pending-part')).toHaveLength(0);
  });

  it('choosing a preset next step drops the instruction; “Something else…” starts empty', () => {
    show(packWith({ nextStep: { kind: 'custom', text: 'Only the footer' } }));
    expect(screen.getByText('Only the footer', { selector: '.next-preview .small' })).toBeTruthy();
    fireEvent.click(screen.getByText('Fix problems first'));
    expect(useAppStore.getState().current()!.nextStep).toEqual({ kind: 'fix' });
    fireEvent.click(screen.getByText('Something else…'));
    expect(useAppStore.getState().current()!.nextStep).toEqual({ kind: 'custom', text: '' });
  });
});

describe('text being typed when a polish lands', () => {
  it('is kept as the user’s part, with the polish’s version asked about', async () => {
    const MINE = 'Ask Ana which photos go in the gallery.';
    const chat = cafeChat();
    const answer = deferred<string>();
    const m = makeStore({
      session_load: () => chat,
      path_exists: false,
      activity_note: null,
      ai_complete: async () => {
        await answer.promise;
        const brief = { title: 'Café booking', goal: 'Finish the café site.', next: ['Add the gallery page'], rules: ['Use Tailwind'] };
        return { text: JSON.stringify(brief), model: 'local-model' };
      },
    });
    const settings = makeDefaultSettings();
    settings.ai.provider = 'custom';
    settings.ai.models.custom = 'local-model';
    settings.ai.baseUrls.custom = 'http://127.0.0.1:9999/v1';
    m.store.setState({ settings, sessions: [summary({ ...chat.summary })] });
    await m.store.getState().openSession(chat.summary.id);
    const id = m.store.getState().currentPackId!;
    render(<HandoffPage />, { wrapper: withStore(m.store) });
    fireEvent.click(screen.getByText('Still to do'));
    const area = screen.getByLabelText('Still to do', { selector: 'textarea' }) as HTMLTextAreaElement;
    const typed = `${area.value}\n${MINE}`;
    const polishing = m.store.getState().polishPack(id);
    area.focus();
    fireEvent.input(area, { target: { value: typed } });
    answer.resolve('');
    await polishing;
    const pack = m.store.getState().current()!;
    expect(pack.mode).toBe('ai');
    const next = pack.blocks.filter((b) => b.kind === 'next');
    expect(next.map((b) => [b.source, b.body])).toEqual([['user', typed]]);
    expect(pack.pendingParts?.map((b) => [b.kind, b.source, b.body])).toEqual([['next', 'ai', '1. Add the gallery page']]);
    // The card still shows what is being typed.
    await waitFor(() => expect((screen.getByLabelText('Still to do', { selector: 'textarea' }) as HTMLTextAreaElement).value).toBe(typed));
  });
});

describe('the part preview and the fit line', () => {
  it.each([
    ['> Original request:\n> - [x] **Build** `the`  page ⚠', 'Build the page'],
    ['- xylophone first', 'xylophone first'],
    ['\n\n', 'Empty — tap to write something'],
  ])('%j', (body, want) => expect(partPeek({ body })).toBe(want));

  it.each<[number, string]>([
    [100, 'Fits every AI as it is.'],
    [45_000, 'Coding apps and terminals get all of it. For Microsoft Copilot and Meta AI, Zelto shortens the least important parts.'],
    [64_000, 'Coding apps and terminals get all of it. For Perplexity, Microsoft Copilot, Meta AI and 1 more chat site, Zelto shortens the least important parts.'],
    [80_000, 'Coding apps and terminals get all of it. For Perplexity, Microsoft Copilot, Meta AI and 7 more chat sites, Zelto shortens the least important parts.'],
  ])('a brief of about %i units', (units, want) => {
    const pack = packWith({ blocks: [makeBlock('goal', 'g '.repeat(units / 2))] });
    expect(fitLine(pack)).toBe(want);
  });
});

describe('Continue dialog', () => {
  const targets = targetList();
  const installed = (ids: string[]) => new Map(ids.map((id) => [id, true]));

  it.each<[string, string | null, string[], string[], string[]]>([
    ['no answers yet', null, [], [], ['chatgpt', 'claude-web', 'gemini-web']],
    ['four installed apps and agents', null, [], ['vscode', 'cursor', 'zed', 'claude-code', 'codex'], ['vscode', 'cursor', 'zed', 'claude-code', 'chatgpt', 'claude-web']],
    ['a favourite and two own targets', 'codex', ['own1', 'own2'], ['vscode', 'cursor'], ['codex', 'own1', 'own2', 'vscode', 'chatgpt', 'claude-web']],
  ])('suggested row: %s', (_, favorite, own, inst, want) => {
    const custom = own.map((id) => ({ id, name: id, kind: 'cli' as const, value: id }));
    const row = suggestedRow(targetList(custom), { favorite, customTargets: custom }, installed(inst));
    expect(row.map((t) => t.id)).toEqual(want);
  });

  it.each<[string, string, string[], string[]]>([
    ['the usual tool stopped', 'claude-code', ['claude-code', 'claude-web'], ['vscode', 'cursor', 'chatgpt', 'gemini-web', 'claude-code', 'claude-web']],
    ['another tool stopped', 'vscode', ['codex'], ['vscode', 'cursor', 'claude-code', 'chatgpt', 'claude-web', 'gemini-web']],
  ])('suggested row: a tool at its limit is never first (%s)', (_, favorite, stopped, want) => {
    const row = suggestedRow(targets, { favorite, customTargets: [] }, installed(['vscode', 'cursor', 'claude-code']), new Set(stopped));
    expect(row.map((t) => t.id)).toEqual(want);
  });

  it('the usual tool at its limit is not framed as the one to pick, and stays on offer with its reset time', () => {
    const resets = Date.now() + 3 * 3_600_000;
    const pack = packWith({ sessionId: 'claude-code|/c.jsonl', project: '/home/ana/cafe' });
    useAppStore.setState({
      packs: [pack],
      currentPackId: pack.id,
      continueOpen: true,
      settings: { ...makeDefaultSettings(), favorite: 'claude-code' },
      targets: [{ id: 'claude-code', installed: true, path: '/usr/bin/claude' }, { id: 'vscode', installed: true, path: '/usr/bin/code' }],
      sessions: [summary({ id: 'claude-code|/c.jsonl', limit_hit: true, resets_at: resets, updated: Date.now() })],
    });
    render(<ContinueDialog />);
    const suggested = [...document.querySelectorAll('.tiles')][0];
    const tiles = [...suggested.querySelectorAll('button.tile')] as HTMLButtonElement[];
    expect(tiles[0].title).not.toBe('Continue in Claude Code');
    const claude = tiles.find((t) => t.title === 'Continue in Claude Code')!;
    expect(claude).toBeTruthy();
    expect(claude.classList.contains('fav')).toBe(false);
    expect(claude.disabled).toBe(false);
    expect(claude.querySelector('.blurb')!.textContent).toMatch(/^At its limit — back at /);
    expect(document.querySelector('.tile.fav')).toBeNull();
    expect(screen.queryByText('Your usual')).toBeNull();
  });

  it('without a folder the apps need one; a query without matches offers Copy and Add', () => {
    const pack = packWith({ project: null });
    useAppStore.setState({ packs: [pack], currentPackId: pack.id, continueOpen: true });
    render(<ContinueDialog />);
    const vs = screen.getAllByTitle('Choose the project folder first')[0] as HTMLButtonElement;
    expect(vs.disabled).toBe(true);
    expect(screen.getByText('Not chosen — only coding apps need it')).toBeTruthy();
    const search = screen.getByPlaceholderText(`Search ${targets.filter((t) => t.kind !== 'export').length} AIs — “gpt”, “terminal”, “google”`);
    fireEvent.input(search, { target: { value: 'zzz' } });
    expect(screen.getByText('No match')).toBeTruthy();
    expect(screen.getByText('Add “zzz”')).toBeTruthy();
    expect(screen.getByText('Copy')).toBeTruthy();
  });

  it('runs the target of continueTarget at once and shows the steps', async () => {
    vi.spyOn(backend, 'copyText').mockResolvedValue(null);
    vi.spyOn(backend, 'note').mockResolvedValue(null);
    const pack = packWith();
    useAppStore.setState({ packs: [pack], currentPackId: pack.id, continueOpen: true, continueTarget: 'copy' });
    render(<ContinueDialog />);
    // An export hands nothing over: the title says what was done.
    await screen.findByText('Handoff copied');
    expect(screen.queryByText('Over to Copy')).toBeNull();
    expect(useAppStore.getState().continueTarget).toBeNull();
    expect(screen.getByText('Copied the whole handoff')).toBeTruthy();
  });
});

describe('the header’s time', () => {
  it('is the chat’s last activity, not the pack’s age', () => {
    const now = Date.now();
    const pack = packWith({ sessionId: 'claude-code|/c.jsonl', updatedAt: now, createdAt: now });
    useAppStore.setState({ sessions: [summary({ id: 'claude-code|/c.jsonl', updated: now - 40 * 60_000 })] });
    show(pack);
    expect(document.querySelector('.source-line .when')!.textContent).toBe('40 min ago');
  });

  it('a chat no longer listed tells the time it was read at', () => {
    const now = Date.now();
    const pack = packWith({ sessionId: 'claude-code|/gone.jsonl', updatedAt: now });
    show({ ...pack, builtFrom: { updated: now - 3 * 3_600_000, events: 1, limitHit: false, title: pack.title, parts: {} } });
    expect(document.querySelector('.source-line .when')!.textContent).toBe('3 h ago');
  });
});

describe('a launch that failed', () => {
  function dialogFor(replies: Record<string, Reply>) {
    const copies: string[] = [];
    const m = makeStore(
      {
        clipboard_write_text: (a) => {
          copies.push(String(a?.text));
          return null;
        },
        open_folder: null,
        activity_note: null,
        path_exists: true,
        ...replies,
      },
      {},
      { openUrl: async () => {} },
    );
    const pack = packWith({ project: '/home/ana/cafe' });
    m.store.setState({ packs: [pack], currentPackId: pack.id, settings: makeDefaultSettings(), continueOpen: true, continueTarget: 'codex' });
    render(<ContinueDialog />, { wrapper: withStore(m.store) });
    return { m, copies };
  }

  it('after the files were saved: headed as a failure, the prompt to copy', async () => {
    const { m, copies } = dialogFor({
      launch_cli: new Failure('No terminal was found.'),
      handoff_write: ['/home/ana/cafe/.zelto/HANDOFF.md'],
    });
    await screen.findByText('Could not open Codex CLI');
    expect(screen.queryByText('Over to Codex CLI')).toBeNull();
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Codex CLI did not start');
    // Nothing was put on the clipboard: the page does not say it was.
    expect(screen.queryByText('The starting message is on your clipboard')).toBeNull();
    expect(screen.getByText('What you can still do')).toBeTruthy();
    expect(screen.queryByText('Save the files')).toBeNull();
    fireEvent.click(screen.getByText('Copy the prompt'));
    await waitFor(() => expect(copies).toHaveLength(1));
    expect(copies[0]).toContain('.zelto/HANDOFF.md');
    expect(copies[0].startsWith('# Continue:')).toBe(false);
    expect(m.store.getState().toasts.map((t) => t.text)).toContain('Prompt copied. Paste it into Codex CLI when you start it.');
  });

  it('before the files were saved: the whole handoff to copy, or the files to save', async () => {
    let writes = 0;
    const { copies } = dialogFor({
      launch_cli: null,
      handoff_write: () => (writes++ === 0 ? new Failure('No space left on the disk.') : ['/home/ana/cafe/.zelto/HANDOFF.md']),
    });
    await screen.findByText('Could not write the handoff');
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Codex CLI did not start');
    fireEvent.click(screen.getByText('Copy the prompt'));
    await waitFor(() => expect(copies).toHaveLength(1));
    expect(copies[0].startsWith('# Continue:')).toBe(true);
    fireEvent.click(screen.getByText('Save the files'));
    await screen.findByText('Handoff saved');
    expect(writes).toBe(2);
  });
});

describe('a copy that fails says so', () => {
  const refusal = 'The clipboard could not be written.';
  const toastsOf = (store: typeof useAppStore) => store.getState().toasts.map((t) => [t.kind, t.text]);

  it('Copy on the hand-off page', async () => {
    const copy = vi.spyOn(backend, 'copyText').mockRejectedValue(refusal);
    show(packWith());
    fireEvent.click(screen.getByText('Copy'));
    await vi.waitFor(() => expect(copy).toHaveBeenCalled());
    await waitFor(() => expect(toastsOf(useAppStore)).toEqual([['err', refusal]]));
  });

  it('Copy again after a hand-off to a web chat', async () => {
    let copies = 0;
    const m = makeStore(
      { clipboard_write_text: () => (copies++ === 0 ? null : new Failure(refusal)), activity_note: null },
      {},
      { openUrl: async () => {} },
    );
    const pack = packWith();
    m.store.setState({ packs: [pack], currentPackId: pack.id, settings: makeDefaultSettings(), continueOpen: true, continueTarget: 'chatgpt' });
    render(<ContinueDialog />, { wrapper: withStore(m.store) });
    fireEvent.click(await screen.findByText('Copy again'));
    await waitFor(() => expect(toastsOf(m.store)).toContainEqual(['err', refusal]));
    expect(copies).toBe(2);
    expect(toastsOf(m.store)).not.toContainEqual(['ok', 'Copied again.']);
  });
});
