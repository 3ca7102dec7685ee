// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import { makeDefaultSettings } from '../src/state/settings';
import { SettingsPage } from '../src/pages/SettingsPage';
import { validTarget } from '../src/pages/settings/CustomTargetsSection';
import { excludeList } from '../src/pages/settings/DoingSection';
import { cleanDir } from '../src/pages/settings/FilesSection';
import { memoryLocalStore } from '../src/state/localStore';
import { createAppStore, type AppStore } from '../src/state/store';
import { deferred, fakeBackend, Failure, summary, withStore, type Reply } from './helpers';

describe('settings rules', () => {
  it.each([
    ['chat', 'Mine', 'https://chat.example.com', true],
    ['chat', 'Mine', 'http://a.b', true],
    ['chat', 'Mine', 'https://localhost', false],
    ['chat', 'Mine', 'javascript:alert(1).x', false],
    ['chat', 'Mine', 'file:///etc/passwd.txt', false],
    ['chat', '  ', 'https://chat.example.com', false],
    ['app', 'App', '/opt/x', true],
    ['app', 'App', 'x', false],
    ['cli', 'Agent', ' a ', false],
    ['cli', 'Agent', 'ag --p {prompt}', true],
  ] as const)('own target %s %j %j → %s', (kind, name, value, ok) => {
    expect(validTarget(kind, name, value)).toBe(ok);
  });

  it.each([
    ['.zelto', '.zelto'],
    ['my dir!/x', 'mydirx'],
    ['a_b.c-d', 'a_b.c-d'],
    ['', '.zelto'],
    ['  ?? ', '.zelto'],
  ])('handoff folder %j → %j', (typed, stored) => {
    expect(cleanDir(typed)).toBe(stored);
  });

  it('splits the excluded apps at commas', () => {
    expect(excludeList(' banking, ,whatsapp ,')).toEqual(['banking', 'whatsapp']);
  });
});

