import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UsageLimit } from '../src/api/types';
import type { Pack } from '../src/lib/pack';
import { makeDefaultSettings } from '../src/state/settings';
import { deferred, Failure, flush, makeStore, summary } from './helpers';

// Wednesday 12 March 2025, 14:30 in Berlin.
const NOW = Date.parse('2025-03-12T14:30:00+01:00');
const MIN = 60_000;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => vi.useRealTimers());

function onboarded(contextPct = 80) {
  const s = makeDefaultSettings();
  s.onboarded = true;
  s.alerts.contextPct = contextPct;
  return s;
}

const limitRow = (p: Partial<UsageLimit>): UsageLimit => ({
  tool: 'claude-code',
  window_min: 300,
  exact: false,
  active: true,
  window_start: NOW - 60 * MIN,
  resets_at: null,
  used_pct: null,
  tokens: 0,
  limited: false,
  weekly_pct: null,
  ...p,
});

describe('toasts', () => {
  it('show at most four, the newest last', () => {
    const { store } = makeStore();
    for (const n of [1, 2, 3, 4, 5]) store.getState().toast('info', `t${n}`);
    expect(store.getState().toasts.map((t) => t.text)).toEqual(['t2', 't3', 't4', 't5']);
    expect(store.getState().toasts.every((t) => /^t[0-9a-z]+$/.test(t.id))).toBe(true);
  });

  it('last 4.2 s, or 7 s for an error', () => {
    const { store } = makeStore();
    store.getState().toast('err', 'bad');
    store.getState().toast('ok', 'fine');
    vi.advanceTimersByTime(4199);
    expect(store.getState().toasts).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(store.getState().toasts.map((t) => t.text)).toEqual(['bad']);
    vi.advanceTimersByTime(2799);
    expect(store.getState().toasts).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(store.getState().toasts).toHaveLength(0);
  });
});

