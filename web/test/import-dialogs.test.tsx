// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { ImportedChat } from '../src/lib/chatImport';
import { ImportChooser, PasteDialog, chooserList } from '../src/pages/ImportDialogs';
import { memoryLocalStore } from '../src/state/localStore';
import { makeDefaultSettings } from '../src/state/settings';
import { createAppStore } from '../src/state/store';
import { appStore as useAppStore } from '../src/state/appStore';
import { Failure, fakeBackend } from './helpers';

const refusal = 'That file is larger than 60 MB. Export a single conversation instead.';

function importStore(fileText: string | Failure, picked: string | null = '/home/u/Downloads/chats.json') {
  const fake = fakeBackend({ read_chat_file: fileText, path_exists: false });
  const store = createAppStore({
    backend: fake.backend,
    listen: fake.listen,
    local: memoryLocalStore({}),
    pickChatFile: async () => picked,
    now: () => 1_700_000_000_000,
  });
  store.setState({ settings: { ...makeDefaultSettings(), projects: ['/home/u/site'] } });
  return { ...fake, store };
}

const claudeExport = (names: string[]) =>
  JSON.stringify(
    names.map((name, i) => ({
      name,
      updated_at: 1_700_000_000 + i,
      chat_messages: [
        { sender: 'human', text: `Question ${i}` },
        { sender: 'assistant', text: 'Answer' },
      ],
    })),
  );

describe('importFile', () => {
  it('opens a single chat at once with the first project folder', async () => {
    const { store } = importStore(claudeExport(['Only one']));
    await store.getState().importFile();
    const s = store.getState();
    expect(s.pasted).toHaveLength(1);
    expect(s.pasted[0].summary).toMatchObject({ title: 'Only one', cwd: '/home/u/site', source_label: 'Claude export' });
    expect(s.page).toBe('handoff');
    expect(s.current()?.sessionId).toBe(s.pasted[0].summary.id);
    expect(s.importChoices).toBeNull();
    expect(s.busy).toBeNull();
  });

  it('offers the chooser for several chats', async () => {
    const { store } = importStore(claudeExport(['One', 'Two', 'Three']));
    await store.getState().importFile();
    expect(store.getState().importChoices?.map((c) => c.title)).toEqual(['Three', 'Two', 'One']);
    expect(store.getState().pasted).toHaveLength(0);
  });

  it.each([
    ['a refused file shows the back end’s sentence', new Failure(refusal), refusal, 'err'],
    ['a leading "Error: " is removed', new Failure('Error: cannot read'), 'cannot read', 'err'],
    [
      'a file without chats warns',
      '{"a": 1}',
      'No chat found in that file. Try a ChatGPT or Claude export, or a JSON / Markdown transcript.',
      'warn',
    ],
  ])('%s', async (_name, reply, text, kind) => {
    const { store } = importStore(reply);
    await store.getState().importFile();
    expect(store.getState().toasts.map((t) => [t.kind, t.text])).toEqual([[kind, text]]);
    expect(store.getState().pasted).toHaveLength(0);
    expect(store.getState().busy).toBeNull();
  });

  it('a cancelled file dialog reads nothing', async () => {
    const fake = importStore('x', null);
    await fake.store.getState().importFile();
    expect(fake.names()).not.toContain('read_chat_file');
  });

  it('the file is read once, by the back end, with its path', async () => {
    const fake = importStore(claudeExport(['A']));
    await fake.store.getState().importFile();
    expect(fake.calls.filter((c) => c.cmd === 'read_chat_file')).toEqual([
      { cmd: 'read_chat_file', args: { path: '/home/u/Downloads/chats.json' } },
    ]);
  });
});

describe('addPasted', () => {
  it('stores the chat first, closes the dialog and opens its hand-off', async () => {
    const { store } = importStore('');
    store.setState({ pasteOpen: true });
    await store.getState().addPasted('You said:\nMake a blog\nChatGPT said:\nDone', 'Blog', '/f');
    const s = store.getState();
    expect(s.pasteOpen).toBe(false);
    expect(s.pasted[0].summary).toMatchObject({ id: 'pasted|1700000000000', title: 'Blog', cwd: '/f' });
    expect(s.page).toBe('handoff');
    expect(s.current()?.title).toBe('Blog');
  });
});

describe('Paste dialog', () => {
  beforeEach(() => {
    useAppStore.setState({ settings: { ...makeDefaultSettings(), projects: ['/home/u/site'] }, pasteOpen: true, pasted: [] });
  });
  afterEach(cleanup);

  it('enables "Bring it in" from 20 characters after trimming', () => {
    render(<PasteDialog />);
    const bring = screen.getByRole('button', { name: 'Bring it in' }) as HTMLButtonElement;
    const area = screen.getByLabelText('The conversation');
    fireEvent.input(area, { target: { value: `   ${'a'.repeat(19)}   ` } });
    expect(bring.disabled).toBe(true);
    fireEvent.input(area, { target: { value: `   ${'a'.repeat(20)}   ` } });
    expect(bring.disabled).toBe(false);
    expect(screen.getByText('site')).toBeTruthy();
  });

  it('closes on a backdrop click and the close button', () => {
    render(<PasteDialog />);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(useAppStore.getState().pasteOpen).toBe(false);
    useAppStore.setState({ pasteOpen: true });
    fireEvent.click(document.querySelector('.sheet-back')!);
    expect(useAppStore.getState().pasteOpen).toBe(false);
  });
});

describe('Import chooser', () => {
  afterEach(cleanup);
  const chat = (title: string, created?: number): ImportedChat => ({
    title,
    created,
    from: 'ChatGPT export',
    events: [{ kind: 'user', text: 'q' }],
  });

  it('lists title matches newest first, at most 200', () => {
    const chats = [chat('Alpha', 1), chat('beta', 3), chat('ALPHABET'), chat('Alpha two', 2)];
    expect(chooserList(chats, 'alpha').map((c) => c.title)).toEqual(['Alpha two', 'Alpha', 'ALPHABET']);
    expect(chooserList(Array.from({ length: 250 }, (_, i) => chat(`c${i}`)), '')).toHaveLength(200);
  });

  it('shows titles as text, never as markup, and counts messages', () => {
    useAppStore.setState({ importChoices: [chat('<img src=x onerror=alert(1)>'), chat('Second')], settings: makeDefaultSettings() });
    render(<ImportChooser />);
    expect(screen.getByText('2 chats in this ChatGPT export. Pick the one to continue.')).toBeTruthy();
    expect(screen.getByText('<img src=x onerror=alert(1)>')).toBeTruthy();
    expect(document.querySelector('img')).toBeNull();
    expect(screen.getAllByText('1 message from you')).toHaveLength(2);
    fireEvent.input(screen.getByPlaceholderText('Find by title'), { target: { value: 'zzz' } });
    expect(screen.getByText('No chat has that in its title.')).toBeTruthy();
  });
});