describe('Settings page', () => {
  let fake: ReturnType<typeof fakeBackend>;
  let useAppStore: AppStore;

  async function mount(replies: Record<string, Reply> = {}) {
    fake = fakeBackend({
      shell_info: { hotkeys: [{ action: 'zelto', keys: 'Ctrl+Alt+Z', ok: false }, { action: 'panel', keys: 'Ctrl+Alt+Space', ok: true }], exe: '/x', data: '/d' },
      autostart_enabled: false,
      desktop_shortcut_exists: false,
      data_paths: { data: '/home/u/.local/share/zelto', shots: '/s', home: '/home/u' },
      sessions_list: [],
      usage_limits: [],
      sources_info: [],
      secret_has: false,
      ...replies,
    });
    useAppStore = createAppStore({
      backend: fake.backend,
      listen: fake.listen,
      local: memoryLocalStore(),
      pickProjectFolder: async () => '/home/u/MyChats',
    });
    useAppStore.setState({ settings: makeDefaultSettings(), keys: {}, toasts: [] });
    render(<SettingsPage />, { wrapper: withStore(useAppStore) });
  }

  afterEach(() => {
    cleanup();
  });

  const saved = () =>
    fake.calls.filter((c) => c.cmd === 'store_save' && c.args?.name === 'settings').map((c) => JSON.parse(String(c.args?.text)));

  // The back end's sentences send the user to a section of Settings by its
  // name ("Add one in Settings → …"): that section is on the page.
  it('every sentence that points into Settings names a section the page has', async () => {
    const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
    const files = ['src/llm/keys.cpp', 'src/llm/llm.cpp', 'src/llm/llm.hpp', 'web/src/texts.ts'];
    const named = new Set(files.flatMap((f) => [...readFileSync(join(root, f), 'utf8').matchAll(/Settings → ([^."]+)/g)].map((m) => m[1].trim())));
    expect(named.size).toBeGreaterThan(0);
    await mount();
    const sections = [...document.querySelectorAll('h3')].map((h) => h.textContent);
    for (const name of named) expect(sections).toContain(name);
  });

  it('lists found sources first and folds the rest behind a link', async () => {
    const ids = ['claude-code', 'codex', 'cursor', 'gemini-cli', 'aider', 'cline', 'opencode', 'custom', 'roo-code', 'kilo-code', 'copilot', 'antigravity', 'qwen-code', 'windsurf'];
    const found = new Set(['codex', 'claude-code', 'aider', 'copilot', 'cline']);
    await mount({ sources_info: ids.map((id) => ({ id, name: id, found: found.has(id) })) });
    await screen.findByText('8 more Zelto can read');
    expect(screen.getAllByRole('switch', { name: /^Read / })).toHaveLength(5);
    fireEvent.click(screen.getByText('8 more Zelto can read'));
    expect(screen.getAllByText('Not on this PC yet — appears when you use it')).toHaveLength(8);
    fireEvent.click(screen.getByText('Only show what’s on this PC'));
    expect(screen.queryByText('Not on this PC yet — appears when you use it')).toBeNull();
  });

  it.each([
    ['its chats are listed', { sessions: [summary({ id: 'a1', source: 'aider' })] }, {}],
    ['the user switched it off', {}, { aider: false }],
  ])('a source the back end did not find keeps its switch when %s', async (_what, state, sources) => {
    await mount();
    const settings = makeDefaultSettings();
    settings.watch.sources = sources;
    useAppStore.setState({ ...state, settings, sourcesInfo: [{ id: 'aider', name: 'Aider', found: false }] });
    await screen.findByRole('switch', { name: 'Read Aider' });
    expect(screen.queryByText('Not on this PC yet — appears when you use it')).toBeNull();
  });

  it('a source whose store was read only in part says so', async () => {
    await mount({
      sources_info: [
        { id: 'cursor', name: 'Cursor', found: true, listing: 'incomplete: 27 of 40 read' },
        { id: 'codex', name: 'Codex', found: true },
      ],
    });
    await screen.findByText('Not all of it could be read: 27 of 40 read.');
    expect(screen.getAllByText(/Not all of it could be read/)).toHaveLength(1);
  });

  it('the user\'s folders say what their listing left out', async () => {
    await mount({
      sources_info: [
        { id: 'codex', name: 'Codex', found: true },
        { id: 'custom', name: 'Your folders', found: true, listing: 'incomplete: Mine: 2 links that lead out of the folder skipped' },
      ],
    });
    await screen.findByText('Not all of it could be read: Mine: 2 links that lead out of the folder skipped.');
    expect(screen.getAllByText(/Not all of it could be read/)).toHaveLength(1);
  });

  it('opening Settings reads the sources again: what the scans since start found', async () => {
    await mount({ sources_info: [{ id: 'claude-code', name: 'Claude Code', found: true, listed: 80, total: 203 }] });
    await screen.findByText(/^The newest 80 of 203 chats · /);
    expect(fake.names()).toContain('sources_info');
  });

  it('a source the scan kept only the newest chats of says how many of how many', async () => {
    await mount({ sources_info: [{ id: 'claude-code', name: 'Claude Code', found: true, listed: 80, total: 203 }] });
    useAppStore.setState({ sessions: Array.from({ length: 80 }, (_, i) => summary({ id: `claude-code|/s${i}.jsonl` })) });
    const line = await screen.findByText(/^The newest 80 of 203 chats · /);
    expect(line.textContent).not.toMatch(/^80 chats/);
  });

  it('turning a source off writes it and reads the chats again', async () => {
    await mount({ sources_info: [{ id: 'codex', name: 'Codex', found: true }] });
    useAppStore.setState({ sourcesInfo: [{ id: 'codex', name: 'Codex', found: true }] });
    fireEvent.click(await screen.findByRole('switch', { name: 'Read Codex' }));
    await waitFor(() => expect(fake.names()).toContain('sessions_list'));
    expect(saved().at(-1).watch.sources.codex).toBe(false);
    expect(fake.names().indexOf('sources_info')).toBeLessThan(fake.names().lastIndexOf('sessions_list'));
  });

  it('adds a folder once, ignoring letter case', async () => {
    await mount();
    useAppStore.setState({ settings: { ...makeDefaultSettings(), customSources: [{ id: 'src1', name: 'x', path: '/home/u/mychats' }] } });
    fireEvent.click(await screen.findByRole('button', { name: 'Add a folder' }));
    await new Promise((r) => setTimeout(r, 20));
    expect(useAppStore.getState().settings.customSources).toHaveLength(1);
    useAppStore.setState({ settings: makeDefaultSettings() });
    fireEvent.click(screen.getByRole('button', { name: 'Add a folder' }));
    await waitFor(() => expect(useAppStore.getState().settings.customSources).toHaveLength(1));
    expect(useAppStore.getState().settings.customSources[0]).toMatchObject({ name: 'MyChats', path: '/home/u/MyChats' });
  });

  it('saves a key only to the keyring and empties the field', async () => {
    await mount({ secret_set: null });
    useAppStore.setState({ settings: { ...makeDefaultSettings(), ai: { ...makeDefaultSettings().ai, provider: 'openai' } } });
    const field = (await screen.findByLabelText('Key')) as HTMLInputElement;
    expect(field.type).toBe('password');
    fireEvent.input(field, { target: { value: 'sk-test-secret-123' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(useAppStore.getState().toasts.map((t) => t.text)).toContain('Key saved in the keyring. Zelto never shows it again.'));
    expect(fake.calls.find((c) => c.cmd === 'secret_set')?.args).toEqual({ name: 'openai', value: 'sk-test-secret-123' });
    expect(field.value).toBe('');
    const everything = JSON.stringify(fake.calls.filter((c) => c.cmd !== 'secret_set')) + JSON.stringify(localStorage);
    expect(everything).not.toContain('sk-test-secret');
  });

  it.each([
    ['answers that it saved it', null, ''],
    ['gives up on it', new Failure('Could not save to the keyring: the keyring did not answer within 60 seconds.'), 'sk-waiting-1'],
  ])('a key being saved stays typed, with progress, until the keyring %s', async (_what, answer, after) => {
    const keyring = deferred<Reply>();
    await mount({ secret_set: () => keyring.promise });
    useAppStore.setState({ settings: { ...makeDefaultSettings(), ai: { ...makeDefaultSettings().ai, provider: 'openai' } } });
    const field = (await screen.findByLabelText('Key')) as HTMLInputElement;
    fireEvent.input(field, { target: { value: 'sk-waiting-1' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(fake.names()).toContain('secret_set'));
    const save = screen.getByRole('button', { name: /Save/ });
    expect(field.value).toBe('sk-waiting-1');
    expect(save.getAttribute('aria-busy')).toBe('true');
    expect(save.querySelector('.spin')).not.toBeNull();
    // What is typed while the keyring is asked is not what is being saved.
    expect(field.readOnly).toBe(true);
    keyring.resolve(answer);
    await waitFor(() => expect(useAppStore.getState().toasts).toHaveLength(1));
    expect(field.value).toBe(after);
    expect(field.readOnly).toBe(false);
    expect(screen.getByRole('button', { name: /Save/ }).getAttribute('aria-busy')).not.toBe('true');
  });

  it('with no keyring, every provider that needs a key says so where the key would go', async () => {
    const none = 'No keyring is running on this computer, so Zelto cannot keep an API key.';
    await mount({ secret_has: new Failure(none) });
    useAppStore.setState({ settings: { ...makeDefaultSettings(), ai: { ...makeDefaultSettings().ai, provider: 'openai' } } });
    await useAppStore.getState().refreshKeys();
    await screen.findByText(none);
    expect(screen.queryByLabelText('Key')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Save' })).toBeNull();
    expect(screen.getAllByText('no keyring')).toHaveLength(4);
    expect(screen.queryByText('add a key')).toBeNull();
  });

  it.each([
    ['with no keyring', new Failure('No keyring is running on this computer, so Zelto cannot keep an API key.')],
    ['with no key saved', false],
  ] as [string, Reply][])('“Other” works without a key %s, and says where the chat goes right under its address', async (_, has) => {
    await mount({ secret_has: has });
    useAppStore.setState({ settings: { ...makeDefaultSettings(), ai: { ...makeDefaultSettings().ai, provider: 'custom' } } });
    await useAppStore.getState().refreshKeys();
    const chip = (await screen.findByRole('button', { name: /^Other/ })).querySelector('small')!;
    expect(chip.textContent).toBe('key optional');
    expect(chip.classList.contains('ok')).toBe(true);
    expect(screen.queryByText('No keyring is running on this computer, so Zelto cannot keep an API key.')).toBeNull();
    const address = screen.getByLabelText('Server address');
    const sentence = screen.getByText(/is sent to/);
    expect(sentence.textContent).not.toMatch(/below/);
    // The sentence follows the address field at once.
    expect(address.nextElementSibling).toBe(sentence);
  });

  it('a key whose keyring did not answer says so', async () => {
    await mount({ secret_has: new Failure('Zelto could not check for a saved key: the keyring did not answer within 60 seconds.') });
    await useAppStore.getState().refreshKeys();
    await screen.findAllByText('keyring did not answer');
    expect(screen.getAllByText('keyring did not answer')).toHaveLength(5);
    expect(screen.queryByText('key saved')).toBeNull();
  });

  it('a failed key save shows the back end’s sentence', async () => {
    await mount({ secret_set: new Failure('Error: The keyring is locked.') });
    useAppStore.setState({ settings: { ...makeDefaultSettings(), ai: { ...makeDefaultSettings().ai, provider: 'anthropic' } } });
    fireEvent.input(await screen.findByLabelText('Key'), { target: { value: 'k' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(useAppStore.getState().toasts.map((t) => [t.kind, t.text])).toEqual([['err', 'The keyring is locked.']]));
  });

  it('"Test it" waits for a model; the model is stored trimmed', async () => {
    await mount();
    useAppStore.setState({ settings: { ...makeDefaultSettings(), ai: { ...makeDefaultSettings().ai, provider: 'ollama' } } });
    const test = (await screen.findByRole('button', { name: /Test it/ })) as HTMLButtonElement;
    expect(test.disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Show list' }) as HTMLButtonElement).disabled).toBe(false);
    fireEvent.input(screen.getByLabelText('Model'), { target: { value: 'llama3 ' } });
    expect(useAppStore.getState().settings.ai.models.ollama).toBe('llama3');
    expect(test.disabled).toBe(false);
  });

  it('removing the favourite own target clears the favourite in the same change', async () => {
    await mount();
    const own = { id: 'own1', name: 'Mine', kind: 'cli' as const, value: 'mine {prompt}' };
    useAppStore.setState({ settings: { ...makeDefaultSettings(), customTargets: [own], favorite: 'own1' } });
    fireEvent.click(await screen.findByRole('button', { name: 'Remove' }));
    await waitFor(() => expect(saved().length).toBeGreaterThan(0));
    expect(saved()[0]).toMatchObject({ customTargets: [], favorite: null });
  });

  it.each([
    ['openai', 'is sent to OpenAI.'],
    ['custom', 'is sent to this address.'],
  ])('says where a polish goes for %s', async (provider, where) => {
    await mount();
    const settings = makeDefaultSettings();
    settings.ai.provider = provider;
    useAppStore.setState({ settings });
    const line = await screen.findByText(/When you polish a handoff/);
    expect(line.textContent!.endsWith(where)).toBe(true);
    expect(line.textContent).not.toContain('Other');
  });

  it('names the Linux facilities, shows hot keys and a taken one', async () => {
    await mount();
    expect(await screen.findByText('Start when I log in')).toBeTruthy();
    expect(screen.queryByText(/Windows/)).toBeNull();
    await screen.findByText('Another app already uses these keys');
    expect(screen.getByText('Ctrl+Alt+Z')).toBeTruthy();
    expect(screen.getByText('Open or close Zelto')).toBeTruthy();
  });

  it('“Open data folder” with no file manager says so and names the folder', async () => {
    await mount({ open_folder: new Failure('No application is registered as handling this file') });
    const open = await screen.findByRole('button', { name: 'Open data folder' });
    await waitFor(() => expect((open as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(open);
    await waitFor(() =>
      expect(useAppStore.getState().toasts.map((t) => t.text)).toEqual([
        'No file manager is set up to open it. The folder is /home/u/.local/share/zelto.',
      ]),
    );
  });

  it('the data folder’s path breaks only after a slash, never inside a name', async () => {
    await mount();
    const path = await screen.findByText((_, el) => el?.classList.contains('data-path') === true && el.textContent === '/home/u/.local/share/zelto');
    expect((path as HTMLElement).style.wordBreak).not.toBe('break-all');
    expect(path.querySelectorAll('wbr')).toHaveLength(5);
  });

  it('autostart follows the back end’s answer and reports a failure', async () => {
    await mount({ set_autostart: new Failure('Could not write the autostart entry.') });
    fireEvent.click(await screen.findByRole('switch', { name: 'Start when I log in' }));
    await waitFor(() => expect(useAppStore.getState().toasts.map((t) => t.text)).toEqual(['Could not write the autostart entry.']));
    expect(screen.getByRole('switch', { name: 'Start when I log in' }).getAttribute('aria-checked')).toBe('false');
  });
});
