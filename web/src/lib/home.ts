// What the Home page shows, worked out from the app store's state.

import type { SessionSummary, UsageLimit } from '../api/types';
import { texts } from '../texts';
import {
  isWorkingNow,
  memoryAlmostFull,
  relativeTimeChangesAt,
  sessionStatus,
  timeLeftChangesAt,
  waitingForReset,
  workingEndsAt,
  type Tone,
} from './format';
import { sourceEntry, type Pack } from './pack';
import { findTarget } from './targets';

export { waitingForReset };

const EIGHT_HOURS = 28_800_000;
const SIX_HOURS = 21_600_000;

/** Listed sessions and pasted chats together, newest first (stable for equal times). */
export function homeChats(sessions: SessionSummary[], pasted: { summary: SessionSummary }[]): SessionSummary[] {
  return [...sessions, ...pasted.map((p) => p.summary)].sort((a, b) => b.updated - a.updated);
}

/** The chat that most needs attention: one waiting for its limit to reset holds the card until it has. */
export function mainChat(chats: SessionSummary[], now = Date.now()): SessionSummary | null {
  const recent = chats.filter((s) => now - s.updated < EIGHT_HOURS);
  return (
    recent.find((s) => waitingForReset(s, now)) ??
    recent.find((s) => memoryAlmostFull(s)) ??
    chats[0] ??
    null
  );
}

/**
 * A chat whose usage limit reset within the last six hours. The chat on
 * Home's card may be it: that card stopped saying it waits once the reset
 * came, and this is the reminder it promised.
 */
export function readyAgainChat(
  chats: SessionSummary[],
  dismissed: Record<string, boolean>,
  resetReminder: boolean,
  now = Date.now(),
): SessionSummary | null {
  if (!resetReminder) return null;
  return (
    chats.find(
      (s) =>
        s.limit_hit &&
        s.resets_at !== null &&
        s.resets_at !== undefined &&
        s.resets_at <= now &&
        now - s.resets_at < SIX_HOURS &&
        !dismissed[s.id],
    ) ?? null
  );
}

/**
 * The rows under the card: every chat but the card's; filtered by one AI,
 * every chat of that AI, the card's included, since its chip stands for them all.
 */
export function recentChats(chats: SessionSummary[], main: SessionSummary | null, filter: string): SessionSummary[] {
  if (filter !== 'all') return chats.filter((s) => s.source === filter);
  return chats.filter((s) => s.id !== main?.id);
}

/** Source ids present among the chats, in order of first appearance. */
export function chatSources(chats: SessionSummary[]): string[] {
  return [...new Set(chats.map((s) => s.source))];
}

/** Catalogue names of the assistants behind the listed sessions, in order of first appearance. */
export function followedNames(sessions: SessionSummary[]): string[] {
  return [...new Set(sessions.map((s) => sourceEntry(s.source).name))];
}

export function greeting(hour: number): string {
  if (hour < 5) return texts.home.greetingLateNight;
  if (hour < 12) return texts.home.greetingMorning;
  if (hour < 18) return texts.home.greetingAfternoon;
  return texts.home.greetingEvening;
}

export function followingLine(sessions: SessionSummary[]): string {
  const names = followedNames(sessions);
  return names.length ? texts.home.following(names.length, names) : texts.home.noticesAutomatically;
}

export type RowTag = { text: string; tone: 'rose' | 'mint' | 'green' | 'amber' } | null;

/** A hand-off given to another AI; a copy, the saved files or a blog draft went to none. */
export function handedToAnAi(entry: Pack['zeltos'][number]): boolean {
  return findTarget(entry.target)?.kind !== 'export';
}

