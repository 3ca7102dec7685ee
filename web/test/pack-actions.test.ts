import { describe, expect, it } from 'vitest';
import type { Args } from '../src/api/backend';
import type { Pack } from '../src/lib/pack';
import { memoryLocalStore } from '../src/state/localStore';
import { makeDefaultSettings, type Settings } from '../src/state/settings';
import { createAppStore } from '../src/state/store';
import { cafeChat, cafeSnapshot } from './fixtures';
import { Failure, flush, makeStore, summary, type Reply } from './helpers';

const chat = cafeChat();
const SID = chat.summary.id;

function store(replies: Record<string, Reply> = {}, settings?: (s: Settings) => void) {
  const made = makeStore({
    session_load: chat,
    path_exists: true,
    project_snapshot: cafeSnapshot(),
    handoff_write: (a: Args | undefined) => ['/home/ana/cafe/.zelto/HANDOFF.md', ...((a?.shots as string[]) ?? [])],
    ...replies,
  });
  const s = makeDefaultSettings();
  settings?.(s);
  made.store.setState({ settings: s, sessions: [summary({ id: SID, cwd: '/home/ana/cafe' })] });
  return made;
}

const open = async (m: ReturnType<typeof store>) => {
  await m.store.getState().openSession(SID);
  return m.store.getState().current()!;
};
const argsOf = (m: ReturnType<typeof store>, cmd: string) => m.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const toasts = (m: ReturnType<typeof store>) => m.store.getState().toasts.map((t) => `${t.kind}: ${t.text}`);

describe('openSession', () => {
  it('builds the pack with the project snapshot and shows the Hand-off page', async () => {
    const m = store();
    const pack = await open(m);
    expect(m.names().slice(0, 3)).toEqual(['session_load', 'path_exists', 'project_snapshot']);
    expect(argsOf(m, 'session_load')[0]).toEqual({ id: SID, withImages: true });
    expect(pack.project).toBe('/home/ana/cafe');
    expect(pack.blocks.some((b) => b.kind === 'project')).toBe(true);
    expect(m.store.getState()).toMatchObject({ page: 'handoff', busy: null, currentPackId: pack.id });
  });

  it('a folder that no longer exists gives a pack without a snapshot', async () => {
    const m = store({ path_exists: false });
    const pack = await open(m);
    expect(m.names()).not.toContain('project_snapshot');
    expect(pack.blocks.some((b) => b.kind === 'project')).toBe(false);
  });

  it('opens the chat’s pack again; “Read again” reads it into a new one, keeping the one that was handed off', async () => {
    const m = store();
    const first = await open(m);
    expect((await open(m)).id).toBe(first.id);
    expect(argsOf(m, 'session_load')).toHaveLength(1);
    await m.store.getState().openSession(SID, true);
    expect(m.store.getState().packs).toHaveLength(1);
    m.store.getState().updatePack(m.store.getState().currentPackId!, { zeltos: [{ ts: 1, target: 'copy', tokens: 1, files: [] }] });
    const handed = m.store.getState().current()!;
    expect((await open(m)).id).toBe(handed.id);
    await m.store.getState().openSession(SID, true);
    const newest = m.store.getState().current()!;
    expect(m.store.getState().packs.map((p) => p.id)).toEqual([newest.id, handed.id]);
    expect(first.id).not.toBe(newest.id);
  });

  it('a chat title its reader cut mid-word names the pack, and its Delete toast, up to a whole word', async () => {
    const cut = 'Move the billing API to the new gateway and keep the old one for the billing API and merge';
    expect([...cut.slice(0, 90)].length).toBe(90);
    const m = store({ session_load: { ...chat, summary: { ...chat.summary, title: cut.slice(0, 90) } } });
    const pack = await open(m);
    expect(pack.title).toBe('Move the billing API to the new gateway and keep the old one for the billing API and…');
    m.store.getState().deletePack(pack.id);
    expect(toasts(m).at(-1)).toBe('info: Deleted “Move the billing API to the new gateway and keep the old one for the billing API and…”.');
  });

  it('an unknown chat shows the error and leaves the page', async () => {
    const m = store({ session_load: new Failure('That session is not listed.') });
    await m.store.getState().openSession('x|y');
    expect(toasts(m)).toEqual(['err: That session is not listed.']);
    expect(m.store.getState()).toMatchObject({ page: 'home', busy: null });
  });

  it('"Review the handoff" keeps the open pack of that chat and its edits', async () => {
    const m = store();
    const pack = await open(m);
    const goal = pack.blocks.find((b) => b.kind === 'goal')!;
    m.store.getState().updateBlock(pack.id, goal.id, { body: 'My own goal' });
    m.store.getState().go('home');
    await m.store.getState().reviewSession(SID);
    expect(m.store.getState().page).toBe('handoff');
    expect(m.store.getState().current()!.blocks.find((b) => b.kind === 'goal')).toMatchObject({ body: 'My own goal', source: 'user' });
    expect(argsOf(m, 'session_load')).toHaveLength(1);
  });
});

