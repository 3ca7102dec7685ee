// How the page turns a failure into words, and which failures it shows.
//
// The rule: a failure the user caused or is waiting on (an action they asked
// for, a chat they opened, a file they picked) is shown as a toast. A failure
// stays quiet only when the page has a sound answer without it and nothing
// the user asked for is lost:
//   - background reads that fall back to an empty or previous answer (the
//     usage limits, the sources, the detected apps, the attention state, the
//     autosave list, the stored documents at start, key flags);
//   - bookkeeping the user did not ask for (activity notes, the delayed save
//     of packs, the settings write the start-up makes on its own);
//   - an optional extra on top of a successful step (a project snapshot next
//     to a chat that was read).
// Each quiet place says which of these it is.

/** The text of a failure: the back end's sentence, or "Error: …" for the page's own errors. */
export function failureText(reason: unknown): string {
  return String(reason);
}

/** The failure's text with a leading "Error: " removed. */
export function plainFailureText(reason: unknown): string {
  const text = String(reason);
  return text.startsWith('Error: ') ? text.slice(7) : text;
}

/** Why a failure may stay quiet, in the words of the rule above. */
export type QuietReason = 'fallback' | 'bookkeeping' | 'optional';

/** A promise's failure, dropped on purpose for one of the rule's reasons. */
export function quietly<T>(work: Promise<T>, _why: QuietReason): Promise<T | undefined> {
  return work.catch(() => undefined);
}
