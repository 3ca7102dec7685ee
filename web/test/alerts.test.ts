import { describe, expect, it } from 'vitest';
import type { SessionSummary, UsageLimit } from '../src/api/types';
import { chatAlerts, limitAlerts, type AlertContext } from '../src/lib/alerts';
import { summary } from './helpers';

const NOW = 1_750_000_000_000;
const ctx = (p: Partial<AlertContext> = {}): AlertContext => ({ onboarded: true, thresholdPct: 80, alerted: {}, now: NOW, ...p });

const chat = (id: string, p: Partial<SessionSummary> = {}) =>
  summary({ id, title: `T${id}`, updated: NOW - 60_000, context_tokens: 0, context_window: 100_000, ...p });

describe('chat alerts', () => {
  it.each([
    ['a full chat at work', [chat('a', { context_tokens: 85_000 })], {}, [['a:ctx', '“Ta” is 85% full. Hand it off before it runs out of chat memory.']]],
    ['exactly at the threshold', [chat('a', { context_tokens: 80_000 })], {}, [['a:ctx', '“Ta” is 80% full. Hand it off before it runs out of chat memory.']]],
    ['below the threshold', [chat('a', { context_tokens: 79_000 })], {}, []],
    ['a lower threshold', [chat('a', { context_tokens: 50_000 })], { thresholdPct: 50 }, [['a:ctx', '“Ta” is 50% full. Hand it off before it runs out of chat memory.']]],
    ['a chat at its limit', [chat('a', { limit_hit: true })], {}, [['a:limit', '“Ta” stopped at its usage limit. You can continue it in another AI.']]],
    ['a chat no longer at work', [chat('a', { context_tokens: 99_000, updated: NOW - 21 * 60_000 })], {}, []],
    ['a chat without a window', [chat('a', { context_tokens: 99_000, context_window: 0 })], {}, []],
    ['already raised', [chat('a', { context_tokens: 90_000 })], { alerted: { 'a:ctx': true } }, []],
    ['raised for memory, now at its limit', [chat('a', { limit_hit: true })], { alerted: { 'a:ctx': true } }, [['a:limit', '“Ta” stopped at its usage limit. You can continue it in another AI.']]],
    ['before setup is finished', [chat('a', { limit_hit: true })], { onboarded: false }, []],
    ['a chat at its limit until a later reset', [chat('a', { limit_hit: true, resets_at: NOW + 60_000 })], {}, [['a:limit', '“Ta” stopped at its usage limit. You can continue it in another AI.']]],
    ['a chat whose limit has reset', [chat('a', { limit_hit: true, resets_at: NOW - 60_000 })], {}, []],
    ['a full chat whose limit has reset warns of its memory', [chat('a', { limit_hit: true, resets_at: NOW, context_tokens: 90_000 })], {}, [['a:ctx', '“Ta” is 90% full. Hand it off before it runs out of chat memory.']]],
    ['a chat that carried on after its limit', [chat('a', { limit_hit: false, limit_at: NOW - 3_600_000, resets_at: NOW + 60_000, limit_note: 'Claude AI usage limit reached|1750000060' })], {}, []],
    ['a chat whose title was cut at its limit', [chat('a', { limit_hit: true, title: 'Rebuild the dashboard so that every widget loads lazily and the charts redraw on resizes ok'.slice(0, 90) })], {},
      [['a:limit', '“Rebuild the dashboard so that every widget loads lazily and the charts redraw on resizes…” stopped at its usage limit. You can continue it in another AI.']]],
    ['the same chat twice in one list', [chat('a', { limit_hit: true }), chat('a', { limit_hit: true })], {}, [['a:limit', '“Ta” stopped at its usage limit. You can continue it in another AI.']]],
  ] as const)('%s', (_name, sessions, over, expected) => {
    expect(chatAlerts(sessions, ctx(over)).map((a) => [a.key, a.text])).toEqual(expected);
  });
});

const limit = (p: Partial<UsageLimit> = {}): UsageLimit => ({
  tool: 'claude-code',
  window_min: 300,
  exact: true,
  active: true,
  window_start: 1000,
  resets_at: null,
  used_pct: 85,
  tokens: 0,
  limited: false,
  weekly_pct: null,
  ...p,
});

describe('usage limit alerts', () => {
  it.each([
    ['a window used past the threshold', [limit()], {}, ['limit:claude-code:1000']],
    ['at the threshold', [limit({ used_pct: 80 })], {}, ['limit:claude-code:1000']],
    ['below it', [limit({ used_pct: 79 })], {}, []],
    ['no use known', [limit({ used_pct: null })], {}, []],
    ['a window not in use', [limit({ active: false })], {}, []],
    ['a window already at its limit', [limit({ limited: true })], {}, []],
    ['keyed by the reset time without a start', [limit({ window_start: null, resets_at: 5000 })], {}, ['limit:claude-code:5000']],
    ['already raised', [limit()], { alerted: { 'limit:claude-code:1000': true } }, []],
    ['before setup is finished', [limit()], { onboarded: false }, []],
    ['each tool once', [limit(), limit({ tool: 'codex' }), limit()], {}, ['limit:claude-code:1000', 'limit:codex:1000']],
  ] as const)('%s', (_name, limits, over, keys) => {
    expect(limitAlerts(limits, ctx(over)).map((a) => a.key)).toEqual(keys);
  });

  it('names the tool, the window, an estimate and the reset time', () => {
    const [exact] = limitAlerts([limit({ tool: 'codex', resets_at: NOW + 3_600_000 })], ctx({ locale: 'en-US' }));
    expect(exact.text).toMatch(/^Codex’s .* is 85% used \(resets .+\)\. A good moment to hand off\.$/);
    const [about] = limitAlerts([limit({ exact: false })], ctx());
    expect(about.text).toMatch(/^Claude’s .* is about 85% used\. A good moment to hand off\.$/);
  });
});