export function rowTag(s: SessionSummary, packs: Pack[], now = Date.now()): RowTag {
  if (waitingForReset(s, now)) return { text: texts.home.tagStopped, tone: 'rose' };
  if (packs.some((p) => p.sessionId === s.id && p.zeltos.some(handedToAnAi))) return { text: texts.home.tagHandedOff, tone: 'mint' };
  const tone = sessionStatus(s, now).tone;
  if (tone === 'accent') return { text: texts.home.tagLive, tone: 'green' };
  if (tone === 'amber') return { text: texts.home.tagAlmostFull, tone: 'amber' };
  return null;
}

export type CardTone = 'rose' | 'amber' | 'accent' | 'calm';

/** The chat's status tone, with an idle chat drawn calm. */
export function cardTone(s: SessionSummary, now = Date.now()): CardTone {
  const tone = sessionStatus(s, now).tone;
  return tone === 'muted' ? 'calm' : tone;
}

/** A limit's percentage: 100 when the limit was hit, else the reported one (maybe none). */
export function limitPct(l: UsageLimit): number | null {
  return l.limited ? 100 : (l.used_pct ?? null);
}

export function limitTone(l: UsageLimit, contextPct: number): Tone {
  const pct = limitPct(l) ?? 0;
  if (l.limited || pct >= 90) return 'rose';
  if (pct >= contextPct) return 'amber';
  return 'accent';
}

/** A chat that stopped at its limit within the given time and still waits for its reset. */
export function stoppedWithin(sessions: SessionSummary[], ms: number, now = Date.now()): boolean {
  return sessions.some((s) => waitingForReset(s, now) && now - s.updated < ms);
}

/**
 * The next moment a limit shown resets, after now: a stopped chat's own
 * reset time, or the end of a usage tile's window. What the page shows
 * changes then without any file changing; null when nothing waits.
 */
export function nextResetAt(
  sessions: readonly SessionSummary[],
  limits: readonly UsageLimit[],
  now = Date.now(),
): number | null {
  let next: number | null = null;
  const consider = (at: number | null | undefined) => {
    if (at !== null && at !== undefined && at > now && (next === null || at < next)) next = at;
  };
  for (const s of sessions) if (s.limit_hit) consider(s.resets_at);
  for (const l of limits) {
    if (l.active) consider(l.resets_at);
    consider(l.weekly_resets_at);
  }
  return next;
}

export function workingCount(sessions: SessionSummary[], now = Date.now()): number {
  return sessions.filter((s) => isWorkingNow(s, now)).length;
}

/** The tool of a chat that stopped at its usage limit and is still waiting for it to reset, else null. */
export function stoppedTool(s: SessionSummary | null | undefined, now = Date.now()): string | null {
  return s && waitingForReset(s, now) ? s.source : null;
}

export interface ResetTime {
  at: number;
  /** Said by the assistant itself in its limit notice, rather than estimated from the usage window. */
  fromNotice: boolean;
  /** The window that notice names, in minutes; null when it names none (or there is no notice). */
  windowMin: number | null;
}

/** A week, in minutes. */
const WEEK_MIN = 10_080;

/**
 * The usage window a limit notice names, in minutes: a week for Claude Code's
 * weekly notices ("You've hit your weekly limit · …", "Weekly limit reached
 * · …"); null for one that names no window ("You've hit your limit · …") or
 * its session ("You've hit your session limit · …"), which is the 5-hour one.
 */
export function noticeWindowMin(note: string | null | undefined): number | null {
  return note && /\bweekly limit\b/i.test(note) ? WEEK_MIN : null;
}

/**
 * One reset time for a tool's usage limit, so that the chat's card and the
 * tool's tile agree: the assistant's own notice in the newest chat of that
 * tool that stopped at its limit wins; else the usage window's estimate.
 */
export function toolReset(
  tool: string,
  sessions: SessionSummary[],
  limits: UsageLimit[],
  now = Date.now(),
): ResetTime | null {
  const noticed = sessions
    .filter((s) => s.source === tool && s.limit_hit && s.resets_at !== null && s.resets_at > now)
    .sort((a, b) => b.updated - a.updated)[0];
  if (noticed) return { at: noticed.resets_at as number, fromNotice: true, windowMin: noticeWindowMin(noticed.limit_note) };
  const row = limits.find((l) => l.tool === tool && l.active && l.limited && l.resets_at !== null && l.resets_at > now);
  return row ? { at: row.resets_at as number, fromNotice: false, windowMin: null } : null;
}

