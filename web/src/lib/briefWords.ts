// What both brief writers judge a chat by: acknowledgements, slash commands,
// greetings, rule and failure words, limit notices, code shapes and secret
// shapes. The table is one JSON file; the automatic writer of the back end
// gets the same file compiled in, and its judgements follow these step for
// step (a parity test holds the two together).

import type { SessionEvent } from '../api/types';
import table from './briefWords.json';
import { limitRe, noticeFormRe } from './limitPhrases';

type Group = { wholeWords?: Record<string, string[]>; anywhere?: Record<string, string[]> };

const WORD_BEFORE = '(?<![\\p{L}\\p{N}_])';
const WORD_AFTER = '(?![\\p{L}\\p{N}_])';

const alternatives = (list: readonly string[] | undefined) => (list ?? []).join('|');
const allLanguages = (map: Record<string, string[]> | undefined) =>
  Object.values(map ?? {})
    .map((l) => alternatives(l))
    .filter((a) => a !== '')
    .join('|');
const wholeWords = (alt: string) => `${WORD_BEFORE}(?:${alt})${WORD_AFTER}`;

function wordsAndPhrases(group: Group): string {
  const words = allLanguages(group.wholeWords);
  const anywhere = allLanguages(group.anywhere);
  let out = words === '' ? '' : wholeWords(words);
  if (anywhere !== '') out += `${out === '' ? '' : '|'}(?:${anywhere})`;
  return out;
}

const iu = (source: string) => new RegExp(source, 'iu');

/** A phrase list by language ({"en": [...], "fr": [...], "zh": [...]}); "about" is its note. */
export type Languages = Record<string, string[] | string>;
// Chinese and Japanese are written without blanks: their phrases count anywhere.
const WITHOUT_BLANKS = new Set(['zh', 'ja']);
function rowsOf(map: Languages, withoutBlanks: boolean): string[] {
  return Object.entries(map)
    .filter(([language, row]) => language !== 'about' && Array.isArray(row) && WITHOUT_BLANKS.has(language) === withoutBlanks)
    .flatMap(([, row]) => row as string[]);
}

/** Every language's phrases: whole words, and anywhere for the scripts written without blanks. */
export function phrasesSource(map: Languages): string {
  const words = alternatives(rowsOf(map, false));
  const anywhere = alternatives(rowsOf(map, true));
  return [words === '' ? '' : wholeWords(words), anywhere === '' ? '' : `(?:${anywhere})`].filter((p) => p !== '').join('|');
}

/** The same at the start of a text. */
export function openingSource(map: Languages): string {
  return `^(?:${phrasesSource(map)})`;
}

export const briefWords = table;

const acks = new Set(table.acknowledgements);
const slash = new Set(table.slashCommands);
export const stopWords = new Set(table.stopWords);

/** The words of a text for the likeness test: ASCII words lower-cased, a plural's "s" dropped, stop words left out. */
export function wordSet(text: string): Set<string> {
  const out = new Set<string>();
  for (let piece of text.toLowerCase().split(/[^a-z0-9]+/)) {
    if (piece.length > 3 && piece.endsWith('s')) piece = piece.slice(0, -1);
    if (piece.length > 1 && !/^\d+$/.test(piece) && !stopWords.has(piece)) out.add(piece);
  }
  return out;
}

export function isSimilar(a: string, b: string): boolean {
  const A = wordSet(a);
  const B = wordSet(b);
  const m = Math.min(A.size, B.size);
  if (m === 0) return false;
  let shared = 0;
  for (const w of A) if (B.has(w)) shared += 1;
  return shared / m >= 0.6 && (shared >= 2 || m === 1);
}