describe('block edits', () => {
  it('an edit hides a typed key, counts it and marks the block as the user’s', async () => {
    const m = store();
    const pack = await open(m);
    const next = pack.blocks.find((b) => b.kind === 'next')!;
    m.store.getState().updateBlock(pack.id, next.id, { body: 'use key sk-ant-api03-AAAAAAAAAAAAAAAAAAAAAAAA', priority: 'low' });
    const edited = m.store.getState().current()!.blocks.find((b) => b.id === next.id)!;
    expect(edited).toMatchObject({ body: 'use key [REDACTED:anthropic-key]', source: 'user', priority: 'low', redactions: next.redactions + 1 });
  });

  it('addActivityToPack replaces an earlier activity block', async () => {
    const m = store();
    const pack = await open(m);
    const now = Date.now();
    m.store.setState({ activity: [{ id: 1, ts: now - 60_000, kind: 'clipboard', app: '', title: '', text: 'hello', dur: 0 }, { id: 2, ts: now, kind: 'window', app: 'Code.EXE', title: 'x', text: '', dur: 0 }] });
    m.store.getState().addActivityToPack(pack.id, 30);
    m.store.getState().addActivityToPack(pack.id, 30);
    const acts = m.store.getState().current()!.blocks.filter((b) => b.kind === 'activity');
    expect(acts).toHaveLength(1);
    expect(acts[0].body).toMatch(/^- \d\d:\d\d copied: hello\n- \d\d:\d\d Code — x$/);
    expect(toasts(m)).toContain('ok: Added 2 activity events.');
  });

  it('toggleShot on a shot without a flag leaves it out', async () => {
    const m = store();
    const pack = await open(m);
    m.store.getState().updatePack(pack.id, { shots: [{ path: '/s/a.png', width: 1, height: 1, ts: 1, source: 'screen' } as Pack['shots'][number]] });
    m.store.getState().toggleShot(pack.id, '/s/a.png');
    expect(m.store.getState().current()!.shots[0].included).toBe(false);
  });
});

