// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import type { Item } from '../src/api/types';
import { activityTitle, friendlyAppName, shownActivity, windowLine } from '../src/lib/activity';
import { projectFolders } from '../src/lib/projects';
import { makeDefaultSettings } from '../src/state/settings';
import { ActivityPage } from '../src/pages/ActivityPage';
import { ProjectsPage } from '../src/pages/ProjectsPage';
import { Failure, makeStore, summary, withStore, type Reply } from './helpers';

const item = (p: Partial<Item>): Item => ({ id: 1, ts: Date.now(), kind: 'window', app: '', title: '', text: '', dur: 0, ...p });

describe('activity rules', () => {
  it.each([
    [{ kind: 'clipboard', app: '' }, 'Copied in an app'],
    [{ kind: 'clipboard', app: 'CODE.EXE' }, 'Copied in VS Code'],
    [{ kind: 'clipboard', app: 'Notion.EXE' }, 'Copied in Notion'],
    [{ kind: 'window', app: 'firefox' }, 'firefox'],
    [{ kind: 'zelto', title: 'Handed off to Codex' }, 'Handed off to Codex'],
    // A window whose program could not be told is named by its title, never left blank.
    [{ kind: 'window', app: '', title: 'Inbox — Mail' }, 'Inbox — Mail'],
    [{ kind: 'window', app: '', title: '  ' }, 'An app'],
    // Hand-off rows lead with the target, so that rows of one pack differ where they are cut.
    [{ kind: 'zelto', title: 'Bakery site with an order form → Claude Code' }, 'To Claude Code · Bakery site with an order form'],
    [{ kind: 'zelto', title: 'A → B → Codex CLI' }, 'To Codex CLI · A → B'],
    // An export hands nothing to another AI: the row says what was done.
    [{ kind: 'zelto', title: 'Bakery → Copy' }, 'Copied · Bakery'],
    [{ kind: 'zelto', title: 'Bakery → Save files' }, 'Saved in the project · Bakery'],
  ])('%j → %s', (p, title) => {
    expect(activityTitle(item(p))).toBe(title);
  });

  it.each([
    [60_000, 'Editor'],
    [90_000, 'Editor · 2 min'],
  ])('window line with %i ms', (dur, line) => {
    expect(windowLine(item({ title: 'Editor', dur }))).toBe(line);
  });

  it('shows the newest 250, filtered; notes only under everything', () => {
    const items = Array.from({ length: 600 }, (_, i) => item({ id: i, kind: i % 3 === 0 ? 'note' : 'window' }));
    const all = shownActivity(items, 'all');
    expect(all).toHaveLength(250);
    expect(all[0].id).toBe(599);
    expect(shownActivity(items, 'window').every((x) => x.kind === 'window')).toBe(true);
    expect(shownActivity([item({ kind: 'note' })], 'zelto')).toEqual([]);
    expect(friendlyAppName('Explorer.exe')).toBe('File Explorer');
  });
});

describe('project folders', () => {
  it('own folders first, case-insensitive merge, newest chat folders next', () => {
    const sessions = [
      summary({ id: 'a', cwd: '/w/Site', updated: 10 }),
      summary({ id: 'b', cwd: '/w/site', updated: 30 }),
      summary({ id: 'c', cwd: '/w/api', updated: 20 }),
      summary({ id: 'd', cwd: null, updated: 99 }),
    ];
    expect(projectFolders(['/home/u/new', '/w/API'], sessions)).toEqual([
      { path: '/w/API', sessions: 1, last: 20, mine: true },
      { path: '/home/u/new', sessions: 0, last: 0, mine: true },
      { path: '/w/Site', sessions: 2, last: 30, mine: false },
    ]);
    expect(projectFolders(['/p', '/P'], [])).toEqual([{ path: '/P', sessions: 0, last: 0, mine: true }]);
  });
});

async function withBackend(replies: Record<string, Reply>) {
  const { store: useAppStore, ...fake } = makeStore(replies, {}, { pickProjectFolder: async () => '/home/u/New' });
  useAppStore.setState({ settings: makeDefaultSettings(), toasts: [], sessions: [], activity: [], packs: [], currentPackId: null });
  return { fake, useAppStore };
}

afterEach(() => {
  cleanup();
});

