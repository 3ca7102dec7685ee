import { describe, expect, it } from 'vitest';
import {
  compactCount,
  contextPercent,
  fitWords,
  folderName,
  isWorkingNow,
  limitWindowLabel,
  relativeTime,
  relativeTimeChangesAt,
  resetTimeText,
  sessionSourceName,
  sessionStatus,
  sizeWord,
  timeLeftChangesAt,
  timeLeftText,
  titleAtWord,
  wholeWordTitle,
} from '../src/lib/format';
import { summary } from './helpers';

// Wednesday 12 March 2025, 14:30 in Berlin (the tests' time zone).
const NOW = Date.parse('2025-03-12T14:30:00+01:00');
const S = 1000;
const MIN = 60 * S;
const H = 60 * MIN;

it('runs in the fixed test time zone', () => {
  expect(new Date(NOW).getHours()).toBe(14);
});

describe('relativeTime', () => {
  it.each([
    [0, 'just now'],
    [59 * S, 'just now'],
    [-30 * S, 'just now'],
    [90 * S, '2 min ago'],
    [3599 * S, '60 min ago'],
    [3600 * S, '1 h ago'],
    [23 * H + 31 * MIN, '24 h ago'],
    [30 * H, 'yesterday'],
    [36 * H, '2 days ago'],
    [7 * 24 * H, '7 days ago'],
  ])('%d ms ago → %s', (ago, text) => expect(relativeTime(NOW - ago, NOW)).toBe(text));
});

describe('timeLeftText', () => {
  it.each([
    [-5 * MIN, '0 min left'],
    [59 * MIN, '59 min left'],
    [61 * MIN, '1 h 1 min left'],
    [47 * H + 59 * MIN, '47 h 59 min left'],
    [48 * H, '2 days left'],
    [84 * H, '4 days left'],
  ])('%d ms ahead → %s', (ahead, text) => expect(timeLeftText(NOW + ahead, NOW)).toBe(text));
});

// The moment a shown time reads otherwise is the first one that does: the
// text holds to the millisecond before it and moves at it.
describe('when a shown time next reads otherwise', () => {
  it.each([
    ['relativeTime', 0],
    ['relativeTime', 59_499],
    ['relativeTime', 59_500],
    ['relativeTime', 89_499],
    ['relativeTime', 89_500],
    ['relativeTime', 3540 * S],
    ['relativeTime', 3569 * S],
    ['relativeTime', 3599 * S],
    ['relativeTime', -20 * S],
    ['timeLeftText', -(5 * H)],
    ['timeLeftText', -(5 * H) + 30 * S],
    ['timeLeftText', -(5 * H) + 30 * S + 1],
    ['timeLeftText', -(61 * MIN)],
    ['timeLeftText', -(48 * H) - 17 * S],
    ['timeLeftText', -(31 * S)],
  ] as const)('%s at %d ms', (fn, ago) => {
    const text = fn === 'relativeTime' ? relativeTime : timeLeftText;
    const changesAt = fn === 'relativeTime' ? relativeTimeChangesAt : timeLeftChangesAt;
    const now = NOW + ago;
    const at = changesAt(NOW, now);
    expect(at).not.toBeNull();
    expect(at!).toBeGreaterThan(now);
    expect(text(NOW, at! - 1)).toBe(text(NOW, now));
    expect(text(NOW, at!)).not.toBe(text(NOW, now));
  });

  it('names no moment once a time stands still', () => {
    expect(timeLeftChangesAt(NOW, NOW + 30 * S)).toBeNull();
    expect(relativeTimeChangesAt(NOW, NOW + 2 * H)).toBeNull();
  });
});

describe('limitWindowLabel', () => {
  it.each([
    [300, '5-hour limit'],
    [90, '2-hour limit'],
    [1380, '23-hour limit'],
    [1440, '1-day limit'],
    [2880, '2-day limit'],
    [10080, 'Weekly limit'],
    [43200, '30-day limit'],
  ])('%d min → %s', (min, text) => expect(limitWindowLabel(min)).toBe(text));
});