describe('refreshSessions', () => {
  const warm = summary({ id: 'w', title: 'Warm chat', updated: NOW - 19 * MIN, context_tokens: 162_000 });

  it('warns once about a chat that passed the memory level, also after a restart', async () => {
    const replies = { sessions_list: [warm], usage_limits: [] };
    const a = makeStore(replies);
    a.store.setState({ settings: onboarded() });
    await a.store.getState().refreshSessions();
    expect(a.store.getState().toasts.map((t) => [t.kind, t.text])).toEqual([
      ['warn', '“Warm chat” is 81% full. Hand it off before it runs out of chat memory.'],
    ]);
    expect(a.storage.data.get('zelto.alerted')).toBe('{"w:ctx":true}');
    await a.store.getState().refreshSessions();
    expect(a.store.getState().toasts).toHaveLength(1);

    // A new page with the same local storage and a stored, finished setup.
    const b = makeStore(
      { ...replies, store_load: (args) => (args?.name === 'settings' ? JSON.stringify(onboarded()) : null) },
      Object.fromEntries(a.storage.data),
    );
    await b.store.getState().init();
    expect(b.store.getState().toasts).toEqual([]);
  });

  it.each([
    ['a chat that stopped at its limit', { limit_hit: true, context_tokens: 0 }, 'w:limit',
      '“Warm chat” stopped at its usage limit. You can continue it in another AI.'],
    ['a chat over 100 %', { context_tokens: 268_000 }, 'w:ctx',
      '“Warm chat” is 134% full. Hand it off before it runs out of chat memory.'],
  ])('warns about %s', async (_name, fields, key, text) => {
    const { store } = makeStore({ sessions_list: [{ ...warm, ...fields }], usage_limits: [] });
    store.setState({ settings: onboarded() });
    await store.getState().refreshSessions();
    expect(store.getState().toasts.map((t) => t.text)).toEqual([text]);
    expect(store.getState().alerted).toEqual({ [key]: true });
  });

  it('a warning about another chat than the open one has a button that opens that chat', async () => {
    const other = summary({ id: 'o', title: 'Open chat', updated: NOW - 5 * MIN });
    const stopped = { ...warm, limit_hit: true, context_tokens: 0 };
    const { store, calls } = makeStore({ sessions_list: [other, stopped], usage_limits: [], session_load: (a) => ({ summary: a?.id === 'w' ? stopped : other, events: [], artifacts: [] }), path_exists: false });
    store.setState({ settings: onboarded() });
    await store.getState().openSession('o');
    expect(store.getState().page).toBe('handoff');
    await store.getState().refreshSessions();
    const toast = store.getState().toasts.find((t) => t.text.includes('stopped at its usage limit'))!;
    expect(toast.text).toBe('“Warm chat” stopped at its usage limit. You can continue it in another AI.');
    expect(toast.action?.label).toBe('Open that chat');
    toast.action!.run();
    await vi.waitFor(() => expect(store.getState().current()?.sessionId).toBe('w'));
    expect(calls.filter((c) => c.cmd === 'session_load').map((c) => c.args?.id)).toEqual(['o', 'w']);
    expect(store.getState().page).toBe('handoff');
  });

  it('a warning about the chat open on the Hand-off page needs no such button', async () => {
    const stopped = { ...warm, limit_hit: true, context_tokens: 0 };
    const { store } = makeStore({ sessions_list: [stopped], usage_limits: [], session_load: { summary: stopped, events: [], artifacts: [] }, path_exists: false });
    store.setState({ settings: onboarded() });
    await store.getState().openSession('w');
    await store.getState().refreshSessions();
    expect(store.getState().toasts.map((t) => [t.text, t.action])).toEqual([
      ['“Warm chat” stopped at its usage limit. You can continue it in another AI.', undefined],
    ]);
  });

  it.each([
    ['before setup is finished', makeDefaultSettings(), [warm]],
    ['about a chat updated 20 minutes ago', onboarded(), [{ ...warm, updated: NOW - 20 * MIN }]],
    ['under the warning level', onboarded(85), [warm]],
    ['about a chat without a window', onboarded(), [{ ...warm, context_window: 0 }]],
  ])('says nothing %s', async (_name, settings, sessions) => {
    const { store, storage } = makeStore({
      sessions_list: sessions,
      usage_limits: [limitRow({ used_pct: 95, tool: 'codex', exact: true })],
    });
    store.setState({ settings });
    await store.getState().refreshSessions();
    if (!settings.onboarded) {
      expect(store.getState().toasts).toEqual([]);
      expect(store.getState().alerted).toEqual({});
      expect(storage.data.has('zelto.alerted')).toBe(false);
    } else {
      expect(store.getState().toasts.map((t) => t.text)).toEqual([
        'Codex’s 5-hour limit is 95% used. A good moment to hand off.',
      ]);
    }
  });

  it.each([
    [
      'an estimate that resets later today',
      limitRow({ used_pct: 85, resets_at: Date.parse('2025-03-12T17:05:00+01:00') }),
      'Claude’s 5-hour limit is about 85% used (resets 5:05 PM). A good moment to hand off.',
      `limit:claude-code:${NOW - 60 * MIN}`,
    ],
    [
      'an exact weekly figure that resets another day',
      limitRow({ tool: 'codex', exact: true, window_min: 10080, used_pct: 80.5, resets_at: Date.parse('2025-03-14T09:00:00+01:00') }),
      'Codex’s weekly limit is 80.5% used (resets Fri 9:00 AM). A good moment to hand off.',
      `limit:codex:${NOW - 60 * MIN}`,
    ],
    [
      'a window without a start, keyed by its reset',
      limitRow({ window_start: null, window_min: 2880, used_pct: 99, resets_at: NOW + 60 * MIN }),
      'Claude’s 2-day limit is about 99% used (resets 3:30 PM). A good moment to hand off.',
      `limit:claude-code:${NOW + 60 * MIN}`,
    ],
  ])('warns about a usage window: %s', async (_name, row, text, key) => {
    const { store } = makeStore({ sessions_list: [], usage_limits: [row] });
    store.setState({ settings: onboarded() });
    await store.getState().refreshSessions();
    expect(store.getState().toasts.map((t) => t.text)).toEqual([text]);
    expect(store.getState().alerted).toEqual({ [key]: true });
    expect(store.getState().limits).toEqual([row]);
  });

  it.each([
    ['limited', limitRow({ used_pct: 100, limited: true })],
    ['not active', limitRow({ used_pct: 90, active: false })],
    ['without a percentage', limitRow({ used_pct: null, tokens: 5 })],
  ])('does not warn about a window that is %s', async (_name, row) => {
    const { store } = makeStore({ sessions_list: [], usage_limits: [row] });
    store.setState({ settings: onboarded() });
    await store.getState().refreshSessions();
    expect(store.getState().toasts).toEqual([]);
  });

  it('leaves out the sources switched off but keeps pasted chats', async () => {
    const sessions = [
      summary({ id: 'a', source: 'codex' }),
      summary({ id: 'b', source: 'claude-code' }),
      summary({ id: 'c', source: 'pasted' }),
      summary({ id: 'd', source: 'cursor' }),
    ];
    const { store } = makeStore({ sessions_list: sessions, usage_limits: [] });
    const settings = makeDefaultSettings();
    settings.watch.sources = { ...settings.watch.sources, codex: false, pasted: false };
    store.setState({ settings });
    await store.getState().refreshSessions();
    expect(store.getState().sessions.map((s) => s.id)).toEqual(['b', 'c', 'd']);
  });

  it('reports a failed list and keeps quiet about failed limits', async () => {
    const failed = makeStore({ sessions_list: new Failure('The disk is gone.') });
    await failed.store.getState().refreshSessions();
    expect(failed.store.getState().toasts.map((t) => [t.kind, t.text])).toEqual([
      ['err', 'Could not read sessions: The disk is gone.'],
    ]);

    const noLimits = makeStore({ sessions_list: [], usage_limits: new Failure('nope') });
    noLimits.store.setState({ limits: [limitRow({})] });
    await noLimits.store.getState().refreshSessions();
    expect(noLimits.store.getState().limits).toEqual([]);
    expect(noLimits.store.getState().toasts).toEqual([]);
  });

  it('runs one at a time and queues nothing', async () => {
    const first = deferred<unknown>();
    let n = 0;
    const { store, names } = makeStore({ sessions_list: () => (++n === 1 ? first.promise : []), usage_limits: [] });
    const running = store.getState().refreshSessions();
    await store.getState().refreshSessions();
    expect(names().filter((c) => c === 'sessions_list')).toHaveLength(1);
    first.resolve([]);
    await running;
    await store.getState().refreshSessions();
    expect(names().filter((c) => c === 'sessions_list')).toHaveLength(2);
  });

  it('clears its running mark after a failure', async () => {
    let fail = true;
    const { store } = makeStore({
      sessions_list: () => (fail ? new Failure('x') : [summary({ id: 'a' })]),
      usage_limits: [],
    });
    await store.getState().refreshSessions();
    fail = false;
    await store.getState().refreshSessions();
    expect(store.getState().sessions).toHaveLength(1);
  });
});

