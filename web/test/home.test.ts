import { describe, expect, it } from 'vitest';
import type { UsageLimit } from '../src/api/types';
import {
  cardTone,
  chatSources,
  followingLine,
  greeting,
  homeChats,
  limitTone,
  mainChat,
  nextResetAt,
  readyAgainChat,
  recentChats,
  rowTag,
  stoppedWithin,
  workingCount,
} from '../src/lib/home';
import type { Pack } from '../src/lib/pack';
import { summary } from './helpers';

const NOW = 1_750_000_000_000;
const MIN = 60_000;
const H = 60 * MIN;

describe('homeChats', () => {
  it('puts sessions and pasted chats together, newest first, keeping equal times in order', () => {
    const a = summary({ id: 'a', updated: 10 });
    const b = summary({ id: 'b', updated: 30 });
    const c = summary({ id: 'pasted|1', source: 'pasted', updated: 10 });
    const d = summary({ id: 'pasted|2', source: 'pasted', updated: 20 });
    const chats = homeChats([b, a], [{ summary: c }, { summary: d }]);
    expect(chats.map((s) => s.id)).toEqual(['b', 'pasted|2', 'a', 'pasted|1']);
  });
});

describe('mainChat', () => {
  const newest = summary({ id: 'newest', updated: NOW - 10 * MIN });
  it.each([
    ['no chats', [], null],
    ['a week-old chat is still the main chat', [summary({ id: 'old', updated: NOW - 7 * 24 * H })], 'old'],
    [
      'a limit hit 9 hours ago does not count',
      [newest, summary({ id: 'limit9h', limit_hit: true, updated: NOW - 9 * H })],
      'newest',
    ],
    [
      'a limit hit within 8 hours wins over the newest',
      [newest, summary({ id: 'full', context_tokens: 190_000, updated: NOW - H }), summary({ id: 'limit', limit_hit: true, updated: NOW - 7 * H })],
      'limit',
    ],
    [
      'a limit whose reset time has passed no longer holds the card',
      [newest, summary({ id: 'reset', limit_hit: true, resets_at: NOW - MIN, updated: NOW - H })],
      'newest',
    ],
    [
      'a limit whose reset time is still to come holds it',
      [newest, summary({ id: 'waiting', limit_hit: true, resets_at: NOW + MIN, updated: NOW - H })],
      'waiting',
    ],
    [
      'a chat 85 % full within 8 hours wins over the newest',
      [newest, summary({ id: 'full', context_tokens: 170_000, updated: NOW - 2 * H })],
      'full',
    ],
    [
      'a chat without a window never counts as full',
      [newest, summary({ id: 'nowin', context_tokens: 170_000, context_window: 0, updated: NOW - 2 * H })],
      'newest',
    ],
  ])('%s', (_name, chats, id) => {
    expect(mainChat(chats, NOW)?.id ?? null).toBe(id);
  });
});

describe('readyAgainChat', () => {
  const reset = (ago: number, id = 'r') =>
    summary({ id, limit_hit: true, resets_at: NOW - ago, updated: NOW - 20 * H });
  const main = summary({ id: 'main', updated: NOW });
  it.each([
    ['reset 5 h 59 min ago shows', [main, reset(5 * H + 59 * MIN)], {}, true, 'r'],
    ['reset 6 h ago does not', [main, reset(6 * H)], {}, true, null],
    ['reset in the future does not', [main, reset(-MIN)], {}, true, null],
    ['dismissed does not come back', [main, reset(H)], { r: true }, true, null],
    ['reminder switched off', [main, reset(H)], {}, false, null],
    // The chat on Home's card is the one most likely to be waiting for its reset.
    ['the chat on the card too', [reset(H, 'main')], {}, true, 'main'],
  ])('%s', (_name, chats, dismissed, reminder, id) => {
    expect(readyAgainChat(chats, dismissed, reminder, NOW)?.id ?? null).toBe(id);
  });

  it('the chat stopped with a reset 150 s away is the card’s chat and comes back ready once the time has passed', () => {
    const stopped = summary({ id: 's', limit_hit: true, resets_at: NOW + 150_000, updated: NOW - MIN });
    const chats = [stopped, summary({ id: 'older', updated: NOW - H })];
    expect(mainChat(chats, NOW)?.id).toBe('s');
    expect(readyAgainChat(chats, {}, true, NOW)).toBeNull();
    const later = NOW + 240_000;
    expect(readyAgainChat(chats, {}, true, later)?.id).toBe('s');
  });
});