describe('resetTimeText', () => {
  it.each([
    ['later today', '2025-03-12T17:05:00+01:00', '5:05 PM'],
    ['earlier today', '2025-03-12T09:00:00+01:00', '9:00 AM'],
    ['tomorrow', '2025-03-13T08:15:00+01:00', 'Thu 8:15 AM'],
    ['just after local midnight', '2025-03-13T00:10:00+01:00', 'Thu 12:10 AM'],
  ])('%s', (_name, at, text) => expect(resetTimeText(Date.parse(at), NOW, 'en-US')).toBe(text));

  it('uses the locale’s own hour format', () => {
    expect(resetTimeText(Date.parse('2025-03-14T17:05:00+01:00'), NOW, 'en-GB')).toBe('Fri 17:05');
  });

  // A weekday names the next six days only: the same weekday next week, or
  // any day further on, would read as a day of this week, so it gives the date.
  it.each([
    ['six days on', '2025-03-18T23:59:00+01:00', 'Tue 11:59 PM'],
    ['a week on, later in the day than now', '2025-03-19T21:00:00+01:00', 'Mar 19, 9:00 PM'],
    ['a week on, earlier in the day than now', '2025-03-19T00:05:00+01:00', 'Mar 19, 12:05 AM'],
    ['three weeks on, past the clock change', '2025-04-02T09:00:00+02:00', 'Apr 2, 9:00 AM'],
    ['next year', '2026-01-02T09:00:00+01:00', 'Jan 2, 9:00 AM'],
    ['a week ago', '2025-03-05T14:30:00+01:00', 'Mar 5, 2:30 PM'],
  ])('%s', (_name, at, text) => expect(resetTimeText(Date.parse(at), NOW, 'en-US')).toBe(text));

  it('gives a reset next Wednesday its date on a Wednesday evening', () => {
    const wednesday = Date.parse('2026-12-16T19:38:00+01:00');
    expect(resetTimeText(Date.parse('2026-12-23T21:00:00+01:00'), wednesday, 'en-US')).toBe('Dec 23, 9:00 PM');
    expect(resetTimeText(Date.parse('2026-12-22T21:00:00+01:00'), wednesday, 'en-US')).toBe('Tue 9:00 PM');
    expect(resetTimeText(Date.parse('2026-12-16T21:00:00+01:00'), wednesday, 'en-US')).toBe('9:00 PM');
    expect(resetTimeText(Date.parse('2026-12-23T21:00:00+01:00'), wednesday, 'en-GB')).toBe('23 Dec, 21:00');
  });
});

describe('compactCount and sizeWord', () => {
  it.each([
    [999, '999'],
    [1000, '1k'],
    [1499, '1k'],
    [1500, '2k'],
    [999_499, '999k'],
    [1_000_000, '1.0M'],
    [2_450_000, '2.5M'],
  ])('compactCount(%d) → %s', (n, text) => expect(compactCount(n)).toBe(text));

  it.each([
    [0, 'Short'],
    [1499, 'Short'],
    [1500, 'Medium'],
    [7999, 'Medium'],
    [8000, 'Long'],
    [29999, 'Long'],
    [30000, 'Very long'],
  ])('sizeWord(%d) → %s', (n, text) => expect(sizeWord(n)).toBe(text));
});

