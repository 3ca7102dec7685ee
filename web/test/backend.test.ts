import { describe, expect, it } from 'vitest';
import {
  backend,
  insideShell,
  makeBackend,
  onBackendEvent,
  pickAppFile,
  pickChatFile,
  pickProjectFolder,
  shotUrl,
  withoutBackend,
  type Args,
} from '../src/api/backend';
import { plainFailureText } from '../src/lib/failure';

function recorder() {
  const calls: { cmd: string; args: Args | undefined }[] = [];
  const backend = makeBackend(async (cmd, args) => {
    calls.push({ cmd, args });
    return null;
  });
  return { backend, calls };
}

describe('wrappers', () => {
  const req = { provider: 'openai', model: 'm', system: 's', prompt: 'p', max_tokens: 16000, base_url: undefined };
  it.each([
    ['sessions', (b) => b.sessions(), 'sessions_list', undefined],
    ['session with only an id', (b) => b.session('a|b'), 'session_load', { id: 'a|b', withImages: true }],
    ['session without pictures', (b) => b.session('a|b', false), 'session_load', { id: 'a|b', withImages: false }],
    ['search', (b) => b.search('login'), 'sessions_search', { query: 'login' }],
    ['save', (b) => b.save('settings', '{}'), 'store_save', { name: 'settings', text: '{}' }],
    ['capture', (b) => b.capture(), 'capture_screen', { scope: 'screen' }],
    ['activity without a limit', (b) => b.activity(), 'activity_recent', { limit: 400 }],
    ['note without text', (b) => b.note('zelto', 'T'), 'activity_note', { kind: 'zelto', title: 'T', text: '' }],
    ['activityConfig', (b) => b.activityConfig(true, false, ['x']), 'activity_config', { window: true, clipboard: false, exclude: ['x'] }],
    ['dock', (b) => b.dock('left', 500), 'dock_set', { side: 'left', width: 500 }],
    ['launchApp with no folder sends null', (b) => b.launchApp('claude-desktop', null), 'launch_app', { target: 'claude-desktop', folder: null }],
    ['autoPaste never presses Enter', (b) => b.autoPaste(['code'], 25000, 2500), 'auto_paste', { processes: ['code'], timeoutMs: 25000, delayMs: 2500, enter: false }],
    ['aiModels leaves out an undefined address', (b) => b.aiModels('openai'), 'ai_models', { provider: 'openai' }],
    ['aiTest with an address', (b) => b.aiTest('ollama', 'llama', 'http://localhost:11434/v1'), 'ai_test', { provider: 'ollama', model: 'llama', baseUrl: 'http://localhost:11434/v1' }],
    ['ai leaves out an undefined base_url', (b) => b.ai(req), 'ai_complete', { req: { provider: 'openai', model: 'm', system: 's', prompt: 'p', max_tokens: 16000 } }],
    ['handoff', (b) => b.handoff('/p', '.zelto', [{ name: 'HANDOFF.md', content: 'x' }], ['/s.png']), 'handoff_write', { folder: '/p', dir: '.zelto', files: [{ name: 'HANDOFF.md', content: 'x' }], shots: ['/s.png'] }],
    ['setAutostart', (b) => b.setAutostart(false), 'set_autostart', { enabled: false }],
    ['hide', (b) => b.hide(), 'panel_hide', undefined],
  ] as [string, (b: ReturnType<typeof makeBackend>) => Promise<unknown>, string, Args | undefined][])(
    '%s',
    async (_name, run, cmd, args) => {
      const { backend, calls } = recorder();
      await run(backend);
      expect(calls).toEqual([{ cmd, args }]);
    },
  );

  it('has no wrapper for the commands the page never calls', () => {
    const { backend } = recorder();
    expect(Object.keys(backend)).not.toContain('show');
    expect(Object.keys(backend)).not.toContain('shotDelete');
  });

  it('passes failures on unchanged', async () => {
    const backend = makeBackend(() => Promise.reject('That folder no longer exists.'));
    await expect(backend.snapshot('/x')).rejects.toBe('That folder no longer exists.');
  });
});

describe('outside the shell (development build)', () => {
  it('is not inside the shell, still has a back end, and subscribes to nothing', () => {
    expect(insideShell).toBe(false);
    expect(withoutBackend).toBe(false);
    const stop = onBackendEvent('pending', () => undefined);
    expect(stop).toBeTypeOf('function');
    expect(() => stop()).not.toThrow();
  });

  it('answers every command from the sample back end, with the same names', async () => {
    expect(Object.keys(backend).sort()).toEqual(Object.keys(recorder().backend).sort());
    expect((await backend.sessions()).length).toBeGreaterThan(0);
    await backend.save('packs', '[1]');
    expect(await backend.load('packs')).toBe('[1]');
    expect(await backend.launchApp('zed', null)).toBeNull();
  });

  it('returns paths unchanged as picture addresses', () => {
    expect(shotUrl('/home/you/.local/share/com.zelto.app/shots/a.png')).toBe('/home/you/.local/share/com.zelto.app/shots/a.png');
  });

  it('answers the dialogs with sample Linux paths', async () => {
    expect(await pickProjectFolder()).toBe('/home/you/Projects/demo-site');
    expect(await pickChatFile()).toBe('/home/you/Downloads/conversations.json');
    expect(await pickAppFile()).toMatch(/^\//);
  });
});

it.each([
  ['Error: Session not found', 'Session not found'],
  ['That folder no longer exists.', 'That folder no longer exists.'],
  [new Error('boom'), 'boom'],
])('plainFailureText(%s)', (reason, text) => expect(plainFailureText(reason)).toBe(text));