describe('other refreshes', () => {
  it('refreshKeys asks for the five keys and counts a failure as no key', async () => {
    const { store, calls } = makeStore({
      secret_has: (args) => (args?.name === 'openai' ? new Failure('keyring locked') : args?.name === 'anthropic'),
    });
    await store.getState().refreshKeys();
    expect(calls.map((c) => c.args?.name)).toEqual(['anthropic', 'openai', 'gemini', 'openrouter', 'custom']);
    expect(store.getState().keys).toEqual({ anthropic: true, openai: false, gemini: false, openrouter: false, custom: false });
  });

  it('refreshSources gives an empty list on failure', async () => {
    const { store } = makeStore({ sources_info: new Failure('x') });
    store.setState({ sourcesInfo: [{ id: 'codex', name: 'Codex', found: true }] });
    await store.getState().refreshSources();
    expect(store.getState().sourcesInfo).toEqual([]);
  });

  it('refreshActivity asks for 400 entries', async () => {
    const { store, calls } = makeStore({ activity_recent: [] });
    await store.getState().refreshActivity();
    expect(calls).toEqual([{ cmd: 'activity_recent', args: { limit: 400 } }]);
  });
});

describe('setSettings and setDock', () => {
  it.each([
    ['edgeTab', { edgeTab: false }, ['store_save', 'tab_refresh']],
    ['detail', { detail: 'advanced' as const }, ['store_save']],
    ['watch', { watch: { window: false, clipboard: true, exclude: ['keepass'], sources: {} } }, ['store_save', 'activity_config']],
    ['dock (never moves the panel)', { dock: { side: 'left' as const, width: 500 } }, ['store_save']],
  ])('a change of %s saves the whole document, then follows up', async (_name, partial, expected) => {
    const { store, calls, names } = makeStore();
    await store.getState().setSettings(partial);
    expect(names()).toEqual(expected);
    const saved = JSON.parse(String(calls[0].args?.text));
    expect(saved).toEqual(store.getState().settings);
    expect(calls[0].args?.name).toBe('settings');
    if (expected.includes('activity_config')) {
      expect(calls[1].args).toEqual({ window: false, clipboard: true, exclude: ['keepass'] });
    }
  });

  it('keeps a change whose save failed in memory and makes no follow-up call', async () => {
    const { store, names } = makeStore({ store_save: new Failure('disk full') });
    expect(await store.getState().setSettings({ edgeTab: false })).toBe(false);
    expect(store.getState().settings.edgeTab).toBe(false);
    expect(names()).toEqual(['store_save']);
  });

  it('writes a later change after an earlier save has finished', async () => {
    const firstSave = deferred<unknown>();
    let saves = 0;
    const { store, calls } = makeStore({ store_save: () => (++saves === 1 ? firstSave.promise : null) });
    const one = store.getState().setSettings({ detail: 'advanced' });
    const two = store.getState().setSettings({ edgeTab: false });
    await flush();
    expect(calls.filter((c) => c.cmd === 'store_save')).toHaveLength(1);
    firstSave.resolve(null);
    await Promise.all([one, two]);
    const texts = calls.filter((c) => c.cmd === 'store_save').map((c) => JSON.parse(String(c.args?.text)));
    expect(texts.map((t) => [t.detail, t.edgeTab])).toEqual([
      ['advanced', true],
      ['advanced', false],
    ]);
  });

  it('setDock saves, then moves the panel and keeps the clamped answer', async () => {
    const { store, calls } = makeStore({ dock_set: { side: 'left', width: 720 } });
    await store.getState().setDock({ side: 'left' });
    expect(calls.map((c) => c.cmd)).toEqual(['store_save', 'dock_set']);
    expect(calls[1].args).toEqual({ side: 'left', width: 440 });
    expect(store.getState().settings.dock).toEqual({ side: 'left', width: 440 });
    expect(store.getState().dock).toEqual({ side: 'left', width: 720 });
  });

  it('setDock with nothing sends the current dock again; a failure shows as an error', async () => {
    const { store, calls } = makeStore({ dock_set: new Failure('No screen was found.') });
    await store.getState().setDock({});
    expect(calls[1]).toEqual({ cmd: 'dock_set', args: { side: 'right', width: 440 } });
    expect(store.getState().toasts.map((t) => [t.kind, t.text])).toEqual([['err', 'No screen was found.']]);
  });
});