describe('polishPack', () => {
  const ai = (s: Settings) => {
    s.ai.provider = 'custom';
    s.ai.models.custom = 'local-model';
    s.ai.baseUrls.custom = 'http://127.0.0.1:9999/v1';
  };
  const brief = JSON.stringify({ title: 'Café site', goal: 'Finish the booking form.', state: 'Stopped at the limit.', next: ['Wire the form'] });

  it('sends the prompt with secrets hidden and merges the brief', async () => {
    const m = store({ ai_complete: { text: `Sure!\n\`\`\`json\n${brief}\n\`\`\``, model: 'local-model' } }, ai);
    const pack = await open(m);
    await m.store.getState().polishPack(pack.id);
    const req = argsOf(m, 'ai_complete')[0]!.req as Record<string, unknown>;
    expect(req).toMatchObject({ provider: 'custom', model: 'local-model', base_url: 'http://127.0.0.1:9999/v1', max_tokens: 16000 });
    expect(String(req.prompt)).not.toContain('hunter2secret');
    expect(argsOf(m, 'session_load')[1]).toEqual({ id: SID, withImages: false });
    const after = m.store.getState().current()!;
    expect(after).toMatchObject({ mode: 'ai', aiModel: 'local-model', title: 'Café site' });
    expect(after.blocks.find((b) => b.kind === 'goal')!.body.startsWith('Finish the booking form.\n\nIn the user’s words:')).toBe(true);
    expect(toasts(m)).toEqual(['ok: Polished by local-model. 1 password or key was hidden from it.']);
  });

  it.each([
    ['prose', 'I am sorry, I cannot help with that.', 'The AI did not return a handoff. Try again or use local mode. Your handoff is unchanged.'],
    ['truncated JSON', '{"goal": "Finish the {form}", "next": ["a", ', /^.+ Your handoff is unchanged\.$/],
  ])('an answer of %s leaves the local brief', async (_, text, message) => {
    const m = store({ ai_complete: { text, model: 'local-model' } }, ai);
    const pack = await open(m);
    await m.store.getState().polishPack(pack.id);
    expect(m.store.getState().current()).toEqual(pack);
    expect(toasts(m)).toHaveLength(1);
    expect(toasts(m)[0].startsWith('err: ')).toBe(true);
    expect(toasts(m)[0].slice(5)).toMatch(message);
    expect(m.store.getState().busy).toBeNull();
  });

  it.each([
    ['nothing at all', ''],
    ['only blank space', '  \n '],
    ['an empty object', 'Here: {}'],
    ['fields that are all empty', '{"title": "", "goal": "  ", "next": [], "done": [""], "rules": [], "questions": []}'],
    ['fields of other types', '{"goal": 3, "next": "not a list"}'],
  ])('an answer of %s leaves the pack as it was and says the AI returned nothing', async (_, text) => {
    const m = store({ ai_complete: { text, model: 'local-model' } }, ai);
    const pack = await open(m);
    await m.store.getState().polishPack(pack.id);
    expect(m.store.getState().current()).toEqual(pack);
    expect(toasts(m)).toEqual(['warn: local-model returned nothing. Your handoff is unchanged.']);
    expect(m.store.getState().busy).toBeNull();
  });

  it('a failing provider leaves the pack and says so', async () => {
    const m = store({ ai_complete: new Failure('Could not reach the AI service: refused') }, ai);
    const pack = await open(m);
    await m.store.getState().polishPack(pack.id);
    expect(m.store.getState().current()).toEqual(pack);
    expect(toasts(m)).toEqual(['err: Could not reach the AI service: refused Your handoff is unchanged.']);
  });

  it('a pack written by hand is not linked to a chat', async () => {
    const m = store({}, ai);
    await m.store.getState().newPack();
    await m.store.getState().polishPack(m.store.getState().currentPackId!);
    expect(toasts(m)).toEqual(['warn: This handoff isn’t linked to a chat — edit its parts directly.']);
    expect(m.names()).not.toContain('ai_complete');
  });
});

