import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Item, Shot } from '../src/api/types';
import type { Pack } from '../src/lib/pack';
import { defaultSettings, makeDefaultSettings } from '../src/state/settings';
import { deferred, Failure, flush, makeStore, summary, type Reply } from './helpers';

const NOW = Date.parse('2025-03-12T14:30:00+01:00');

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'] });
  vi.setSystemTime(NOW);
});
afterEach(() => vi.useRealTimers());

const firstStart: Record<string, Reply> = {
  store_load: null,
  dock_state: { side: 'left', width: 500 },
  sessions_list: [],
  usage_limits: [],
  activity_recent: [],
  secret_has: false,
  sources_info: [],
  targets_detect: [{ id: 'codex', installed: true }],
  attention_state: { level: 'none' },
  autosave_status: {},
  take_pending: { action: null, shots: [] },
};

const pack = (id: string, sessionId?: string) => ({ id, sessionId, zeltos: [] }) as unknown as Pack;

describe('init', () => {
  it('runs the start-up calls in order on a first start', async () => {
    const fake = makeStore(firstStart);
    const { store, calls, names, subscriptions } = fake;
    await store.getState().init();
    const order = names();

    // First the three stores and the dock state, together.
    expect(order.slice(0, 4).sort()).toEqual(['dock_state', 'store_load', 'store_load', 'store_load']);
    expect(calls.slice(0, 4).filter((c) => c.cmd === 'store_load').map((c) => c.args?.name)).toEqual(['settings', 'packs', 'pasted']);
    // The back end's dock differs from the (missing) stored one: saved before the refreshes.
    expect(order[4]).toBe('store_save');
    const saved = JSON.parse(String(calls[4].args?.text));
    expect(saved).toEqual({ ...makeDefaultSettings(), dock: { side: 'left', width: 500 } });
    // Then the refreshes.
    const refreshes = order.slice(5, order.indexOf('attention_state'));
    expect(refreshes.sort()).toEqual(
      ['activity_recent', 'secret_has', 'secret_has', 'secret_has', 'secret_has', 'secret_has', 'sessions_list', 'sources_info', 'targets_detect', 'usage_limits'].sort(),
    );
    // Last the two queries, then the pending action.
    expect(order.slice(-3)).toEqual(['attention_state', 'autosave_status', 'take_pending']);
    expect(order.filter((c) => c === 'store_save')).toHaveLength(1);
    expect(subscriptions).toEqual(['sessions-changed', 'attention', 'autosaved', 'activity', 'dock-changed', 'pending']);

    const s = store.getState();
    expect(s.ready).toBe(true);
    expect(s.settings).toEqual({ ...defaultSettings, dock: { side: 'left', width: 500 } });
    expect(s.dock).toEqual({ side: 'left', width: 500 });
    expect([s.packs, s.pasted, s.sessions, s.activity]).toEqual([[], [], [], []]);
    expect(s.targets).toEqual([{ id: 'codex', installed: true }]);
    expect(s.currentPackId).toBeNull();
  });

  it('becomes ready only after the refreshes', async () => {
    const list = deferred<unknown>();
    const { store } = makeStore({ ...firstStart, sessions_list: () => list.promise });
    const running = store.getState().init();
    await flush(30);
    expect(store.getState().ready).toBe(false);
    list.resolve([]);
    await running;
    expect(store.getState().ready).toBe(true);
  });

  it('does not save when the stored dock matches the back end', async () => {
    const stored = JSON.stringify({ onboarded: true, dock: { side: 'left', width: 500 } });
    const { store, names } = makeStore({ ...firstStart, store_load: (a) => (a?.name === 'settings' ? stored : null) });
    await store.getState().init();
    expect(names()).not.toContain('store_save');
    expect(store.getState().settings.onboarded).toBe(true);
  });

  it('reaches ready when stores, the dock, activity and targets fail', async () => {
    const { store } = makeStore({
      ...firstStart,
      store_load: new Failure('unreadable'),
      dock_state: new Failure('no dock'),
      activity_recent: new Failure('x'),
      targets_detect: new Failure('y'),
      attention_state: new Failure('z'),
      autosave_status: new Failure('w'),
    });
    await store.getState().init();
    expect(store.getState().ready).toBe(true);
    expect(store.getState().dock).toBeNull();
    expect(store.getState().settings.dock).toEqual({ side: 'right', width: 440 });
    expect(store.getState().targets).toEqual([]);
  });

  it.each([
    ['a stored pack', 'p2', 'p2'],
    ['a pack that is no longer stored', 'gone', null],
  ])('restores the open pack when it names %s', async (_name, stored, expected) => {
    const packs = JSON.stringify([pack('p1'), pack('p2')]);
    const { store } = makeStore(
      { ...firstStart, store_load: (a) => (a?.name === 'packs' ? packs : null) },
      { 'zelto.currentPack': stored, 'zelto.alerted': '{"a:ctx":true}', 'zelto.dismissed': 'not json' },
    );
    await store.getState().init();
    expect(store.getState().packs.map((p) => p.id)).toEqual(['p1', 'p2']);
    expect(store.getState().currentPackId).toBe(expected);
    expect(store.getState().alerted).toEqual({ 'a:ctx': true });
    expect(store.getState().dismissed).toEqual({});
  });

  it('keeps the attention state and the saved hand-offs it is told at start', async () => {
    const attention = { level: 'live', title: 'T', id: 'a', pct: 50, limitPct: 10 };
    const { store } = makeStore({
      ...firstStart,
      attention_state: attention,
      autosave_status: { a: { path: '/p/.zelto/HANDOFF.md', ts: 5 } },
    });
    await store.getState().init();
    await flush();
    expect(store.getState().attention).toEqual(attention);
    expect(store.getState().autosaved).toEqual({ a: { path: '/p/.zelto/HANDOFF.md', ts: 5 } });
  });

  it('a keyring that never answers delays nothing, and the flags say so when it gives up', async () => {
    const keyring = deferred<unknown>();
    const session = summary({ id: 's1' });
    const { store, names } = makeStore({ ...firstStart, sessions_list: [session], secret_has: () => keyring.promise });
    await store.getState().init();
    const s = store.getState();
    expect(s.ready).toBe(true);
    expect(s.sessions.map((x) => x.id)).toEqual(['s1']);
    expect(names()).toContain('take_pending');
    expect(s.keys).toEqual({});
    expect(s.keysUnanswered).toEqual({});
    // The keyring's time limit ends: every key's state says it did not answer.
    keyring.resolve(Promise.reject(new Error('Zelto could not check for a saved key: the keyring did not answer within 60 seconds.')));
    await flush(30);
    const names5 = ['anthropic', 'openai', 'gemini', 'openrouter', 'custom'];
    expect(store.getState().keysUnanswered).toEqual(Object.fromEntries(names5.map((n) => [n, true])));
    expect(store.getState().keys).toEqual(Object.fromEntries(names5.map((n) => [n, false])));
  });

  it('each key flag is set as its answer comes', async () => {
    const { store } = makeStore({ ...firstStart, secret_has: (a) => (a?.name === 'openai' ? true : new Promise(() => {})) });
    await store.getState().init();
    await flush(30);
    expect(store.getState().keys).toEqual({ openai: true });
    expect(store.getState().keysUnanswered).toEqual({ openai: false });
  });

  it('runs only once', async () => {
    const { store, names } = makeStore(firstStart);
    await Promise.all([store.getState().init(), store.getState().init()]);
    expect(names().filter((c) => c === 'take_pending')).toHaveLength(1);
  });
});