describe('pages, packs and saving', () => {
  it('go switches the page and closes the Continue dialog and the palette', () => {
    const { store } = makeStore();
    store.setState({ continueOpen: true, paletteOpen: true, pasteOpen: true });
    store.getState().go('settings');
    expect(store.getState()).toMatchObject({ page: 'settings', continueOpen: false, paletteOpen: false, pasteOpen: true });
  });

  it('current is the open pack or none', () => {
    const { store } = makeStore();
    const pack = { id: 'p1' } as Pack;
    store.setState({ packs: [pack], currentPackId: 'p1' });
    expect(store.getState().current()).toBe(pack);
    store.setState({ currentPackId: 'gone' });
    expect(store.getState().current()).toBeNull();
  });

  it('scheduleSave writes a burst of changes once, 400 ms after the last, capped', () => {
    const { store, calls, storage } = makeStore();
    const packs = Array.from({ length: 45 }, (_, i) => ({ id: `p${i}` }) as Pack);
    const pasted = Array.from({ length: 33 }, (_, i) => ({ summary: summary({ id: `pasted|${i}` }), events: [], artifacts: [], images: [] }));
    store.setState({ packs: packs.slice(0, 1) });
    store.scheduleSave();
    vi.advanceTimersByTime(300);
    store.setState({ packs, pasted, currentPackId: 'p3' });
    store.scheduleSave();
    vi.advanceTimersByTime(399);
    expect(calls).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(calls.map((c) => c.args?.name)).toEqual(['packs', 'pasted']);
    expect(JSON.parse(String(calls[0].args?.text))).toHaveLength(40);
    expect(JSON.parse(String(calls[1].args?.text))).toHaveLength(30);
    expect(storage.data.get('zelto.currentPack')).toBe('p3');
  });

  it('dismiss remembers the card in local storage', () => {
    const { store, storage } = makeStore();
    store.getState().dismiss('a');
    store.getState().dismiss('b');
    expect(store.getState().dismissed).toEqual({ a: true, b: true });
    expect(storage.data.get('zelto.dismissed')).toBe('{"a":true,"b":true}');
  });
});