describe('chats', () => {
  it.each([
    [0, 0, null],
    [0, 200_000, 0],
    [100_000, 200_000, 50],
    [169_000, 200_000, 85], // 84.5 rounds up
    [300_000, 200_000, 100],
  ])('contextPercent(%d of %d) → %s', (tokens, window, pct) => {
    expect(contextPercent({ context_tokens: tokens, context_window: window })).toBe(pct);
  });

  it('isWorkingNow is under 3 minutes: a chat idle for longer is not said to work', () => {
    expect(isWorkingNow({ updated: NOW - 179_999 }, NOW)).toBe(true);
    expect(isWorkingNow({ updated: NOW - 180_000 }, NOW)).toBe(false);
    expect(isWorkingNow({ updated: NOW - 15 * 60_000 }, NOW)).toBe(false);
    expect(isWorkingNow({ updated: NOW - 1000, source: 'pasted' }, NOW)).toBe(false);
  });

  it.each([
    ['limit', { limit_hit: true, context_tokens: 190_000 }, 'Stopped at its usage limit', 'rose'],
    ['memory', { context_tokens: 170_000 }, 'Chat memory almost full', 'amber'],
    ['no window never says memory', { context_tokens: 170_000, context_window: 0, updated: NOW - 2 * H }, 'Last active 2 h ago', 'muted'],
    ['working', { updated: NOW - 2 * MIN }, 'Working now', 'accent'],
    ['idle a few minutes', { updated: NOW - 15 * MIN }, 'Last active 15 min ago', 'muted'],
    ['idle', { updated: NOW - 3 * H }, 'Last active 3 h ago', 'muted'],
  ])('sessionStatus: %s', (_name, fields, text, tone) => {
    expect(sessionStatus(summary({ id: 'x', updated: NOW, ...fields }), NOW)).toEqual({ text, tone });
  });

  it.each([
    [{ source: 'pasted', source_label: 'ChatGPT export' }, 'ChatGPT export'],
    [{ source: 'pasted' }, 'Web chat'],
    [{ source: 'pasted', source_label: '' }, 'Web chat'],
    [{ source: 'custom', source_label: 'work-logs' }, 'work-logs'],
    [{ source: 'custom' }, 'Your folders'],
    [{ source: 'codex', source_label: 'ignored' }, 'Codex'],
  ])('sessionSourceName(%j) → %s', (fields, name) => expect(sessionSourceName(fields)).toBe(name));

  it.each([
    [null, 'no folder'],
    ['', 'no folder'],
    ['/home/you/Projects/demo-site', 'demo-site'],
    ['/home/you/Projects/demo-site/', 'demo-site'],
    ['C:\\Users\\you\\proj', 'proj'],
  ])('folderName(%j) → %s', (path, name) => expect(folderName(path)).toBe(name));
});

describe('titles cut at a word', () => {
  // A box that holds `n` characters, as the panel's rows hold a width.
  const box = (n: number) => (text: string) => [...text].length <= n;

  it.each<[string, string, number, string]>([
    ['a title that fits', 'Fix the login endpoint', 40, 'Fix the login endpoint'],
    ['cut inside a word', 'Fix the login endpoint for the billing API and merge it', 20, 'Fix the login…'],
    ['cut right after a word', 'Fix the login endpoint today', 23, 'Fix the login endpoint…'],
    ['trailing punctuation dropped', 'Rework the parser, then the tests', 20, 'Rework the parser…'],
    ['one word longer than the box', 'Supercalifragilistic', 8, 'Supercalifragilistic'],
  ])('fitWords: %s', (_, text, n, want) => {
    expect(fitWords(text, box(n))).toBe(want);
  });

  it('fitWords asks the box a few times, not once a word', () => {
    let asked = 0;
    const words = Array.from({ length: 1000 }, (_, i) => `word${i}`).join(' ');
    fitWords(words, (t) => {
      asked++;
      return t.length <= 300;
    });
    expect(asked).toBeLessThan(20);
  });

  it.each<[string, string]>([
    ['Move the billing API to the new gateway and keep the old one for the billing API and merge', 'Move the billing API to the new gateway and keep the old one for the billing API and…'],
    ['Add rate limiting to the login endpoint for the billing API and merge it into the release branch', 'Add rate limiting to the login endpoint for the billing API and merge it into the release…'],
  ])('a title its reader cut at 90 characters and “…” ends at a whole word: %s', (whole, want) => {
    const cut = `${[...whole].slice(0, 90).join('')}…`;
    expect(wholeWordTitle(cut)).toBe(want);
    expect(wholeWordTitle(whole.slice(0, 60))).toBe(whole.slice(0, 60));
  });

  it.each<[string, string, string]>([
    ['a reader’s cut at its limit, mid-word, no ellipsis', 'Move the billing API to the new gateway and keep the old one for the billing API and mer', 'Move the billing API to the new gateway and keep the old one for the billing API and…'],
    ['a first request cut with an ellipsis mid-word', 'Please add rate limiting to the payments endpoi…', 'Please add rate limiting to the payments…'],
  ])('a pack title cut mid-word: %s', (_, cut, want) => {
    expect(titleAtWord(cut, true)).toBe(want);
    expect(titleAtWord(cut, false)).toBe(cut);
  });
});