describe('events', () => {
  async function started(replies: Record<string, Reply> = {}) {
    const fake = makeStore({ ...firstStart, ...replies });
    await fake.store.getState().init();
    fake.calls.length = 0;
    return fake;
  }

  it('"sessions-changed" refreshes, but not twice at once', async () => {
    const list = deferred<unknown>();
    let hold = false;
    const { store, emit, names } = await started({
      sessions_list: () => (hold ? list.promise : []),
    });
    hold = true;
    emit('sessions-changed');
    emit('sessions-changed');
    expect(names()).toEqual(['sessions_list']);
    list.resolve([summary({ id: 'new' })]);
    await flush(20);
    expect(store.getState().sessions.map((s) => s.id)).toEqual(['new']);
  });

  it('"attention" and "autosaved" are kept', async () => {
    const { store, emit } = await started({ autosave_status: { old: { path: '/o', ts: 1 } } });
    await flush();
    emit('attention', { level: 'limit', title: 'T', id: 'a', resetsAt: null });
    emit('autosaved', { id: 'b', path: '/b/.zelto/HANDOFF.md', ts: 9 });
    expect(store.getState().attention).toEqual({ level: 'limit', title: 'T', id: 'a', resetsAt: null });
    expect(store.getState().autosaved).toEqual({ old: { path: '/o', ts: 1 }, b: { path: '/b/.zelto/HANDOFF.md', ts: 9 } });
  });

  it('"autosaved" news of a refusal keeps its sentence until a write replaces it', async () => {
    const { store, emit } = await started();
    const why = 'The handoff could not be saved automatically here: Operation not permitted.';
    emit('autosaved', { id: 'b', path: '/b/.zelto/HANDOFF.md', refused: why, ts: 9 });
    expect(store.getState().autosaved).toEqual({ b: { path: '/b/.zelto/HANDOFF.md', refused: why, ts: 9 } });
    emit('autosaved', { id: 'b', path: '/b/.zelto/HANDOFF.md', ts: 12 });
    expect(store.getState().autosaved).toEqual({ b: { path: '/b/.zelto/HANDOFF.md', ts: 12 } });
  });

  it('the 601st "activity" entry drops the oldest', async () => {
    const item = (id: number): Item => ({ id, ts: id, kind: 'window', app: 'a', title: 't', text: '', dur: 0 });
    const { store, emit } = await started({ activity_recent: Array.from({ length: 600 }, (_, i) => item(i + 1)) });
    expect(store.getState().activity).toHaveLength(600);
    emit('activity', item(601));
    const ids = store.getState().activity.map((i) => i.id);
    expect(ids).toHaveLength(600);
    expect([ids[0], ids[599]]).toEqual([2, 601]);
  });

  it('"dock-changed" is copied into the settings and never sent back', async () => {
    const { store, emit, calls, names } = await started();
    emit('dock-changed', { side: 'right', width: 600 });
    await flush(20);
    expect(store.getState().dock).toEqual({ side: 'right', width: 600 });
    expect(store.getState().settings.dock).toEqual({ side: 'right', width: 600 });
    expect(names()).toEqual(['store_save']);
    expect(JSON.parse(String(calls[0].args?.text)).dock).toEqual({ side: 'right', width: 600 });

    emit('dock-changed', { side: 'right', width: 600 });
    await flush(20);
    expect(names()).toEqual(['store_save']);
  });

  it('"pending" takes the pending action again', async () => {
    const { emit, names } = await started();
    emit('pending');
    await flush();
    expect(names()).toEqual(['take_pending']);
  });
});

