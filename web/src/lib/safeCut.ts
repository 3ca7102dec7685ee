// Cuts for the texts a brief quotes that never split a secret: a cut that
// would fall inside a secret is moved to the secret's end, so that the
// redaction of the block sees it whole and hides it whole (a piece of a key
// is too short to be known for one). Paths are cut in the middle so that
// their start and their file name stay.

import { cutText as plainCut, headUnits, squashSpace } from './analysis';
import { redactionRules } from './redact';

/** Searched beyond a cut, so that a secret across it is still seen. */
const CONTEXT = 512;
const PATH_HEAD = 80;
const PATH_TAIL = 159;

/** Where a cut at `at` must fall: the end of the secrets that run across it. */
function cutPoint(text: string, at: number): number {
  const window = headUnits(text, at + CONTEXT);
  let end = at;
  for (const rule of redactionRules) {
    for (const m of window.matchAll(rule.pattern)) {
      const from = m.index ?? 0;
      if (from < end && from + m[0].length > end) end = from + m[0].length;
    }
  }
  return end;
}

/** `cutText` that never cuts inside a secret. */
export function cutText(text: string, limit: number): string {
  if (text.length <= limit) return text;
  return plainCut(text, cutPoint(text, limit));
}

/** `squashCut` that never cuts inside a secret. */
export function squashCut(text: string, limit: number): string {
  const prefixLength = limit * 2 + 64 + CONTEXT;
  if (text.length > prefixLength) {
    const head = squashSpace(text.slice(0, prefixLength));
    if (head.length > limit + 1 + CONTEXT) return cutText(head, limit);
  }
  return cutText(squashSpace(text), limit);
}

/** `quoteLines` that never cuts inside a secret. */
export function quoteLines(text: string, limit: number): string {
  return `> ${cutText(text.trim(), limit).replace(/[\r\n]+/g, '\n> ')}`;
}

/** The characters a key or token is written with. */
const tokenChar = /[A-Za-z0-9_.-]/;

/**
 * A path cut in the middle when it is long: its first and last characters
 * stay, and neither cut falls inside a secret. A run of key characters that
 * reaches back past the part searched may be a secret seen only in part, so
 * the end part starts after it.
 */
export function cutPath(path: string): string {
  if (path.length <= PATH_HEAD + PATH_TAIL) return path;
  const head = plainCut(path, cutPoint(path, PATH_HEAD)).replace(/…$/, '');
  const from = Math.max(0, path.length - PATH_TAIL - CONTEXT);
  const window = path.slice(from);
  let start = window.length - PATH_TAIL;
  for (const rule of redactionRules) {
    for (const m of window.matchAll(rule.pattern)) {
      const at = m.index ?? 0;
      if (at < start && at + m[0].length > start) start = at;
    }
  }
  if (from > 0 && tokenChar.test(path[from - 1]) && tokenChar.test(window[0] ?? '')) {
    let run = 0;
    while (run < window.length && tokenChar.test(window[run])) run += 1;
    if (run >= start) start = run;
  }
  return `${head}…${window.slice(start)}`;
}
