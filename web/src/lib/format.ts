// Display formatters for chats, times and limits. `now` and the locale are
// parameters so that the results can be reproduced.

import type { SessionSummary } from '../api/types';
import { texts } from '../texts';
import { sourceEntry } from './pack';
import { oneDecimal } from './tokens';

export type Tone = 'rose' | 'amber' | 'accent' | 'muted';

// A chat is said to work while it changed in the last 3 minutes: one idle
// for longer shows when it was last active instead.
const WORKING_MS = 180_000;
// A chat the user is at work with changed in the last 20 minutes: its
// warnings still come.
const RECENT_MS = 1_200_000;

/** The longest title a reader keeps: a title of exactly this length was cut. */
export const TITLE_CAP = 90;

/** The text up to its last white space, without the marks a cut leaves before it, and "…". */
function beforeLastWord(text: string): string {
  const at = text.search(/\s\S*$/);
  if (at <= 0) return `${text}…`;
  return `${text.slice(0, at).replace(/[\s,;:.\-–—]+$/u, '')}…`;
}

/**
 * Whether a reader cut this title at its limit: it is exactly that long, or
 * that long and "…" (which the readers' cut appends, after a piece of a word
 * or a blank).
 */
export function cutByReader(title: string): boolean {
  const n = [...title].length;
  return n === TITLE_CAP || (n === TITLE_CAP + 1 && title.endsWith('…'));
}

/** A title the reader cut at its limit, ended at its last whole word with "…"; any other title as it is. */
export function wholeWordTitle(title: string): string {
  return cutByReader(title) ? titleAtWord(title, true) : title;
}

/**
 * A pack's title made from a chat's title that was `cut` (by its reader at
 * its limit, or by the page with "…"): the piece of a word the cut left is
 * dropped and "…" ends the title. A title that was not cut stays as it is.
 */
export function titleAtWord(title: string, cut: boolean): string {
  if (!cut) return title;
  return beforeLastWord(title.replace(/…$/u, ''));
}

/**
 * The longest start of `text` that ends at a whole word with "…" and that
 * `fits` (the box it is shown in holds it); the whole text when it fits, and
 * when not even its first word does (the box's own ellipsis cuts it then).
 * Asks `fits` once per halving of the words, not once a word.
 */
export function fitWords(text: string, fits: (shown: string) => boolean): string {
  if (fits(text)) return text;
  const ends: number[] = [];
  const space = /\s+/gu;
  for (let m = space.exec(text); m !== null; m = space.exec(text)) if (m.index > 0) ends.push(m.index);
  const shown = (i: number) => `${text.slice(0, ends[i]).replace(/[\s,;:.\-–—]+$/u, '')}…`;
  let lo = -1;
  let hi = ends.length;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (fits(shown(mid))) lo = mid;
    else hi = mid;
  }
  return lo < 0 ? text : shown(lo);
}

/** Half rounds up; the values here are never negative. */
const round = (x: number) => Math.round(x);

export function contextPercent(s: Pick<SessionSummary, 'context_tokens' | 'context_window'>): number | null {
  if (!s.context_window) return null;
  return Math.min(100, round((s.context_tokens / s.context_window) * 100));
}

/** At or above this percentage a chat's memory counts as almost full. */
const ALMOST_FULL_PCT = 85;

export function memoryAlmostFull(s: Pick<SessionSummary, 'context_tokens' | 'context_window'>): boolean {
  const pct = contextPercent(s);
  return pct !== null && pct >= ALMOST_FULL_PCT;
}

/** A chat the user is at work with: it changed in the last 20 minutes (a copy that nothing writes never is). */
export function isRecentChat(s: Pick<SessionSummary, 'updated'> & { source?: string }, now = Date.now()): boolean {
  if (s.source === 'pasted') return false;
  return now - s.updated < RECENT_MS;
}

/**
 * An assistant is writing the chat now: it changed in the last 3 minutes.
 * A pasted or imported chat is a copy that nothing writes, so it is never
 * live, and a chat whose last word is its limit notice waits, however new.
 */
export function isWorkingNow(
  s: Pick<SessionSummary, 'updated'> & { source?: string; limit_hit?: boolean },
  now = Date.now(),
): boolean {
  if (s.source === 'pasted' || s.limit_hit) return false;
  return now - s.updated < WORKING_MS;
}

/** When a chat working now stops being called so (3 minutes after its last change), else null. */
export function workingEndsAt(
  s: Pick<SessionSummary, 'updated'> & { source?: string; limit_hit?: boolean },
  now = Date.now(),
): number | null {
  return isWorkingNow(s, now) ? s.updated + WORKING_MS : null;
}

/**
 * The next moment `relativeTime(time)` reads otherwise, within its first
 * hour (the texts in hours and days move slowly enough for a minute's
 * tick); null past it.
 */
