// Whether a chat stopped at its usage limit, and its limit notice as a person
// reads it. The automatic brief of the back end decides both alike.

import type { SessionEvent, SessionSummary } from '../api/types';
import { hasLimitPhrase, speaksOfApproachingLimit } from './briefWords';

/** The local time of day as "3:39 PM". */
export function clock12h(ms: number): string {
  const d = new Date(ms);
  const h = d.getHours();
  return `${h % 12 === 0 ? 12 : h % 12}:${String(d.getMinutes()).padStart(2, '0')} ${h < 12 ? 'AM' : 'PM'}`;
}

/**
 * The limit notice as a person reads it: a notice stamped with the machine's
 * reset time ("Claude AI usage limit reached|1797349150") loses the stamp and
 * the assistant's name in front and says when the limit lifts ("usage limit
 * reached; back at 3:39 PM"). A plain notice that only says the limit was
 * reached gives none; any other notice is kept as written.
 */
export function readableLimitNote(s: Pick<SessionSummary, 'limit_note' | 'resets_at'>): string | null {
  let note = (s.limit_note ?? '').trim();
  let stamped = false;
  const bar = note.lastIndexOf('|');
  if (bar >= 0 && /^\s*\d+\s*$/.test(note.slice(bar + 1))) {
    note = note.slice(0, bar).trim();
    stamped = true;
  }
  if (stamped) {
    note = note.replace(/^claude (?:ai )?/i, '').replace(/\.+$/, '').trim();
    if (s.resets_at != null) return `${note}; back at ${clock12h(s.resets_at)}`;
  }
  if (note === '' || /^(?:claude (?:ai )?)?usage limit reached\.?$/i.test(note)) return null;
  return note;
}

/**
 * Whether the chat's own limit state says it stopped at its usage limit: the
 * flag set (the back end sets it from the program's own notices only), unless
 * the notice it quotes speaks of a limit still ahead: the newest of the last
 * six events that names a limit is then a message whose text the note is and
 * that says the limit is near, not reached. The automatic brief decides alike.
 */
export function stoppedAtLimit(s: Pick<SessionSummary, 'limit_hit' | 'limit_note'>, events: readonly SessionEvent[]): boolean {
  if (!s.limit_hit) return false;
  if (s.limit_note == null) return true;
  for (let k = 0; k < 6 && k < events.length; k++) {
    const e = events[events.length - 1 - k];
    if (e.kind !== 'note' && e.kind !== 'result' && e.kind !== 'assistant' && e.kind !== 'error') continue;
    if (!hasLimitPhrase(e.text ?? '')) continue;
    if (e.kind !== 'assistant') return true;
    const note = s.limit_note.trim().replace(/…$/, '');
    return !((e.text ?? '').trim().startsWith(note) && speaksOfApproachingLimit(e.text ?? ''));
  }
  return true;
}