const greetingRe = iu(`^(?:${alternatives(table.greetings)})${WORD_AFTER}[\\s!,.:;\\u2014\\-\\u3001\\uff0c\\u3002\\uff01]*`);
const announcementRe = iu(openingSource(table.announcements));
const folderRe = iu(wholeWords(alternatives(table.smallTalk.folder)));
const lookingRe = iu(wholeWords(alternatives(table.smallTalk.looking)));
const actingRe = iu(wholeWords(alternatives(table.smallTalk.acting)));
export const ruleRe = iu(wordsAndPhrases(table.rules as Group));
const failureRe = iu(wordsAndPhrases(table.failures as Group));
const fixRe = iu(wholeWords(alternatives(table.fixReports)));
const answerRe = iu(alternatives(table.answerNotices));
const pasteRe = iu(wholeWords(alternatives(table.pasteLeadIns)));
const codeRe = new RegExp(alternatives(table.codeShapes), 'u');
export const doneLineRe = iu(table.doneLine);
const emphasisRe = new RegExp(table.emphasis, 'gu');
const listMarkerRe = new RegExp(table.listMarker, 'u');
const envReferenceRe = new RegExp(alternatives(table.envReferences), 'u');

/** A run of white space made one blank, the text trimmed. */
export function squashSpace(text: string): string {
  const t = text.trim();
  return /\s\s|[^\S ]/.test(t) ? t.replace(/\s+/g, ' ') : t;
}

const straightApostrophes = (text: string) => text.replace(/\u2019/g, "'");

function isWide(c: number): boolean {
  return (
    (c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0x303e) || (c >= 0x3041 && c <= 0x33ff) ||
    (c >= 0x3400 && c <= 0x4dbf) || (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xa000 && c <= 0xa4cf) ||
    (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xf900 && c <= 0xfaff) || (c >= 0xfe30 && c <= 0xfe4f) ||
    (c >= 0xff00 && c <= 0xff60) || (c >= 0xffe0 && c <= 0xffe6) || (c >= 0x20000 && c <= 0x3fffd)
  );
}

/** The width of a text in columns: East Asian wide characters count two. */
export function textWidth(text: string): number {
  let w = 0;
  for (const ch of text) w += isWide(ch.codePointAt(0)!) ? 2 : 1;
  return w;
}

const codePoints = (text: string) => [...text].length;
const hasWide = (text: string) => [...text].some((ch) => isWide(ch.codePointAt(0)!));

/** The text trimmed, without the marks that end an acknowledgement, lower-cased. */
function ackForm(text: string): string {
  return text.trim().replace(/[\s.!\u3002\uff01]+$/u, '').toLowerCase();
}

/** A turn that only acknowledges ("ok", "Thanks!", "好的"). */
export function isAcknowledgement(text: string): boolean {
  const form = ackForm(text);
  return codePoints(form) < 3 || acks.has(form);
}

/** A slash command typed into the assistant ("/clear", "/model opus"). */
export function isSlashCommand(text: string): boolean {
  const m = /^\/([A-Za-z0-9_-]+)(?=(\s|$))/u.exec(text.trim());
  if (!m) return false;
  if (m[0].length === text.trim().length) return true;
  return slash.has(m[1].toLowerCase());
}

/** An opening greeting, or a question about what the folder holds. */
export function isSmallTalk(text: string): boolean {
  const t = text.trim().replace(greetingRe, '').trim();
  if (t === '') return true;
  if (codePoints(t) > 120) return false;
  return folderRe.test(t) && lookingRe.test(t) && !actingRe.test(t);
}

/** A request that can stand as the goal: no small talk, no lone word, no sum. */
export function isSubstantial(text: string): boolean {
  if (isSmallTalk(text)) return false;
  const t = squashSpace(text);
  if (/^[0-9 +\-*/=().,^%x?]*$/.test(t)) return false;
  if (hasWide(t)) return codePoints(t) >= 4;
  return t.includes(' ');
}

/** A usage or context limit reported as a message (under 300 units). */
export const isLimitNotice = (text: string) => text.length < 300 && limitRe.test(text);
/** A text that names a usage or context limit, whatever its length. */
export const hasLimitPhrase = (text: string) => limitRe.test(text);
/**
 * A text that is a limit notice in the words an assistant's program writes
 * one, from its start ("You've hit your limit · resets 3pm", "Claude AI usage
 * limit reached|…"): how a notice reads where a reader gives it as the
 * assistant's text, alone or as a line at the end of a reply.
 */