export function relativeTimeChangesAt(time: number, now = Date.now()): number | null {
  const s = Math.max(0, round((now - time) / 1000));
  // A count of seconds reaches n when the time passed reaches n - 0.5 s.
  const at = (seconds: number) => time + seconds * 1000 - 500;
  if (s < 60) return at(60);
  if (s < 3600) return Math.min(at(60 * round(s / 60) + 30), at(3600));
  return null;
}

/** The next moment `timeLeftText(time)` reads otherwise; null once nothing is left. */
export function timeLeftChangesAt(time: number, now = Date.now()): number | null {
  const m = Math.max(0, round((time - now) / 60_000));
  // m minutes are shown while at least m - 0.5 are left.
  return m > 0 ? time - (m - 0.5) * 60_000 + 1 : null;
}

export function relativeTime(time: number, now = Date.now()): string {
  const s = Math.max(0, round((now - time) / 1000));
  if (s < 60) return texts.time.justNow;
  if (s < 3600) return texts.time.minAgo(round(s / 60));
  if (s < 86400) return texts.time.hAgo(round(s / 3600));
  const d = round(s / 86400);
  return d === 1 ? texts.time.yesterday : texts.time.daysAgo(d);
}

export interface Status {
  text: string;
  tone: Tone;
}

/**
 * The chat stopped at its usage limit and is still waiting for it to reset:
 * its own state says so (a chat that carried on is no longer at its limit)
 * and the reset it was told of, if any, has not come.
 */
export function waitingForReset(s: Pick<SessionSummary, 'limit_hit' | 'resets_at'>, now = Date.now()): boolean {
  return s.limit_hit && !(s.resets_at !== null && s.resets_at !== undefined && s.resets_at <= now);
}

export function sessionStatus(s: SessionSummary, now = Date.now()): Status {
  if (waitingForReset(s, now)) return { text: texts.status.stopped, tone: 'rose' };
  if (memoryAlmostFull(s)) return { text: texts.status.memory, tone: 'amber' };
  if (isWorkingNow(s, now)) return { text: texts.status.working, tone: 'accent' };
  return { text: texts.status.lastActive(relativeTime(s.updated, now)), tone: 'muted' };
}

export function limitWindowLabel(minutes: number): string {
  const h = minutes / 60;
  if (h < 24) return texts.time.hourLimit(round(h));
  const d = round(h / 24);
  return d === 7 ? texts.time.weeklyLimit : texts.time.dayLimit(d);
}

/** Calendar days from the local date of `from` to that of `to` (negative when `to` is earlier). */
function localDaysBetween(from: Date, to: Date): number {
  const day = (d: Date) => Date.UTC(d.getFullYear(), d.getMonth(), d.getDate());
  return Math.round((day(to) - day(from)) / 86_400_000);
}

/**
 * A moment as "5:05 PM" today, "Thu 8:15 AM" within six days of today, and
 * with its date, "Mar 19, 9:00 PM", a week or more away: a weekday names
 * one day of this week only, so the same weekday next week would read as today.
 */
export function resetTimeText(time: number, now = Date.now(), locale?: string): string {
  const at = new Date(time);
  const days = localDaysBetween(new Date(now), at);
  if (Math.abs(days) >= 7) {
    return new Intl.DateTimeFormat(locale, { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' }).format(at);
  }
  const clock = new Intl.DateTimeFormat(locale, { hour: 'numeric', minute: '2-digit' }).format(at);
  if (days === 0) return clock;
  const day = new Intl.DateTimeFormat(locale, { weekday: 'short' }).format(at);
  return `${day} ${clock}`;
}

export function timeLeftText(time: number, now = Date.now()): string {
  const m = Math.max(0, round((time - now) / 60_000));
  if (m < 60) return texts.time.minLeft(m);
  const h = Math.floor(m / 60);
  if (h < 48) return texts.time.hMinLeft(h, m % 60);
  return texts.time.daysLeft(round(h / 24));
}

export function compactCount(n: number): string {
  if (n >= 1_000_000) return `${oneDecimal(n, 1_000_000)}M`;
  if (n >= 1_000) return `${round(n / 1_000)}k`;
  return String(n);
}

export function sizeWord(tokens: number): string {
  if (tokens < 1500) return texts.sizes.short;
  if (tokens < 8000) return texts.sizes.medium;
  if (tokens < 30000) return texts.sizes.long;
  return texts.sizes.veryLong;
}

export function sessionSourceName(s: Pick<SessionSummary, 'source' | 'source_label'>): string {
  if ((s.source === 'custom' || s.source === 'pasted') && s.source_label) return s.source_label;
  return sourceEntry(s.source).name;
}

export function folderName(path: string | null | undefined): string {
  if (!path) return texts.time.noFolder;
  const parts = path.split(/[\\/]/).filter((p) => p !== '');
  return parts.length ? parts[parts.length - 1] : path;
}