describe('Activity page', () => {
  it('follows the store live, pauses both switches, and clears', async () => {
    const { fake, useAppStore } = await withBackend({ activity_clear: null, activity_recent: [] });
    useAppStore.setState({ settings: { ...makeDefaultSettings(), watch: { ...makeDefaultSettings().watch, clipboard: false } } });
    render(<ActivityPage />, { wrapper: withStore(useAppStore) });
    expect(screen.getByText('Following apps and copied text')).toBeTruthy();
    expect(screen.getByText('Nothing recorded yet')).toBeTruthy();
    const add = screen.getByRole('button', { name: 'Add the last 30 minutes to the handoff' }) as HTMLButtonElement;
    expect(add.disabled).toBe(true);
    expect(add.title).toBe('Open a chat first');

    useAppStore.setState({ activity: [item({ id: 7, kind: 'clipboard', app: 'x', text: '<b>not bold</b>' })] });
    expect(await screen.findByText('<b>not bold</b>')).toBeTruthy();
    expect(document.querySelector('.timeline b b')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Pause' }));
    expect(useAppStore.getState().settings.watch).toMatchObject({ window: false, clipboard: false });
    fireEvent.click(await screen.findByRole('button', { name: 'Resume' }));
    expect(useAppStore.getState().settings.watch).toMatchObject({ window: true, clipboard: true });

    fireEvent.click(screen.getByRole('button', { name: 'Clear everything recorded' }));
    await waitFor(() => expect(useAppStore.getState().toasts.map((t) => t.text)).toEqual(['Activity cleared.']));
    expect(fake.names()).toContain('activity_clear');
    expect(await screen.findByText('Nothing recorded yet')).toBeTruthy();
  });

  it('the filter chips wrap rather than cut one off', async () => {
    const { useAppStore } = await withBackend({});
    render(<ActivityPage />, { wrapper: withStore(useAppStore) });
    const row = screen.getByRole('group', { name: 'Filter activity' });
    expect(row.classList.contains('wrap')).toBe(true);
    expect(row.querySelectorAll('.chip')).toHaveLength(5);
  });

  it('a failed clear keeps the history and shows the back end’s sentence', async () => {
    const { useAppStore } = await withBackend({ activity_clear: new Failure('Could not clear the history.') });
    useAppStore.setState({ activity: [item({ kind: 'zelto', title: 'Sent' })] });
    render(<ActivityPage />, { wrapper: withStore(useAppStore) });
    fireEvent.click(screen.getByRole('button', { name: 'Clear everything recorded' }));
    await waitFor(() =>
      expect(useAppStore.getState().toasts.map((t) => [t.kind, t.text])).toEqual([['err', 'Could not clear the history.']]),
    );
    expect(screen.getByText('Sent')).toBeTruthy();
  });
});

describe('Projects page', () => {
  const snapshot = {
    root: '/w/site',
    name: 'site',
    tree: '',
    files_total: 42,
    truncated: false,
    recent: Array.from({ length: 20 }, (_, i) => ({ path: `src/f${i}.ts`, mtime: Date.now(), size: 1 })),
    git: { branch: 'feature/login', status: ' M a\n M b\n?? c\n', log: '', diffstat: '' },
    key_files: [],
  };

  it('expands a card once, with its branch, changes and six recent files', async () => {
    const { fake, useAppStore } = await withBackend({ project_snapshot: snapshot });
    useAppStore.setState({ sessions: [summary({ id: 'a', cwd: '/w/site', updated: Date.now() })] });
    render(<ProjectsPage />, { wrapper: withStore(useAppStore) });
    const head = screen.getByRole('button', { expanded: false });
    fireEvent.click(head);
    expect(await screen.findByText('feature/login')).toBeTruthy();
    expect(screen.getByText('3 uncommitted changes')).toBeTruthy();
    expect(screen.getByText('42 files')).toBeTruthy();
    expect(screen.getAllByText(/^src\/f\d+\.ts$/)).toHaveLength(6);
    fireEvent.click(head);
    fireEvent.click(head);
    expect(fake.names().filter((n) => n === 'project_snapshot')).toHaveLength(1);
  });

  it.each([
    ['no file manager', 'No application is registered as handling this file', 'No file manager is set up to open it. The folder is /w/site.'],
    ['a folder that is gone', 'That folder no longer exists.', 'That folder no longer exists.'],
  ])('“Open in the file manager” with %s says so in plain words', async (_, refusal, said) => {
    const { useAppStore } = await withBackend({ open_folder: new Failure(refusal) });
    useAppStore.setState({ sessions: [summary({ id: 'a', cwd: '/w/site', updated: Date.now() })] });
    render(<ProjectsPage />, { wrapper: withStore(useAppStore) });
    fireEvent.click(screen.getByRole('button', { name: 'Open in the file manager' }));
    await waitFor(() => expect(useAppStore.getState().toasts.map((t) => t.text)).toEqual([said]));
  });

  it('a failed snapshot shows its sentence in the card and offers to look again', async () => {
    let reply: unknown = new Failure('That project folder no longer exists.');
    const { fake, useAppStore } = await withBackend({ project_snapshot: () => reply });
    useAppStore.setState({ settings: { ...makeDefaultSettings(), projects: ['/gone'] } });
    render(<ProjectsPage />, { wrapper: withStore(useAppStore) });
    expect(screen.getByText('Added by you')).toBeTruthy();
    expect(screen.getByText('0 chats · /gone')).toBeTruthy();
    const head = screen.getByRole('button', { expanded: false });
    fireEvent.click(head);
    await waitFor(() => expect(useAppStore.getState().toasts.map((t) => t.text)).toEqual(['That project folder no longer exists.']));
    // The card says what went wrong instead of looking on for good.
    await waitFor(() => expect(screen.queryByText('Looking inside…')).toBeNull());
    expect(screen.getByRole('alert').textContent).toContain('That project folder no longer exists.');
    reply = snapshot;
    fireEvent.click(screen.getByRole('button', { name: 'Look again' }));
    expect(await screen.findByText('feature/login')).toBeTruthy();
    expect(fake.names().filter((n) => n === 'project_snapshot')).toHaveLength(2);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('after a failure, closing and opening the card asks again', async () => {
    const { fake, useAppStore } = await withBackend({ project_snapshot: new Failure('That project folder no longer exists.') });
    useAppStore.setState({ settings: { ...makeDefaultSettings(), projects: ['/gone'] } });
    render(<ProjectsPage />, { wrapper: withStore(useAppStore) });
    const head = screen.getByRole('button', { expanded: false });
    fireEvent.click(head);
    await waitFor(() => expect(useAppStore.getState().toasts).toHaveLength(1));
    fireEvent.click(head);
    fireEvent.click(head);
    await waitFor(() => expect(fake.names().filter((n) => n === 'project_snapshot')).toHaveLength(3));
  });

  it('says why the automatic handoff keeps nothing in a folder, from the status asked on each visit', async () => {
    const why = 'This folder lies in a folder every user can write to (such as /tmp), so no handoff is saved automatically in it.';
    let status: unknown = {
      a: { path: '/tmp/site/.zelto/HANDOFF.md', refused: why, ts: 20 },
      b: { path: '/w/api/.zelto/HANDOFF.md', ts: 30 },
      c: { path: '/w/api/.zelto/HANDOFF.md', refused: 'Refused before the write.', ts: 10 },
    };
    const { fake, useAppStore } = await withBackend({ autosave_status: () => status });
    useAppStore.setState({
      autosaved: {},
      sessions: [
        summary({ id: 'a', cwd: '/tmp/site', updated: 2 }),
        summary({ id: 'b', cwd: '/w/api', updated: 3 }),
        summary({ id: 'c', cwd: '/w/API', updated: 1 }),
      ],
    });
    const { unmount } = render(<ProjectsPage />, { wrapper: withStore(useAppStore) });
    const note = await screen.findByText(why);
    expect(note.closest('.card')?.textContent).toContain('site');
    // The newest news of /w/api is a write: nothing to say there.
    expect(screen.queryByText('Refused before the write.')).toBeNull();
    expect(document.querySelectorAll('.card .note')).toHaveLength(1);
    unmount();

    // Written since: the next visit shows no refusal.
    status = { a: { path: '/tmp/site/.zelto/HANDOFF.md', ts: 40 } };
    render(<ProjectsPage />, { wrapper: withStore(useAppStore) });
    await waitFor(() => expect(screen.queryByText(why)).toBeNull());
    expect(fake.names().filter((n) => n === 'autosave_status')).toHaveLength(2);
  });

  it('adds a folder at the front, once', async () => {
    const { useAppStore } = await withBackend({});
    useAppStore.setState({ settings: { ...makeDefaultSettings(), projects: ['/a'] } });
    render(<ProjectsPage />, { wrapper: withStore(useAppStore) });
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    await waitFor(() => expect(useAppStore.getState().settings.projects).toEqual(['/home/u/New', '/a']));
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    await new Promise((r) => setTimeout(r, 20));
    expect(useAppStore.getState().settings.projects).toEqual(['/home/u/New', '/a']);
  });
});