describe('recent chats', () => {
  const chats = [
    summary({ id: 'm', source: 'codex' }),
    summary({ id: 'a', source: 'claude-code' }),
    summary({ id: 'p', source: 'pasted' }),
    summary({ id: 'b', source: 'codex' }),
  ];
  it('leave out the main chat and follow the filter', () => {
    expect(recentChats(chats, chats[0], 'all').map((s) => s.id)).toEqual(['a', 'p', 'b']);
    expect(recentChats(chats, chats[0], 'gemini-cli')).toEqual([]);
  });
  // A chip names every chat of its AI, the one on the card included: a chip
  // is offered because that AI has chats.
  it('filtered by one AI, hold every chat of it, the card’s chat too', () => {
    expect(recentChats(chats, chats[0], 'codex').map((s) => s.id)).toEqual(['m', 'b']);
    const gemini = [summary({ id: 'g', source: 'gemini-cli' }), summary({ id: 'c', source: 'claude-code' })];
    expect(recentChats(gemini, gemini[0], 'gemini-cli').map((s) => s.id)).toEqual(['g']);
  });
  it('offer one chip per source in order of first appearance', () => {
    expect(chatSources(chats)).toEqual(['codex', 'claude-code', 'pasted']);
  });
});

describe('heading', () => {
  it.each([
    [0, 'Late night'],
    [4, 'Late night'],
    [5, 'Good morning'],
    [11, 'Good morning'],
    [12, 'Good afternoon'],
    [17, 'Good afternoon'],
    [18, 'Good evening'],
    [23, 'Good evening'],
  ])('greeting at %i h is %s', (hour, text) => expect(greeting(hour)).toBe(text));

  it.each([
    [[], 'Zelto notices AI chats on this PC automatically.'],
    [['codex'], 'Following 1 AI on this PC: Codex.'],
    [['codex', 'custom', 'codex'], 'Following 2 AIs on this PC: Codex, Your folders.'],
    [
      ['claude-code', 'codex', 'cursor', 'copilot', 'gemini-cli', 'cline', 'aider'],
      'Following 7 AIs on this PC: Claude Code, Codex, Cursor, GitHub Copilot Chat, Gemini CLI and 2 more.',
    ],
  ])('following line for %j', (sources, line) => {
    expect(followingLine(sources.map((source, i) => summary({ id: String(i), source })))).toBe(line);
  });
});