export const isNoticeText = (text: string) => isLimitNotice(text) && noticeFormRe.test(text.trim());
/**
 * Whether the event is a limit notice: the program's own (an error, or a
 * message the program wrote itself) that names a limit, as the chat list
 * reads one, or an assistant message that is a notice in those words.
 */
export function isNoticeEvent(e: Pick<SessionEvent, 'kind' | 'text' | 'from_program'>): boolean {
  const text = e.text ?? '';
  if (e.kind === 'error' || e.from_program === true) return isLimitNotice(text);
  return e.kind === 'assistant' && isNoticeText(text);
}
const limitApproachRe = iu(wholeWords(alternatives(table.limitApproach)));
/** A message that speaks of a limit still ahead ("I am approaching my usage limit"), not of one reached. */
export const speaksOfApproachingLimit = (text: string) => limitApproachRe.test(straightApostrophes(text));
/** An assistant message that reports a fault fixed. */
export const reportsFix = (text: string) => fixRe.test(text);
/** A commit or "no changes are needed": the request settled without a reply. */
export const isAnswerNotice = (text: string) => answerRe.test(text.trim());
/** A short reply that only announces work ("Working on it.", "Let me look."): no answer yet. */
export const isAnnouncement = (text: string) => {
  const t = text.trim();
  return codePoints(t) < 200 && announcementRe.test(straightApostrophes(t));
};
/** The user's turn says the work does not work. */
export const isRefutation = (text: string) => failureRe.test(straightApostrophes(text));

/** Whether the source's sessions record every tool call's result, so that a call with no result after it has not finished. */
export const recordsResults = (source: string | null | undefined) => table.resultSources.ids.includes(source ?? '');

/** A temporary or notes file of the assistant, never a project file. */
export function isScratchPath(path: string): boolean {
  const p = path.replace(/\\/g, '/').toLowerCase();
  return table.scratchPaths.some((s) => p.includes(s));
}