describe('handlePending', () => {
  const shot = (path: string): Shot => ({ path, width: 1, height: 1, ts: 1, source: 'screen' });

  function withActions(replies: Record<string, Reply>) {
    const fake = makeStore(replies);
    const attached: string[] = [];
    const opened: string[] = [];
    fake.store.setState({
      attachShot: async (s: Shot) => {
        attached.push(s.path);
        if (fake.store.getState().currentPackId === null) {
          fake.store.setState({ packs: [pack('shots')], currentPackId: 'shots' });
        }
      },
      openSession: async (id: string) => {
        opened.push(id);
        fake.store.setState({ packs: [pack('fresh', id)], currentPackId: 'fresh' });
      },
    });
    return { ...fake, attached, opened };
  }

  it('does nothing for "zelto" with no pack open and no chat listed', async () => {
    const { store, opened } = withActions({ take_pending: { action: 'zelto', shots: [] } });
    await store.getState().handlePending();
    expect(opened).toEqual([]);
    expect(store.getState()).toMatchObject({ page: 'home', continueOpen: false });
  });

  it('opens the newest chat and its Continue dialog for "zelto"', async () => {
    const { store, opened } = withActions({ take_pending: { action: 'zelto', shots: [] } });
    store.setState({ sessions: [summary({ id: 'newest' }), summary({ id: 'older' })] });
    await store.getState().handlePending();
    expect(opened).toEqual(['newest']);
    expect(store.getState()).toMatchObject({ page: 'handoff', continueOpen: true, currentPackId: 'fresh' });
  });

  it('attaches screenshots first, then continues with the pack they made', async () => {
    const { store, attached, opened } = withActions({ take_pending: { action: 'zelto', shots: [shot('/s/1.png'), shot('/s/2.png')] } });
    store.setState({ sessions: [summary({ id: 'newest' })] });
    await store.getState().handlePending();
    expect(attached).toEqual(['/s/1.png', '/s/2.png']);
    expect(opened).toEqual([]);
    expect(store.getState()).toMatchObject({ page: 'handoff', continueOpen: true, currentPackId: 'shots' });
  });

  it('only attaches screenshots when there is no action', async () => {
    const { store, attached } = withActions({ take_pending: { action: null, shots: [shot('/s/1.png')] } });
    await store.getState().handlePending();
    expect(attached).toEqual(['/s/1.png']);
    expect(store.getState()).toMatchObject({ page: 'home', continueOpen: false });
  });
});