describe('tags and tones', () => {
  const handedOff = { sessionId: 'h', zeltos: [{ ts: 1, target: 'codex', tokens: 1, files: [] }] } as unknown as Pack;
  it.each([
    ['stopped', { limit_hit: true, updated: NOW }, { text: 'Stopped', tone: 'rose' }],
    ['handed off', { id: 'h', updated: NOW }, { text: 'Handed off', tone: 'mint' }],
    ['live', { updated: NOW - MIN }, { text: 'Live', tone: 'green' }],
    // A pasted or imported chat is a copy nothing writes: never live, however new.
    ['pasted a minute ago', { source: 'pasted', updated: NOW - MIN }, null],
    ['imported a minute ago', { source: 'pasted', source_label: 'ChatGPT export', updated: NOW - MIN }, null],
    ['almost full', { context_tokens: 180_000, updated: NOW - 5 * H }, { text: 'Almost full', tone: 'amber' }],
    ['idle', { updated: NOW - 5 * H }, null],
    ['its limit reset', { limit_hit: true, resets_at: NOW - MIN, updated: NOW - 5 * H }, null],
    ['its limit reset a minute ago, two after the stop', { limit_hit: true, resets_at: NOW - MIN, updated: NOW - 2 * MIN }, null],
  ])('row tag: %s', (_name, fields, tag) => {
    expect(rowTag(summary({ id: 'x', ...fields }), [handedOff], NOW)).toEqual(tag);
  });

  // Copying a handoff, saving its files or a blog draft hands nothing to another AI.
  it.each([
    ['copied', ['copy'], null],
    ['saved in the project', ['file'], null],
    ['copied as a blog draft', ['blog', 'copy'], null],
    ['continued in Codex after a copy', ['copy', 'codex'], { text: 'Handed off', tone: 'mint' }],
    ['continued in an AI of the user’s own', ['custom-1'], { text: 'Handed off', tone: 'mint' }],
  ])('row tag of a chat whose handoff was %s', (_name, targets, tag) => {
    const pack = { sessionId: 'x', zeltos: targets.map((target) => ({ ts: 1, target, tokens: 1, files: [] })) } as unknown as Pack;
    expect(rowTag(summary({ id: 'x', updated: NOW - 5 * H }), [pack], NOW)).toEqual(tag);
  });

  it.each([
    [{ limit_hit: true }, 'rose'],
    [{ limit_hit: true, resets_at: NOW + MIN }, 'rose'],
    [{ limit_hit: true, resets_at: NOW - MIN }, 'calm'],
    // Its last word was the limit notice: nothing works on it until it carries on.
    [{ limit_hit: true, resets_at: NOW - MIN, updated: NOW - 2 * MIN }, 'calm'],
    [{ context_tokens: 172_000 }, 'amber'],
    [{ updated: NOW - MIN }, 'accent'],
    [{ updated: NOW - H }, 'calm'],
  ])('card tone of %j is %s', (fields, tone) => {
    expect(cardTone(summary({ id: 'x', updated: NOW - H, ...fields }), NOW)).toBe(tone);
  });

  const limit = (p: Partial<UsageLimit>): UsageLimit => ({
    tool: 'claude-code', window_min: 300, exact: false, active: true, window_start: null, resets_at: null,
    used_pct: null, tokens: 0, limited: false, weekly_pct: null, ...p,
  });
  it.each([
    [{ limited: true, used_pct: 10 }, 'rose'],
    [{ used_pct: 90 }, 'rose'],
    [{ used_pct: 80 }, 'amber'],
    [{ used_pct: 79.9 }, 'accent'],
    [{ used_pct: null }, 'accent'],
  ])('limit tone of %j at warning level 80 is %s', (fields, tone) => {
    expect(limitTone(limit(fields), 80)).toBe(tone);
  });
});

describe('top bar flags', () => {
  it('a chat stopped 5 hours ago counts for 6 hours but not for 1', () => {
    const s = [summary({ id: 'a', limit_hit: true, updated: NOW - 5 * H }), summary({ id: 'b', updated: NOW - MIN })];
    expect(stoppedWithin(s, 6 * H, NOW)).toBe(true);
    expect(stoppedWithin(s, H, NOW)).toBe(false);
    expect(workingCount(s, NOW)).toBe(1);
  });
  it('a chat whose limit reset is stopped no more, nor working', () => {
    const s = [summary({ id: 'a', limit_hit: true, resets_at: NOW - 90_000, updated: NOW - 4 * MIN })];
    expect(stoppedWithin(s, 6 * H, NOW)).toBe(false);
    expect(stoppedWithin(s, 6 * H, NOW - 100_000)).toBe(true);
    expect(workingCount([{ ...s[0], updated: NOW - 2 * MIN }], NOW)).toBe(0);
  });
});

describe('the next reset time', () => {
  const limit = (p: Partial<UsageLimit>): UsageLimit => ({
    tool: 'claude-code', window_min: 300, exact: false, active: true, window_start: null, resets_at: null,
    used_pct: null, tokens: 0, limited: false, weekly_pct: null, ...p,
  });
  it.each([
    ['nothing waits', [], [], null],
    ['a stopped chat’s own reset', [summary({ id: 'a', limit_hit: true, resets_at: NOW + 150_000 })], [], NOW + 150_000],
    ['a reset that has passed is no next one', [summary({ id: 'a', limit_hit: true, resets_at: NOW - 1 })], [], null],
    ['a chat that carried on waits for nothing', [summary({ id: 'a', limit_hit: false, resets_at: NOW + MIN })], [], null],
    ['a tile’s window end', [], [limit({ resets_at: NOW + 2 * H })], NOW + 2 * H],
    ['an inactive tile waits for nothing', [], [limit({ active: false, resets_at: NOW + H })], null],
    [
      'the soonest of all',
      [summary({ id: 'a', limit_hit: true, resets_at: NOW + 3 * H })],
      [limit({ resets_at: NOW + 2 * H }), limit({ tool: 'codex', resets_at: NOW + H, limited: true })],
      NOW + H,
    ],
  ])('%s', (_name, sessions, limits, at) => {
    expect(nextResetAt(sessions, limits, NOW)).toBe(at);
  });
});
