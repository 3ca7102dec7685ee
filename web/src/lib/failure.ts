// How the page turns a failure into words, and which failures it shows.
//
// The rule: a failure of something the user asked for and is waiting on (an
// action, a chat they opened, a file they read) is reported once, as an
// error toast, through the store's `reportFailure`. A failure stays quiet
// only for one of these reasons, which each quiet place names through
// `quietly`:
//   - 'fallback': a read that has a sound stand-in answer, shown as such (the
//     usage limits, sources, detected apps, attention state and autosave list
//     read as none; the stored documents at start read as never written; a
//     key flag reads as unset and its provider says the keyring did not
//     answer; a dialog that could not open as nothing
//     chosen; a settings field keeps what it showed);
//   - 'bookkeeping': a write the user did not ask for (activity notes, the
//     delayed save of packs and pasted chats, the settings write start-up
//     makes on its own);
//   - 'optional': an extra next to a step that succeeded (the project
//     snapshot of a chat that was read);
//   - 'visible': the failure shows itself (a panel that did not hide is still
//     in view, a program that did not quit is still running).

import { texts } from '../texts';

/** The text of a failure: the back end's sentence, or "Error: …" for the page's own errors. */
export function failureText(reason: unknown): string {
  return String(reason);
}

/** The back end's own sentences about a folder it was asked to show. */
const folderSentences = ['That folder no longer exists.', 'The folder’s path cannot be used.', "The folder's path cannot be used."];

/**
 * The wording of a folder that could not be shown: the back end's own
 * sentences stand; any other refusal comes from the desktop, which has no
 * file manager to take the folder, and the user is told where it is.
 */
export function folderNotShown(path: string): FailureWording {
  return { say: (text) => (folderSentences.includes(text) ? text : texts.folders.noFileManager(path)) };
}

/**
 * The failure's text with a leading "Error: " removed, and a program's name
 * that the back end's sentence opens with in backquotes ("`codex` is not
 * installed …") shown as the name alone: the page draws no code marks.
 */
export function plainFailureText(reason: unknown): string {
  const text = String(reason);
  return (text.startsWith('Error: ') ? text.slice(7) : text).replace(/^`([^`\s]+)`/, '$1');
}

/** Why a failure may stay quiet, in the words of the rule above. */
export type QuietReason = 'fallback' | 'bookkeeping' | 'optional' | 'visible';

/** How a reported failure is worded. */
export interface FailureWording {
  /** Puts the failure's text into a sentence of its own. */
  say?: (text: string) => string;
  /** Keeps a leading "Error: " of the page's own errors. */
  raw?: boolean;
}

/** The toast text of a reported failure. */
export function failureMessage(reason: unknown, wording: FailureWording = {}): string {
  const text = wording.raw ? failureText(reason) : plainFailureText(reason);
  return wording.say ? wording.say(text) : text;
}

/** A promise's failure, dropped on purpose for one of the rule's reasons. */
export function quietly<T>(work: Promise<T>, _why: QuietReason): Promise<T | undefined> {
  return work.catch(() => undefined);
}
