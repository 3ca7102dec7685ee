// Which warnings a fresh list of chats or usage limits raises: a chat at work
// that waits at its limit or filled its context past the user's threshold,
// and a usage window used past that threshold. Each warning has a key; a key that
// was raised once is never raised again.

import type { SessionSummary, UsageLimit } from '../api/types';
import { texts } from '../texts';
import { isRecentChat, limitWindowLabel, resetTimeText, wholeWordTitle } from './format';
import { waitingForReset } from './home';

export interface Alert {
  key: string;
  text: string;
  /** The chat a warning is about, when it is about one. */
  sessionId?: string;
}

/** What the alerts depend on besides the list itself. */
export interface AlertContext {
  /** No warnings before the first run's setup is finished. */
  onboarded: boolean;
  /** The percentage at which a context or a usage window warns. */
  thresholdPct: number;
  /** The keys already raised. */
  alerted: Readonly<Record<string, boolean>>;
  now: number;
  /** Locale of the reset times; the system's when absent. */
  locale?: string;
}

/** The warnings for chats at work near or at their limit, once per chat and kind. */
export function chatAlerts(sessions: readonly SessionSummary[], ctx: AlertContext): Alert[] {
  if (!ctx.onboarded) return [];
  const raised = new Set<string>();
  const out: Alert[] = [];
  for (const s of sessions) {
    if (!isRecentChat(s, ctx.now)) continue;
    const pct = s.context_window ? (s.context_tokens / s.context_window) * 100 : 0;
    // A limit that has reset is over: no warning of it comes any more.
    const atLimit = waitingForReset(s, ctx.now);
    const key = `${s.id}:${atLimit ? 'limit' : 'ctx'}`;
    if (!(atLimit || pct >= ctx.thresholdPct) || ctx.alerted[key] || raised.has(key)) continue;
    raised.add(key);
    out.push({
      key,
      text: atLimit ? texts.alerts.chatLimit(wholeWordTitle(s.title)) : texts.alerts.chatMemory(wholeWordTitle(s.title), Math.round(pct)),
      sessionId: s.id,
    });
  }
  return out;
}

/** The warnings for usage windows in use past the threshold, once per window. */
export function limitAlerts(limits: readonly UsageLimit[], ctx: AlertContext): Alert[] {
  if (!ctx.onboarded) return [];
  const raised = new Set<string>();
  const out: Alert[] = [];
  for (const l of limits) {
    const key = `limit:${l.tool}:${l.window_start ?? l.resets_at}`;
    const used = l.used_pct ?? 0;
    if (!l.active || l.limited || used < ctx.thresholdPct || ctx.alerted[key] || raised.has(key)) continue;
    raised.add(key);
    out.push({
      key,
      text: texts.alerts.usage(
        texts.limitToolName(l.tool),
        limitWindowLabel(l.window_min),
        l.exact,
        used,
        l.resets_at !== null && l.resets_at !== undefined ? resetTimeText(l.resets_at, ctx.now, ctx.locale) : null,
      ),
    });
  }
  return out;
}