/**
 * The window that keeps a tool stopped when it is not the one a usage tile
 * shows, and when that window is back; null when the tile's window is the
 * one. Codex reports its weekly window beside the 5-hour one: at 100 % it
 * stops Codex, whatever the 5-hour figure, until the stop's reset (the later
 * of the windows used up), else the weekly window's. Claude Code's estimate
 * knows only the 5-hour window: the window a stop's notice names takes it
 * while the chat waits for it, unless the estimated window ran on after the
 * stop (one running now that did not hit).
 */
function stoppingWindow(l: UsageLimit, stop: ResetTime | null): { windowMin: number; at: number | null } | null {
  if (l.exact) {
    const weeklyUsedUp = l.weekly_pct !== null && l.weekly_pct >= 100 && l.window_min !== WEEK_MIN;
    return weeklyUsedUp ? { windowMin: WEEK_MIN, at: stop?.at ?? l.weekly_resets_at ?? null } : null;
  }
  const named = stop?.windowMin ?? null;
  return stop && named !== null && named !== l.window_min && (l.limited || !l.active) ? { windowMin: named, at: stop.at } : null;
}

/**
 * A usage tile as Home shows it, and the reset it says the tool is back at.
 * A tile whose window did not stop the tool gives way to the window that
 * did (`stoppingWindow`): the tile is that window's, used up until its
 * reset, with no side note of the weekly figure, since it is that figure.
 */
export function shownLimit(
  l: UsageLimit,
  sessions: SessionSummary[],
  limits: UsageLimit[],
  now = Date.now(),
): { limit: UsageLimit; reset: ResetTime | null } {
  const stop = toolReset(l.tool, sessions, limits, now);
  const stopping = stoppingWindow(l, stop);
  if (stopping) {
    return {
      limit: {
        ...l, window_min: stopping.windowMin, active: true, limited: true, window_start: null,
        resets_at: stopping.at, used_pct: 100, weekly_pct: null,
      },
      reset: stop,
    };
  }
  return { limit: l, reset: l.limited ? stop : null };
}

/** The earliest of the given moments that lies after now, else null. */
function earliestAfter(now: number, moments: Iterable<number | null>): number | null {
  let next: number | null = null;
  for (const at of moments) if (at !== null && at > now && (next === null || at < next)) next = at;
  return next;
}

/**
 * The next moment the top bar reads otherwise with no file changing: a chat
 * stops working 3 minutes after its last change, and a stop counts for six
 * hours.
 */
export function nextTopBarChange(sessions: readonly SessionSummary[], stoppedFor: number, now = Date.now()): number | null {
  function* moments() {
    for (const s of sessions) {
      yield workingEndsAt(s, now);
      if (waitingForReset(s, now)) yield s.updated + stoppedFor;
    }
  }
  return earliestAfter(now, moments());
}

/**
 * The next moment Home reads otherwise with no file changing: a chat stops
 * working, a time shown as "… ago" or "… left" moves on. The reset times
 * themselves are the chats slice's (`nextResetAt`), which reads the list
 * again then.
 */
export function nextHomeChange(
  chats: readonly SessionSummary[],
  limits: readonly UsageLimit[],
  savedTimes: readonly number[],
  now = Date.now(),
): number | null {
  function* moments() {
    for (const s of chats) {
      yield workingEndsAt(s, now);
      yield relativeTimeChangesAt(s.updated, now);
    }
    for (const ts of savedTimes) yield relativeTimeChangesAt(ts, now);
    for (const l of limits) if (l.active && l.resets_at !== null) yield timeLeftChangesAt(l.resets_at, now);
  }
  return earliestAfter(now, moments());
}