describe('the continue run', () => {
  const run = async (m: ReturnType<typeof store>, target: string, folder: string | null = '/home/ana/cafe') => {
    const pack = await open(m);
    return { pack, result: await m.store.getState().continueWith(pack.id, target, folder) };
  };

  it('a terminal agent: writes the hand-off, starts the agent with the kick-off as its own argument', async () => {
    const m = store();
    const { result } = await run(m, 'claude-code');
    const files = argsOf(m, 'handoff_write')[0]!;
    expect(files.folder).toBe('/home/ana/cafe');
    expect(files.dir).toBe('.zelto');
    expect((files.files as { name: string; content: string }[])[0].content.startsWith('# Continue: Café site')).toBe(true);
    expect(JSON.stringify(files)).not.toContain('hunter2secret');
    expect(argsOf(m, 'launch_cli')).toEqual([{ target: 'claude-code', folder: '/home/ana/cafe', prompt: result.kickoff }]);
    expect(result.steps.map((s) => `${s.state} ${s.label} · ${s.detail ?? ''}`)).toEqual([
      expect.stringMatching(/^ok Gathered \d+ parts of the chat · $/),
      'ok Hid 1 password or key · They never leave your PC.',
      'ok Saved the handoff in cafe · .zelto/HANDOFF.md and 2 screenshots',
      'ok Started Claude Code in a new terminal · It reads the handoff by itself.',
    ]);
    await flush();
    expect(m.store.getState().settings.favorite).toBe('claude-code');
    expect(m.store.getState().current()!.zeltos).toHaveLength(1);
  });

  it('a terminal agent that fails to start: no hand-off is recorded, the favourite is not set', async () => {
    const m = store({ launch_cli: new Failure('No terminal was found.'), activity_note: null });
    const { result } = await run(m, 'codex');
    expect(result.steps[result.steps.length - 1]).toEqual({ label: 'Could not open Codex CLI', detail: 'No terminal was found.', state: 'err' });
    expect(m.store.getState().current()!.zeltos).toEqual([]);
    expect(argsOf(m, 'activity_note').filter((a) => a?.kind === 'zelto')).toEqual([]);
    await flush();
    expect(m.store.getState().settings.favorite).toBeNull();
    expect(m.names()).not.toContain('clipboard_write_text');
  });

  it.each<[string, string, Record<string, Reply>, string | null, boolean]>([
    ['a terminal agent that started', 'codex', {}, '/home/ana/cafe', true],
    ['a coding app that did not open', 'vscode', { launch_app: new Failure('That app was not found on this PC.') }, '/home/ana/cafe', false],
    ['Save files whose folder no file manager showed (the files are saved)', 'file', { open_folder: new Failure('No application is registered as handling this file') }, '/home/ana/cafe', true],
    ['Copy whose clipboard refused', 'copy', { clipboard_write_text: new Failure('The clipboard could not be written.') }, null, false],
  ])('only a hand-off that reached its target is recorded: %s', async (_, target, replies, folder, recorded) => {
    const m = store({ activity_note: null, ...replies });
    await run(m, target, folder);
    expect(m.store.getState().current()!.zeltos.map((z) => z.target)).toEqual(recorded ? [target] : []);
    expect(argsOf(m, 'activity_note').filter((a) => a?.kind === 'zelto')).toHaveLength(recorded ? 1 : 0);
  });

  it('a coding app without a folder: two steps, nothing written or opened', async () => {
    const m = store();
    const { result } = await run(m, 'vscode', null);
    expect(result.steps.map((s) => [s.label, s.state])).toEqual([
      [expect.stringMatching(/^Gathered/), 'ok'],
      ['Hid 1 password or key', 'ok'],
      ['No project folder', 'err'],
    ]);
    expect(m.names().filter((n) => ['handoff_write', 'launch_app', 'clipboard_write_text'].includes(n))).toEqual([]);
    expect(m.store.getState().current()!.zeltos).toHaveLength(0);
  });

  it('copy: the whole document on the clipboard, never the favourite', async () => {
    const m = store();
    const { result } = await run(m, 'copy', null);
    const copied = String(argsOf(m, 'clipboard_write_text')[0]!.text);
    expect(copied.startsWith('# Continue: Café site')).toBe(true);
    expect(result.steps[result.steps.length - 1].label).toBe('Copied the whole handoff');
    await flush();
    expect(m.store.getState().settings.favorite).toBeNull();
  });

  it('a web chat: the message copied, its page opened, screenshots to paste', async () => {
    const opened: string[] = [];
    const m = store();
    const withOpener = createAppStore({
      backend: m.backend,
      listen: m.listen,
      local: memoryLocalStore({}),
      openUrl: async (u) => void opened.push(u),
    });
    withOpener.setState({ settings: makeDefaultSettings() });
    await withOpener.getState().openSession(SID);
    const pack = withOpener.getState().current()!;
    const result = await withOpener.getState().continueWith(pack.id, 'chatgpt', null);
    expect(opened).toEqual(['https://chatgpt.com/']);
    expect(result.steps.map((s) => s.label).slice(-3)).toEqual(['Message copied', 'Opened ChatGPT', 'Then paste your 2 screenshots']);
    expect(result.shots).toHaveLength(2);
  });

  it('a web chat with no browser to open it says so in one plain sentence', async () => {
    const m = store();
    const noBrowser = createAppStore({
      backend: m.backend,
      listen: m.listen,
      local: memoryLocalStore({}),
      openUrl: async () => {
        throw 'Operation not supported';
      },
    });
    noBrowser.setState({ settings: makeDefaultSettings() });
    await noBrowser.getState().openSession(SID);
    const pack = noBrowser.getState().current()!;
    const result = await noBrowser.getState().continueWith(pack.id, 'chatgpt', null);
    expect(result.steps.slice(-3)).toEqual([
      { label: 'Message copied', detail: 'Click the message box in ChatGPT and press Ctrl+V.', state: 'ok' },
      { label: 'No web browser opened ChatGPT — open chatgpt.com yourself and paste the message there.', state: 'err' },
      { label: 'Then paste your 2 screenshots', detail: 'Copy each one with the buttons below.', state: 'warn' },
    ]);
    expect(JSON.stringify(result.steps)).not.toContain('Operation not supported');
  });

  it('an unknown target fails to the caller', async () => {
    const m = store();
    const pack = await open(m);
    await expect(m.store.getState().continueWith(pack.id, 'nope', null)).rejects.toThrow('Nothing to zelto.');
  });
});