const isFence = (line: string) => /^\s*(?:```|~~~)/.test(line);

function isPasteLeadIn(line: string): boolean {
  const t = squashSpace(line.replace(emphasisRe, ''));
  return t.endsWith(':') && pasteRe.test(t);
}

/**
 * The lines of a user's text that the user wrote: no code fence, no quoted
 * line, and no text pasted after a lead-in ("The reviewer's report:"), except
 * a short last paragraph that follows the pasted ones.
 */
function ownLines(text: string): string[] {
  const out: string[] = [];
  const lines = text.split('\n').map((l) => (l.endsWith('\r') ? l.slice(0, -1) : l));
  let inFence = false;
  let pastedFrom = lines.length;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (isFence(line)) {
      inFence = !inFence;
      out.push('');
      continue;
    }
    if (inFence || line.trim().startsWith('>')) {
      out.push('');
      continue;
    }
    if (isPasteLeadIn(line)) {
      pastedFrom = i + 1;
      break;
    }
    out.push(line);
  }
  if (pastedFrom >= lines.length) return out;
  const paragraphs: [number, number][] = [];
  for (let i = pastedFrom; i < lines.length; i++) {
    if (lines[i].trim() === '') continue;
    let end = i;
    while (end < lines.length && lines[end].trim() !== '') end++;
    paragraphs.push([i, end]);
    i = end;
  }
  if (paragraphs.length >= 2) {
    const [from, to] = paragraphs[paragraphs.length - 1];
    let chars = 0;
    for (let i = from; i < to; i++) chars += codePoints(lines[i]);
    if (chars <= 300) out.push('', ...lines.slice(from, to));
  }
  return out;
}

function endsWithAbbreviation(piece: string): boolean {
  const lower = piece.replace(/[A-Z]/g, (c) => c.toLowerCase());
  return table.abbreviations.some((abbr) => {
    if (!lower.endsWith(abbr)) return false;
    const before = [...lower.slice(0, lower.length - abbr.length)].pop();
    return before === undefined || !/[a-z0-9\u0080-\u{10ffff}]/u.test(before);
  });
}

/** The sentences of one line: after ".", "!" or "?" before white space or the end (not after an abbreviation), and after "。", "！" or "？". */
function lineSentences(line: string): string[] {
  const out: string[] = [];
  let start = 0;
  let i = 0;
  while (i < line.length) {
    const ch = String.fromCodePoint(line.codePointAt(i)!);
    i += ch.length;
    let cut = ch === '\u3002' || ch === '\uff01' || ch === '\uff1f';
    if (ch === '.' || ch === '!' || ch === '?') {
      cut = i === line.length || /\s/u.test(String.fromCodePoint(line.codePointAt(i)!));
      if (cut && ch === '.' && endsWithAbbreviation(line.slice(start, i))) cut = false;
    }
    if (!cut) continue;
    out.push(line.slice(start, i).trim());
    start = i;
  }
  if (start < line.length) out.push(line.slice(start).trim());
  return out;
}

const plainSentence = (s: string) => squashSpace(s.replace(listMarkerRe, '').replace(emphasisRe, ''));

function withoutFinalMark(s: string): string {
  for (const mark of ['.', '!', '\u3002', '\uff01']) if (s.endsWith(mark)) return s.slice(0, -mark.length);
  return s;
}

const conditionRe = iu(wholeWords(alternatives(table.ruleConditions)));
const questionRe = iu(
  `^${wholeWords(alternatives(table.questionOpenings.wholeWords))}|(?:${alternatives(table.questionOpenings.anywhere)})|(?:${alternatives(table.questionOpenings.endings)})[\\s\u3002.!]*$`,
);
const notRuleRe = iu(wholeWords(alternatives(table.notRules)));
const pastedLabelRe = new RegExp(table.pastedLabels, 'u');
const provisionalRe = iu(wholeWords(alternatives(table.provisionalRules)));
const goAheadRe = iu(wholeWords(alternatives(table.goAheadRequests)));
const folderPlaceRes = (table.folderPlaces as string[]).map((source) => new RegExp(source, 'giu'));

/** The folders a text names ("tools/", "the scripts folder"), each as "name/", lower-cased. */
export function foldersNamed(text: string): Set<string> {
  const out = new Set<string>();
  for (const re of folderPlaceRes) {
    for (const m of text.matchAll(re)) {
      let f = m[1].replace(/^\.\//, '').replace(/[A-Z]/g, (c) => c.toLowerCase());
      if (!f.endsWith('/')) f += '/';
      out.add(f);
    }
  }
  return out;
}

/** A rule that names where things go, and a later request that names only other folders: the request moved them. */
function folderRuleChanged(rule: string, last: string): boolean {
  const ruled = foldersNamed(rule);
  if (ruled.size === 0) return false;
  const asked = foldersNamed(last);
  return asked.size > 0 && [...asked].every((f) => !ruled.has(f));
}

/** A question, also one written without a question mark ("是不是应该换一个模型", "should we use redis"). */
export const isQuestion = (sentence: string) => questionRe.test(straightApostrophes(sentence.trim()));

/**
 * A text the user pasted as material rather than wrote as instructions: two
 * lines or more that open with a label ("Target Outcome:", "Verify:"), as a
 * plan, a report or a log has. Its listed and labelled lines are no rules.
 */
function pastedLines(text: string): Set<string> {
  const lines = text.split('\n').map((l) => (l.endsWith('\r') ? l.slice(0, -1) : l));
  const labelled = lines.filter((l) => pastedLabelRe.test(l)).length;
  const out = new Set<string>();
  if (labelled < 2) return out;
  for (const l of lines) if (pastedLabelRe.test(l) || /^\s*(?:[-*\u2022]|[0-9]+[.)])\s+/u.test(l)) out.add(l);
  return out;
}

const assistantVoiceRe = iu(openingSource(table.assistantVoice));

/** A text in the assistant's voice that the user pasted ("Okay, I will modify …"): no request, no rules. */
export const isAssistantVoice = (text: string) => assistantVoiceRe.test(straightApostrophes(text.trim()));

/** The clauses of a sentence too long to be one rule: at ",", ";" and dashes. */
const clausesOf = (s: string) => s.split(/[,;]\s+|\s+[\u2014\u2013-]\s+/u).map((c) => c.trim()).filter((c) => c !== '');

/** A sentence that says how to work: a rule word, or a condition set on the assistant ("ask me again before declaring victory"). */
function saysHowToWork(s: string): boolean {
  const t = straightApostrophes(s);
  if (isQuestion(t) || notRuleRe.test(t)) return false;
  return ruleRe.test(t) || conditionRe.test(t);
}

/**
 * The rule sentences of the user's texts, in order, repeats left out. A rule
 * that holds back only for the time being ("Don't write any code yet") no
 * longer binds once a later request asks for the work ("Implement dataset.py").
 */
export function extractRuleSentences(texts: readonly string[]): string[] {
  const found: { rule: string; at: number }[] = [];
  texts.forEach((text, at) => {
    for (const rule of extractOwnRuleSentences(text)) found.push({ rule, at });
  });
  const kept: string[] = [];
  const seen = new Set<string>();
  for (const { rule, at } of found) {
    if (provisionalRe.test(straightApostrophes(rule)) && texts.slice(at + 1).some((t) => goAheadRe.test(straightApostrophes(t)))) {
      continue;
    }
    // A folder rule the last request changes ("Keep the scripts in tools/",
    // then "put the new script in scripts/") gives way to the request.
    if (at < texts.length - 1 && folderRuleChanged(rule, texts[texts.length - 1])) continue;
    const key = [...rule].slice(0, 80).join('').replace(/[A-Z]/g, (c) => c.toLowerCase());
    if (seen.has(key)) continue;
    seen.add(key);
    kept.push(rule);
  }
  return kept;
}

/** The rule sentences of one text, in order. */
function extractOwnRuleSentences(text: string): string[] {
  const kept: string[] = [];
  if (isAssistantVoice(text)) return kept;
  const pasted = pastedLines(text);
  {
    for (const line of ownLines(text).filter((l) => !pasted.has(l))) {
      // A sentence too long for a rule may still hold a condition in one of its clauses.
      const pieces = lineSentences(line).flatMap((raw) => {
        const whole = plainSentence(raw);
        return textWidth(whole) > 260 ? clausesOf(whole) : [whole];
      });
      for (const s of pieces) {
        // A lead-in introduces a list; a question asks; neither is a rule.
        if (s.endsWith(':') || s.endsWith('?') || s.endsWith('\uff1f')) continue;
        // Twelve columns at least; a sentence in a script written without
        // blanks says as much in four characters ("只用标准库").
        const width = textWidth(s);
        if (width > 260 || (hasWide(s) ? codePoints(s) < 4 : width < 12)) continue;
        if (codeRe.test(s)) continue;
        if (!saysHowToWork(s)) continue;
        // A complaint that something still fails is no instruction.
        if (isRefutation(s)) continue;
        kept.push(withoutFinalMark(s));
      }
    }
  }
  return kept;
}

/** Whether a match's value only names an environment variable. */
export const isEnvReference = (value: string) => envReferenceRe.test(value);

export interface SecretShape {
  label: string;
  pattern: RegExp;
  template?: string;
  keepsEnvReference?: boolean;
}

/** The words that name a secret's key in the assigned-secret shape (the table's "text" and "shape" rows). */
export const secretKeyWords: readonly string[] = [...table.secretKeyWords.text, ...table.secretKeyWords.shape];
const escapeRe = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const withKeyWords = (pattern: string) => pattern.replace('{secretKeyWords}', secretKeyWords.map(escapeRe).join('|'));

export const secretShapes: readonly SecretShape[] = table.secretShapes.map((s) => ({
  label: s.label,
  pattern: new RegExp(withKeyWords(s.pattern), (s as { caseless?: boolean }).caseless ? 'gi' : 'g'),
  template: (s as { template?: string }).template,
  keepsEnvReference: (s as { keepsEnvReference?: boolean }).keepsEnvReference,
}));
