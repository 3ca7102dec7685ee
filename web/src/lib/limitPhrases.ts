// What marks a usage or context limit reported in a chat. The phrases are one
// JSON file that the back end's readers and its automatic brief get compiled
// in; a reader's own additions sit in the file beside them, each saying who
// reads it.

import table from './limitPhrases.json';

const escaped = (phrase: string) => phrase.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const either = (phrases: readonly string[], patterns: readonly string[] = []) =>
  new RegExp([...phrases.map(escaped), ...patterns].join('|'), 'iu');

/** A text that names a usage or context limit: one of the shared phrases anywhere in it. */
export const limitRe = either(table.phrases);
/** What the chat import takes for a chat service's limit message: the shared phrases and the services' own wording. */
export const chatLimitRe = either([...table.phrases, ...table.chatImport.phrases], table.chatImport.patterns);
/**
 * A limit notice in the words an assistant's program writes one, from its
 * start: how a notice reads where a reader gives it as the assistant's text,
 * alone or as a line at the end of a reply. An answer that only speaks of a
 * limit is none.
 */
export const noticeFormRe = either([], table.noticeForms.patterns);
/** A line of a limit notice that says when the limit lifts ("resets 3pm"). */
export const resetLineRe = either([], table.lastMessage.patterns);