describe('continue entry points', () => {
  it('openContinueWith opens the dialog on the chat’s pack with the target to run', async () => {
    const m = store();
    await m.store.getState().openContinueWith('copy', SID);
    expect(m.store.getState()).toMatchObject({ page: 'handoff', continueOpen: true, continueTarget: 'copy' });
  });

  it('a chat that cannot be read does not open the dialog on another chat’s pack', async () => {
    const m = store();
    await open(m);
    m.replies.session_load = new Failure('That session is not listed.');
    await m.store.getState().openContinue('claude-code|/other.jsonl');
    expect(m.store.getState().continueOpen).toBe(false);
  });

  it('without chats there is nothing to continue', async () => {
    const m = store();
    m.store.setState({ sessions: [] });
    await m.store.getState().openContinue();
    expect(toasts(m)).toEqual(['info: No AI chats yet. Zelto notices new ones automatically.']);
    expect(m.store.getState().continueOpen).toBe(false);
  });

  it('continueInSameTool of a Continue chat offers Copy', async () => {
    const m = store();
    const s = summary({ id: SID, source: 'continue' });
    await m.store.getState().continueInSameTool(s);
    expect(m.store.getState()).toMatchObject({ continueTarget: 'copy', dismissed: { [SID]: true } });
  });
});

describe('screenshots', () => {
  it('attaching with no pack open makes a “Screenshots” pack and notes it', async () => {
    const m = store();
    await m.store.getState().attachShot({ path: '/s/1.png', width: 1, height: 1, ts: 1, source: 'screen' });
    expect(m.store.getState().current()).toMatchObject({ title: 'Screenshots', shots: [{ path: '/s/1.png', included: true }] });
    expect(argsOf(m, 'activity_note')[0]).toEqual({ kind: 'screenshot', title: 'Screenshot added to “Screenshots”', text: '' });
    expect(m.store.getState().page).toBe('home');
  });
  it('an empty clipboard says so; a failed capture shows its sentence', async () => {
    const m = store({ clipboard_image_save: null, capture_screen: new Failure('The screen could not be read.') });
    await m.store.getState().addShot('clipboard');
    await m.store.getState().addShot('screen');
    expect(toasts(m)[1]).toBe('err: The screen could not be read.');
    expect(toasts(m)[0]).toMatch(/^info: No image on the clipboard\./);
  });
});

it('a note block added by the user', async () => {
  const m = store();
  const pack = await open(m);
  m.store.getState().addBlock(pack.id, 'notes', '  hi  ');
  expect(m.store.getState().current()!.blocks.at(-1)).toMatchObject({ kind: 'notes', body: 'hi', source: 'user' });
});

describe('automatic paste', () => {
  const paste = (s: Settings) => {
    s.handoff.autoPaste = true;
  };
  it.each([
    [true, 'ok: Pasted into ChatGPT.'],
    [false, 'info: ChatGPT didn’t come to the front — paste with Ctrl+V.'],
    [new Failure('Automatic paste needs an X display.'), 'err: Automatic paste needs an X display.'],
  ])('answer %s', async (reply, toast) => {
    const m = store({ auto_paste: reply }, paste);
    const pack = await open(m);
    const result = await m.store.getState().continueWith(pack.id, 'chatgpt', null);
    expect(result.steps.find((s) => s.label === 'Zelto will paste for you')).toMatchObject({ state: 'warn' });
    await flush();
    expect(argsOf(m, 'auto_paste')[0]).toMatchObject({ timeoutMs: 25000, delayMs: 2500, enter: false });
    expect(toasts(m)).toContain(toast);
  });
});

describe('launch values', () => {
  it('an own command gets its template, folder and kick-off as separate values, never a command line', async () => {
    const own = { id: 'own1', name: 'My agent', kind: 'cli' as const, value: 'myagent --dir {folder} "{prompt}"' };
    const m = store({}, (s) => {
      s.customTargets = [own];
      s.handoff.dir = '..';
    });
    const pack = await open(m);
    const result = await m.store.getState().continueWith(pack.id, 'own1', '/home/ana/cafe; rm -rf ~');
    expect(argsOf(m, 'launch_custom')).toEqual([
      { kind: 'cli', value: own.value, folder: '/home/ana/cafe; rm -rf ~', prompt: result.kickoff },
    ]);
    // "." and ".." are written into ".zelto" by the back end, and the kick-off says so.
    expect(argsOf(m, 'handoff_write')[0]!.dir).toBe('.zelto');
    expect(result.kickoff).toContain('.zelto/HANDOFF.md');
    expect(result.steps.map((s) => s.label).slice(-2)).toEqual(['Started My agent in a new terminal', 'Starting message copied']);
  });

  it('Save files opens the hand-off folder inside the project', async () => {
    const m = store({}, (s) => void (s.handoff.dir = 'handoffs'));
    const pack = await open(m);
    await m.store.getState().continueWith(pack.id, 'file', '/home/ana/cafe/');
    expect(argsOf(m, 'open_folder')).toEqual([{ path: '/home/ana/cafe/handoffs' }]);
  });

  it('Save files with no file manager: the save succeeds, the folder that was not shown is a plain note', async () => {
    const m = store({ open_folder: new Failure('No application is registered as handling this file') });
    const pack = await open(m);
    const run = await m.store.getState().continueWith(pack.id, 'file', '/home/ana/cafe');
    expect(run.steps.map((st) => st.state)).not.toContain('err');
    expect(run.steps.at(-1)).toEqual({
      label: 'The folder could not be shown',
      detail: 'No file manager is set up to open it. Your files are in /home/ana/cafe/.zelto.',
      state: 'warn',
    });
    expect(JSON.stringify(run.steps)).not.toContain('registered');
    expect(m.store.getState().current()!.zeltos).toHaveLength(1);
  });
});

describe('the hand-off hot key', () => {
  it('with screenshots and no pack open: one “Screenshots” pack with both, then its Continue dialog', async () => {
    const shot = (path: string) => ({ path, width: 1, height: 1, ts: 1, source: 'screen' });
    const m = store({ take_pending: { action: 'zelto', shots: [shot('/s/1.png'), shot('/s/2.png')] } });
    await m.store.getState().handlePending();
    const st = m.store.getState();
    expect(st.packs).toHaveLength(1);
    expect(st.current()).toMatchObject({ title: 'Screenshots', shots: [{ path: '/s/1.png' }, { path: '/s/2.png' }] });
    expect(st).toMatchObject({ page: 'handoff', continueOpen: true });
    expect(m.names()).not.toContain('session_load');
  });

  it('without a pack: the newest chat is read and its dialog opens', async () => {
    const m = store({ take_pending: { action: 'zelto', shots: [] } });
    await m.store.getState().handlePending();
    expect(m.store.getState().current()!.sessionId).toBe(SID);
    expect(m.store.getState()).toMatchObject({ page: 'handoff', continueOpen: true });
  });
});
