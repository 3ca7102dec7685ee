// Whether the user's last request was answered, judged only on what the
// session shows, and the work a stopped session leaves open: requests never
// answered, jobs left running, sub-tasks that never reported back. Also what
// no request is (a greeting, a ping, a keyboard test) and which "done" lines
// are finished work rather than a sign-off, code or a bare claim. The
// automatic writer of the back end follows these steps one for one
// (src/checkpoint/brief_answer.cpp); the parity test holds the two together.

import type { SessionEvent } from '../api/types';
import table from './briefWords.json';
import {
  doneLineRe,
  hasLimitPhrase,
  isAnnouncement,
  isAnswerNotice,
  isLimitNotice,
  isNoticeEvent,
  isNoticeText,
  isSimilar,
  phrasesSource,
  squashSpace,
} from './briefWords';
import { isEditTool } from './pack';

const WORD_BEFORE = '(?<![\\p{L}\\p{N}_])';
const WORD_AFTER = '(?![\\p{L}\\p{N}_])';
const alternatives = (list: readonly string[]) => list.join('|');
const wholeWords = (list: readonly string[]) => `${WORD_BEFORE}(?:${alternatives(list)})${WORD_AFTER}`;
const straight = (text: string) => text.replace(/\u2019/g, "'");

/** A text squashed and cut to `limit` units, never inside a surrogate pair, "…" marking the cut. */
export function squashCut(text: string, limit: number): string {
  const t = squashSpace(text);
  if (t.length <= limit) return t;
  let end = limit;
  const c = t.charCodeAt(end - 1);
  if (c >= 0xd800 && c <= 0xdbff) end -= 1;
  return `${t.slice(0, end).trimEnd()}…`;
}

const pingRe = new RegExp(`^(?:(?:${alternatives([...table.greetings, ...table.pings])})(?: |$))+$`, 'iu');
const keyboardTests = new Set(table.keyboardTests);
const refusalRe = new RegExp(
  `^(?:(?:${alternatives(table.refusalLeadIns)})[\\s,.!:;\\u2014\\-]+)*(?:${alternatives(table.refusals)})${WORD_AFTER}`,
  'iu',
);
const promiseRe = new RegExp(phrasesSource(table.promises), 'iu');
const backgroundStartRe = new RegExp(wholeWords(table.backgroundStarts), 'iu');
const backgroundCommandRe = new RegExp(table.backgroundCommand, 'imu');
const processIdRe = new RegExp(table.processId, 'imu');
const signOffRe = new RegExp(phrasesSource(table.signOffs), 'iu');
const replyItemRe = new RegExp(phrasesSource(table.replyItems), 'iu');
const alreadyDoneRe = new RegExp(phrasesSource(table.alreadyDone), 'iu');
const complaintRe = new RegExp(phrasesSource(table.complaints), 'iu');
const stillToDoSource = phrasesSource(table.stillToDo);
// "Still to do: …" at the start of a line or of a sentence in it, its marks around it.
const stillToDoLineRe = new RegExp(`(?:^|(?<=[.!?\u3002\uff01]\\s{1,8}))(?:[#>*_\\s]|[-\u2022]\\s|\\d+[.)]\\s)*(?:${stillToDoSource})(?:[*_\\s]*(?:[:\uff1a]|\u2014|-\\s)[*_\\s]*|[*_\\s]*$)`, 'iu');
const checkboxRe = /^\s*(?:[-*\u2022]\s*)?\[ \]\s+(\S.*)$/u;
const nextActionRe = new RegExp(`${WORD_BEFORE}(?:${alternatives(table.nextActions)})`, 'iu');
const codeRe = new RegExp(alternatives(table.codeShapes), 'u');

/** The words of a text for the ping test: lower-cased, marks dropped, a letter held three times or more written once. */
function pingForm(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^\p{L}\p{N}' ]+/gu, ' ')
    .replace(/(\p{L})\1{2,}/gu, '$1')
    .replace(/\s+/g, ' ')
    .trim();
}

/**
 * A turn that asks for nothing: a greeting or a ping ("yo wassup",
 * "hellooooo", "you there?"), a keyboard test ("aaa", "asdf"), also in any
 * mix; never a request.
 */
export function isPing(text: string): boolean {
  const t = text.trim();
  if (t.length > 240 || [...t].length > 60) return false;
  const form = pingForm(t);
  if (form === '') return t !== '';
  if (pingRe.test(form)) return true;
  // One letter hit again and again, or a row of the keyboard.
  const bare = t.toLowerCase().replace(/[^\p{L}\p{N}]+/gu, '');
  if (/^(\p{L})\1+$/u.test(bare) && [...bare].length >= 2) return true;
  return form.split(' ').every((w) => keyboardTests.has(w));
}

/** A reply that says no to what was asked ("I cannot directly execute API requests…"). */
export const isRefusal = (text: string) => refusalRe.test(straight(text.trim()));

/** A reply that promises work still going on ("The deployment is under way… I will let you know"). */
export const isPromise = (text: string) => promiseRe.test(straight(text));

/** How much of a tool's result the background tests read: such notices are short. */
const RESULT_HEAD = 300;

/** A result that says a job went on in the background. */
export const isBackgroundStart = (text: string) => backgroundStartRe.test(text.slice(0, RESULT_HEAD));

/** A command that leaves its job running in the background ("npm run dev &", "nohup …"). */
export const isBackgroundCommand = (command: string) => backgroundCommandRe.test(command);

/** The process id a text gives ("[1] 48213", "PID 48213"), or none. */
export function processIdIn(text: string): string | null {
  const m = processIdRe.exec(text.slice(0, RESULT_HEAD));
  return m ? (m[1] ?? m[2] ?? null) : null;
}

/** A sentence that only closes the turn ("Let me know if you need anything else"). */
export const isSignOff = (text: string) => signOffRe.test(straight(text));

/** A reply that says the work was done before ("already implemented!"). */
export const saysAlreadyDone = (text: string) => alreadyDoneRe.test(straight(text));

/** A user turn that complains about the answer before it ("did you even try …?"). */
export const isComplaint = (text: string) => complaintRe.test(straight(text));

/**
 * The assistant's own open items in a reply: what follows "Still to do:",
 * "Next steps:" and their kin in the table's languages, on a line or in the
 * list a heading of them opens, and unticked boxes; code left out. The first 15.
 */
export function ownOpenItems(text: string): string[] {
  const out: string[] = [];
  const add = (item: string) => {
    const s = squashSpace(item.replace(/^[*_\s]+|[*_\s]+$/gu, ''));
    if (s !== '' && !out.includes(s)) out.push(s);
  };
  let inFence = false;
  let inList = false;
  for (const line of text.split('\n')) {
    if (/^\s*(?:```|~~~)/.test(line)) {
      inFence = !inFence;
      inList = false;
      continue;
    }
    if (inFence) continue;
    const m = stillToDoLineRe.exec(straight(line));
    if (m) {
      const rest = line.slice(m.index + m[0].length);
      if (rest.trim() === '') inList = true;
      else {
        add(rest);
        inList = false;
      }
      continue;
    }
    const box = checkboxRe.exec(line);
    if (box) {
      add(box[1]);
      continue;
    }
    if (inList) {
      if (/^\s*(?:[-*\u2022]|\d+[.)])\s+/u.test(line)) add(line.replace(/^\s*(?:[-*\u2022]|\d+[.)])\s+/u, ''));
      else if (line.trim() !== '') inList = false;
    }
  }
  return out.slice(0, 15);
}

/** A line without the open items it names after its finished work ("✅ Saved. Still to do: …" → "✅ Saved."). */
export function withoutOpenItems(line: string): string {
  const m = stillToDoLineRe.exec(straight(line));
  return m ? line.slice(0, m.index).trimEnd() : line;
}

const GARBLE_WORDS = 400;
const GARBLE_STRETCH = 30;

/**
 * Whether a line holds a "|" outside its inline code: a shell pipe in
 * backticks ("`ls | wc -l`") is code, not a table's column. A code span that
 * does not close runs to the end of the line.
 */
function hasPipeOutsideCode(t: string): boolean {
  let open = 0; // the length of the backtick run that opened a code span
  for (let i = 0; i < t.length; ) {
    if (t[i] === '`') {
      let end = i;
      while (end < t.length && t[end] === '`') end += 1;
      if (open === 0) open = end - i;
      else if (open === end - i) open = 0;
      i = end;
      continue;
    }
    if (t[i] === '|' && open === 0) return true;
    i += 1;
  }
  return false;
}

/**
 * A table's delimiter row, trimmed: cells of "-" between "|", with ":" at
 * either end of a cell for its alignment, as Markdown writes it ("--- |
 * :---:") and a test runner draws its coverage table ("----------|---------").
 * A line of dashes alone is a rule, not a table.
 */
function isDelimiterRow(t: string): boolean {
  let pipes = 0;
  let cells = 0;
  let start = 0;
  for (let i = 0; i <= t.length; i++) {
    if (i < t.length && t[i] !== '|') continue;
    const cell = t.slice(start, i).trim();
    if (cell !== '') {
      const first = cell[0] === ':' ? 1 : 0;
      const last = cell.length - (cell.length > first && cell[cell.length - 1] === ':' ? 1 : 0);
      if (last <= first || !/^-+$/.test(cell.slice(first, last))) return false;
      cells += 1;
    } else if (start !== 0 && i !== t.length) {
      return false; // an empty cell between two pipes
    }
    if (i < t.length) pipes += 1;
    start = i + 1;
  }
  return pipes > 0 && cells > 0;
}

/** A word of prose and its place in its line, counted from either end. */
interface PlacedWord {
  word: string;
  line: number;
  fromStart: number;
  fromEnd: number;
}

/**
 * Two streams of the same tokens woven into one ("Certainly Certainly!!
 * Below is Below is a a …"): of six words of prose or more (code and
 * tables left out, a table with or without outer pipes, known then by its
 * delimiter row), at least two in five of some thirty in a row (of all,
 * when fewer) repeat the word one or two places before, other than at the
 * same place of its line as there (a list's short lines that share a word).
 */
export function isGarbled(text: string): boolean {
  // The first words tell; a long text is not read to its end.
  // Code and tables repeat by nature: only the prose is read. A block of
  // code ends only at a fence of its own kind with nothing after it, so
  // fences garbled with the rest ("``` checkpython_", then "```is_prime")
  // never turn the garbled code into prose between them.
  // A table without outer pipes is known by its delimiter row: the line
  // before it, when it holds a "|", is the header, and the rows run on while
  // each line holds a "|" outside inline code. Lines that only share a
  // stray "|", with no delimiter row, are prose.
  const words: PlacedWord[] = [];
  let fence = '';
  let lineNo = 0;
  let inTable = false;
  let header: number | null = null; // where the words of a possible header begin
  for (const line of text.split('\n')) {
    if (words.length >= GARBLE_WORDS) break;
    lineNo += 1;
    const t = line.trim();
    const run = /^(?:`{3,}|~{3,})/.exec(t)?.[0] ?? '';
    const before = header;
    header = null;
    if (fence !== '') {
      if (run.length >= fence.length && run[0] === fence[0] && run.length === t.length) fence = '';
      continue;
    }
    if (run !== '') {
      fence = run;
      inTable = false;
      continue;
    }
    const pipe = hasPipeOutsideCode(t);
    if (inTable && pipe) continue;
    inTable = isDelimiterRow(t);
    if (inTable) {
      if (before !== null) words.length = before;
      continue;
    }
    if (/^\s*\|/.test(line) || /^(?: {4}|\t)/.test(line)) continue;
    if (pipe) header = words.length;
    // The words past the first ones are only counted, for the place of the
    // kept ones from the line's end.
    const first = words.length;
    let inLine = 0;
    for (const m of line.matchAll(/\S+/gu)) {
      const w = m[0].toLowerCase().replace(/[^\p{L}\p{N}]+/gu, '');
      if (w === '') continue;
      if (words.length < GARBLE_WORDS) words.push({ word: w, line: lineNo, fromStart: inLine, fromEnd: 0 });
      inLine += 1;
    }
    for (let k = first; k < words.length; k++) words[k].fromEnd = inLine - 1 - words[k].fromStart;
  }
  if (words.length < 6) return false;
  // The two streams weave tightly only while they say the same; where they
  // part, few words repeat (the reply opens "Certainly Certainly!! Below is
  // Below is…" and runs on as two different texts). So a stretch of thirty
  // words is enough: prose never repeats this densely for so long.
  const stretch = Math.min(GARBLE_STRETCH, words.length);
  // A word that comes back at the same place of its line as before, first or
  // last ("- test_case_0: PASS", "- test_case_1: PASS"), is the shape of a
  // list whose short lines share it, not a second stream.
  const woven = (before: number, k: number): boolean => {
    const a = words[before];
    const b = words[k];
    if (a.word !== b.word) return false;
    return a.line === b.line || (a.fromStart !== b.fromStart && a.fromEnd !== b.fromEnd);
  };
  const repeat = words.map((_, i) => i >= 1 && (woven(i - 1, i) || (i >= 2 && woven(i - 2, i))));
  let repeats = 0;
  for (let i = 0; i < words.length; i++) {
    if (repeat[i]) repeats += 1;
    if (i >= stretch && repeat[i - stretch]) repeats -= 1;
    if (i + 1 >= stretch && repeats * 5 >= stretch * 2) return true;
  }
  return false;
}

/** The sentences of a text: after ".", "!", "?" or "…" before white space, and at line breaks. */
export function sentencesOf(text: string): string[] {
  const out: string[] = [];
  for (const line of text.split('\n')) {
    for (const s of line.split(/(?<=[.!?\u2026\u3002\uff01\uff1f])\s+/u)) {
      const t = squashSpace(s);
      if (t !== '') out.push(t);
    }
  }
  return out;
}

/** The last sentence of the texts (newest text first) in which the assistant says what it does next. */
export function statedNextAction(texts: readonly string[]): string | null {
  for (let t = texts.length - 1; t >= 0; t--) {
    const sentences = sentencesOf(texts[t]);
    for (let i = sentences.length - 1; i >= 0; i--) {
      const s = sentences[i].replace(/^\s*(?:[-*\u2022]|\d+[.)])\s+/u, '');
      if (s.length >= 220 || codeRe.test(s)) continue;
      if (!isSignOff(s) && !isPromise(s)) {
        // From where it says what comes next ("…; next I'll call the check").
        const m = nextActionRe.exec(straight(s));
        if (m) return s.slice(m.index);
      }
    }
  }
  return null;
}

/**
 * The lines of an assistant's text that report finished work: outside code
 * fences, not code themselves, with their sign-off sentences left out
 * ("✅ Stopping now. Let me know…" reports nothing), bullets removed,
 * repeats left out.
 */
export function doneClaimLines(texts: readonly string[]): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  for (const text of texts) {
    let inFence = false;
    for (const raw of text.split('\n')) {
      const line = raw.endsWith('\r') ? raw.slice(0, -1) : raw;
      if (/^\s*(?:```|~~~)/.test(line)) {
        inFence = !inFence;
        continue;
      }
      if (inFence || line.trim().length >= 220 || !doneLineRe.test(line)) continue;
      const kept = sentencesOf(withoutOpenItems(line).replace(/^\s*[-*\u2022]\s*/u, ''))
        .filter((s) => !isSignOff(s))
        .join(' ');
      if (!doneLineRe.test(kept)) continue;
      if (codeRe.test(kept.replace(/^(?:\u2705|\u2714|\[x\])\s*/iu, ''))) continue;
      const s = squashSpace(kept);
      if (seen.has(s)) continue;
      seen.add(s);
      out.push(s);
    }
  }
  return out;
}

/** Whether the session shows work (an edit, a command, a tool's result) between two positions. */
export function workBetween(events: readonly SessionEvent[], from: number, to: number): boolean {
  for (let i = Math.max(0, from + 1); i < to && i < events.length; i++) {
    const e = events[i];
    if (e.kind === 'result') return true;
    if (e.kind === 'tool' && (e.command || (e.tool && e.file && isEditTool(e.tool)))) return true;
  }
  return false;
}

/**
 * Whether the last event is a step still under way: a tool step whose
 * result the session could still show. A session of a source that records
 * results (`records`), or one that shows any, has a call without its result
 * unfinished. A session that shows no tool results at all records an edit
 * once it is done (an edit aider reports applied, a file a pasted answer
 * names): edits after a reply that answers are finished.
 */
export function stepUnderWay(events: readonly SessionEvent[], records = false): boolean {
  if (events.length === 0 || events[events.length - 1].kind !== 'tool') return false;
  if (records || events.some((e) => e.kind === 'result')) return true;
  let k = events.length;
  for (; k > 0 && events[k - 1].kind === 'tool'; k--) {
    const e = events[k - 1];
    if (!(e.tool && e.file && isEditTool(e.tool))) return true;
  }
  return !(k > 0 && events[k - 1].kind === 'assistant' && isCompleteReply(events[k - 1]));
}

/** How many calls at the end of the session have not finished: the last run of tool events when the step is under way. */
export function unfinishedCalls(events: readonly SessionEvent[], records = false): number {
  if (!stepUnderWay(events, records)) return 0;
  let k = events.length;
  while (k > 0 && events[k - 1].kind === 'tool') k--;
  return events.length - k;
}

/** Whether an interrupt after position `at` stopped the work: one that no reply of the assistant follows. */
export function stoppedByInterrupt(events: readonly SessionEvent[], at: number): boolean {
  let stopped = false;
  for (let i = at + 1; i < events.length; i++) {
    const e = events[i];
    if (e.kind === 'note' && e.tool === 'interrupt') stopped = true;
    else if (stopped && e.kind === 'assistant' && withoutLimitLines(e).trim() !== '') stopped = false;
  }
  return stopped;
}

/**
 * Per event: a result that answers an update of the assistant's own plan
 * (its to-do list, its tasks), which shows no work. A result answers the
 * newest call still open since the last message: not every call event has
 * one result (a patch shows as one call per file it names with one result
 * for all, a call may be left unanswered), so an older call left open must
 * not take the answer of a later one. A result its reader names for the
 * plan's tool answers the plan update wherever it stands.
 */
export function planResults(events: readonly SessionEvent[]): boolean[] {
  const out = new Array<boolean>(events.length).fill(false);
  const open: number[] = [];
  // The tools of the plan updates so far.
  const planTools = new Set<string>();
  const isPlan = (kind: SessionEvent['kind']) => kind === 'todo' || kind === 'task';
  events.forEach((e, i) => {
    if (isPlan(e.kind) && e.tool) planTools.add(e.tool);
    if (e.kind === 'tool' || isPlan(e.kind)) open.push(i);
    else if (e.kind === 'user' || e.kind === 'assistant') open.length = 0;
    else if (e.kind === 'result' && e.tool && planTools.has(e.tool)) {
      // In a task whose calls are written in the message's text, the text
      // comes between the call and its answer.
      out[i] = true;
      if (open.length > 0 && isPlan(events[open[open.length - 1]].kind)) open.pop();
    } else if (e.kind === 'result' && open.length > 0) {
      out[i] = isPlan(events[open.pop()!].kind);
    }
  });
  return out;
}

/** The newest messages a tick's judgement reads back or forth, and the announcements it reads of each. */
export const TICK_MESSAGES_READ = 64;
export const TICK_ANNOUNCEMENTS_READ = 8;

/** The first index of a sorted list (from `lo` to `hi`) whose value is above (`after`) or at least `value`. */
function firstFrom(sorted: readonly number[], value: number, after = false, lo = 0, hi = sorted.length): number {
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (after ? sorted[mid] <= value : sorted[mid] < value) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

const SUBTASK = 'new_task';

/** The items a to-do list event marks under way ("in_progress", "[-]"). */
export function underWayItems(list: SessionEvent): Set<string> {
  const out = new Set<string>();
  if (list.kind !== 'todo' || !Array.isArray(list.data)) return out;
  for (const el of list.data as unknown[]) {
    if (typeof el !== 'object' || el === null) continue;
    const o = el as Record<string, unknown>;
    if (o.status !== 'in_progress') continue;
    const content = typeof o.content === 'string' ? o.content : typeof o.step === 'string' ? o.step : null;
    if (content !== null) out.add(content);
  }
  return out;
}

/** The positions of the sub-task calls that never reported back: no report and no later turn of the user's closes them. */
export function runningSubtasks(events: readonly SessionEvent[]): number[] {
  const open: number[] = [];
  let closed = 0;
  events.forEach((e, i) => {
    if (e.kind === 'tool' && e.tool === SUBTASK) open.push(i);
    // Its report, or any turn after it (the parent runs again only when its sub-task has ended), closes the oldest.
    else if ((e.kind === 'result' && e.tool === SUBTASK) || e.kind === 'user') closed = Math.min(closed + 1, open.length);
  });
  return open.slice(closed);
}

/**
 * The items under way in the latest to-do list before the call of a
 * sub-task that never reported back: that sub-task's work, which the step
 * that checks the sub-task stands for.
 */
export function handedToRunningSubtasks(events: readonly SessionEvent[]): Set<string> {
  const handed = new Set<string>();
  const running = new Set(runningSubtasks(events));
  let list = -1;
  events.forEach((e, k) => {
    if (e.kind === 'todo' && Array.isArray(e.data)) list = k;
    if (running.has(k) && list >= 0) for (const item of underWayItems(events[list])) handed.add(item);
  });
  return handed;
}

/**
 * Judges whether the session shows the work behind to-do items ticked in it.
 * It indexes the session once, so that a list of many items costs each item
 * a bounded amount: a stretch of messages it reads back or forth is the
 * `TICK_MESSAGES_READ` nearest the tick, and of each message the first
 * `TICK_ANNOUNCEMENTS_READ` announcements, read once for every item.
 */
export class TickJudge {
  private readonly workBefore: number[];
  private readonly assistants: number[] = [];
  private readonly users: number[] = [];
  private readonly said: ({ announcements: string[]; complete: boolean } | undefined)[] = [];
  /** A sub-task's start and report, each with the items under way at its call. */
  private readonly subtaskWork: { at: number; owner: Set<string> }[] = [];

  constructor(
    private readonly events: readonly SessionEvent[],
    planResult: readonly boolean[],
  ) {
    this.workBefore = new Array<number>(events.length + 1).fill(0);
    let list = -1;
    let owner: Set<string> | null = null;
    let ownedList = -1;
    // The event before was a sub-task's call or its answer.
    let afterSubtask = false;
    events.forEach((e, i) => {
      if (e.kind === 'todo' && Array.isArray(e.data)) list = i;
      const call = e.kind === 'tool' && e.tool === SUBTASK;
      if (call && (owner === null || ownedList !== list)) {
        // One set per list, however many sub-tasks start under it.
        owner = list >= 0 ? underWayItems(events[list]) : new Set<string>();
        ownedList = list;
      }
      // A sub-task's start ("Successfully created new task…") and its report,
      // and the results right after them: where the report came back first,
      // the answer to the call that started it follows the report.
      const subtask = owner !== null && e.kind === 'result' && (e.tool === SUBTASK || afterSubtask);
      afterSubtask = call || subtask;
      if (subtask) this.subtaskWork.push({ at: i, owner: owner! });
      const work =
        !subtask && ((e.kind === 'result' && !planResult[i]) || (e.kind === 'tool' && (!!e.command || (!!e.tool && !!e.file && isEditTool(e.tool)))));
      this.workBefore[i + 1] = this.workBefore[i] + (work ? 1 : 0);
      if (e.kind === 'assistant') this.assistants.push(i);
      if (e.kind === 'user') this.users.push(i);
    });
  }

  private saidBy(a: number): { announcements: string[]; complete: boolean } {
    let said = this.said[a];
    if (said === undefined) {
      const text = this.events[this.assistants[a]].text ?? '';
      const announcements: string[] = [];
      for (const s of sentencesOf(text)) {
        if (announcements.length === TICK_ANNOUNCEMENTS_READ) break;
        if (isAnnouncement(s)) announcements.push(s);
      }
      said = { announcements, complete: isCompleteReply(this.events[this.assistants[a]]) };
      this.said[a] = said;
    }
    return said;
  }

  private announces(a: number, item: string): boolean {
    return this.saidBy(a).announcements.some((s) => isSimilar(s, item));
  }

  /**
   * Whether the item ticked at `at`, last open at `from` (-1: from the
   * start), shows its work: work (an edit, a command, a result other than a
   * plan update's) between the two with no message after the last of it
   * that announces the item as still to come ("I'll now compile the final
   * report", then the tick); or, for a tick made ahead of its work, work
   * after the tick before the next list (`until`). A sub-task's call, its
   * start and its report are the work only of the items under way when it
   * was called. An item whose work is the reply itself ("Summarize the
   * changes for the user") is shown by a complete reply of the same turn that
   * does not announce it, made while it was open or after its tick before the
   * next list, when no turn of the user's came while it was open.
   */
  shown(tick: { from: number; at: number; until: number }, item: string): boolean {
    const n = this.events.length;
    const at = Math.min(tick.at, n);
    const until = Math.min(Math.max(tick.until, at), n);
    const lo = Math.max(0, tick.from + 1);
    const wb = this.workBefore;
    // A tick made ahead of its work: the work that follows it before the list changes again.
    if (at < n && (wb[until] > wb[at + 1] || this.subtaskWorkFor(at + 1, until, item) !== null)) return true;
    // A reply after a turn of the user's that came while the item was open answers that turn.
    const userWhileOpen = firstFrom(this.users, lo);
    if (replyItemRe.test(item) && (userWhileOpen >= this.users.length || this.users[userWhileOpen] >= at)) {
      const reply = (a: number) => this.saidBy(a).complete && !this.announces(a, item);
      const userAfter = firstFrom(this.users, at, true);
      const end = userAfter < this.users.length ? Math.min(until, this.users[userAfter]) : until;
      for (let a = firstFrom(this.assistants, at, true), read = 0; a < this.assistants.length && this.assistants[a] < end && read < TICK_MESSAGES_READ; a++, read++) {
        if (reply(a)) return true;
      }
      const userBefore = firstFrom(this.users, at);
      const start = userBefore === 0 ? lo : Math.max(lo, this.users[userBefore - 1] + 1);
      for (let a = firstFrom(this.assistants, at) - 1, read = 0; a >= 0 && read < TICK_MESSAGES_READ; a--, read++) {
        if (this.assistants[a] < start) break;
        if (reply(a)) return true;
      }
    }
    if (lo >= at) return false;
    // The last work before the tick: where the count of work before it last
    // grew, or the sub-task's work for it.
    let lastWork = this.subtaskWorkFor(lo, at, item) ?? -1;
    if (wb[at] !== wb[lo]) lastWork = Math.max(lastWork, firstFrom(wb, wb[at], false, lo, at + 1) - 1);
    if (lastWork < 0) return false;
    // The assistant's messages between that work and the tick, newest first.
    for (let a = firstFrom(this.assistants, at) - 1, read = 0; a >= 0 && read < TICK_MESSAGES_READ; a--, read++) {
      if (this.assistants[a] <= lastWork) break;
      if (this.announces(a, item)) return false;
    }
    return true;
  }

  /** The newest work of a sub-task in [from, to) that the item was under way for. */
  private subtaskWorkFor(from: number, to: number, item: string): number | null {
    let lo = 0;
    let hi = this.subtaskWork.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.subtaskWork[mid].at < to) lo = mid + 1;
      else hi = mid;
    }
    for (let k = lo - 1, read = 0; k >= 0 && read < TICK_MESSAGES_READ; k--, read++) {
      const w = this.subtaskWork[k];
      if (w.at < from) break;
      if (w.owner.has(item)) return w.at;
    }
    return null;
  }
}

/** One tick's judgement, as `TickJudge.shown` gives it. */
export function tickShown(
  events: readonly SessionEvent[],
  planResult: readonly boolean[],
  tick: { from: number; at: number; until: number },
  item: string,
): boolean {
  return new TickJudge(events, planResult).shown(tick, item);
}


/** The whole of "Your next step" for a chat whose user asked for nothing. */
export const NO_TASK = 'No task was given in this chat: ask the user what they want.';

/** Whether a "Still to do" part is the no-task sentence rather than steps. */
export const isNoTaskStep = (body: string) => body.trim() === NO_TASK;

/** How the last request stands: answered, or not finished and why. */
export interface LastRequest {
  answered: boolean;
  /** "Not finished: …", one sentence; null when answered. */
  unfinished: string | null;
  /** What the stopped assistant said it would do next, when it said so. */
  nextAction: string | null;
}

export interface LastRequestInput {
  events: readonly SessionEvent[];
  /** Position of the last request. */
  at: number;
  /** The session's own limit state: it stopped at its usage limit. */
  limitHit: boolean;
  /** Per event: an error that what followed dealt with. */
  settled: readonly boolean[];
  /** A file's path as the brief shows it. */
  path: (file: string) => string;
  /** The source records every call's result. */
  records?: boolean;
}

// Every step the user declined is named (the first three), since each may
// leave the project half changed: an import of a file whose creation was refused.
function declinedPhrase(steps: string[]): string {
  const named = steps.slice(0, 3).map((s) => `“${s}”`).join(', ');
  return steps.length === 1 ? `the user declined a step (${named})` : `the user declined ${steps.length} steps (${named})`;
}

function filesPhrase(files: readonly string[]): string {
  if (files.length === 0) return '';
  const shown = files.slice(0, 3).join(', ');
  return ` after the edits to ${shown}${files.length > 3 ? ` and ${files.length - 3} more` : ''}`;
}

const TEST_RUN = /(?<![A-Za-z0-9_])(?:test|tests|pytest|jest|vitest|mocha|ctest|spec|rspec|phpunit)(?![A-Za-z0-9_])/i;

/**
 * The last request is answered only when, after it: a complete reply or a
 * delivered change exists; no step is left without its result; no
 * interrupt, complaint, declined step or usage-limit stop falls inside the
 * work; no failure comes after the last change; and the final reply is no
 * refusal, promise, garble or claim that it was already done with nothing
 * in the session to check it.
 */
export function judgeLastRequest(input: LastRequestInput): LastRequest {
  const { events, at, limitHit, settled, path } = input;
  const hasResults = events.some((e) => e.kind === 'result');
  // The calls at the end that never returned: where results are recorded,
  // they have not finished, whatever came before them.
  const unfinishedFrom = events.length - unfinishedCalls(events, input.records === true);
  let pending = 0;
  let pendingStep = false;
  let subtasks = 0;
  const declined: string[] = [];
  let delivered = false;
  let lastChange = at;
  const changed: string[] = [];
  let failure: { at: number; command: string | null } | null = null;
  let launched: string | null = null;
  let finalReply: string | null = null;
  const replies: string[] = [];
  let lastCommand: { at: number; command: string } | null = null;
  let complained: string | null = null;
  // A reply to a greeting or ping that came later answers that, not the request.
  let pinged = false;
  for (let i = at + 1; i < events.length; i++) {
    const e = events[i];
    const text = e.text ?? '';
    if (e.kind === 'user') {
      if (isPing(text)) pinged = true;
      // The parent runs again only when its sub-task has ended: a turn after the call closes it.
      subtasks = Math.max(0, subtasks - 1);
      if (complained === null && isComplaint(text)) complained = text;
    }
    if (e.kind === 'tool') {
      if (e.tool === SUBTASK) subtasks += 1;
      else pending += 1;
      if (e.command) {
        lastCommand = { at: i, command: e.command };
        if (isBackgroundCommand(e.command)) launched = e.command;
      }
      // A change whose call never returned is no change the session shows.
      if (e.tool && e.file && isEditTool(e.tool) && i < unfinishedFrom) {
        delivered = true;
        lastChange = i;
        const p = path(e.file);
        if (!changed.includes(p)) changed.push(p);
      }
    } else if (e.kind === 'result' || e.kind === 'error') {
      // An error event ends the step it came from, as a result does.
      if (e.tool === SUBTASK) subtasks = Math.max(0, subtasks - 1);
      else pending = Math.max(0, pending - 1);
      if (isBackgroundStart(text)) launched = lastCommand?.command ?? launched ?? '';
    } else if (e.kind === 'note') {
      if (e.tool === 'declined') {
        const step = squashCut(text.replace(/^\s*declined:\s*/i, ''), 120);
        if (!declined.includes(step)) declined.push(step);
      }
    } else if (e.kind === 'assistant' && !pinged) {
      const said = withoutLimitLines(e);
      if (said.trim() !== '') {
        finalReply = said;
        replies.push(said);
      }
    }
    if ((e.kind === 'note' || e.kind === 'result' || e.kind === 'assistant') && isAnswerNotice(text)) delivered = true;
    const isError = (e.kind === 'result' && e.is_error === true) || e.kind === 'error';
    if (isError && !isLimitNotice(text) && !settled[i]) {
      const command = lastCommand && i - lastCommand.at <= 3 ? lastCommand.command : null;
      failure = { at: i, command };
    }
  }
  // An interrupt counts only when no reply follows it.
  const interrupted = stoppedByInterrupt(events, at);
  if (hasResults && pending > 0) pendingStep = true;
  // A sub-task's call is told apart below: it reports back, it gives no result.
  if (input.records === true && events.slice(Math.max(unfinishedFrom, at + 1)).some((e) => e.kind === 'tool' && e.tool !== SUBTASK)) {
    pendingStep = true;
  }
  if (finalReply !== null && !isAnnouncement(finalReply) && !isRefusal(finalReply) && !isPromise(finalReply) && !isGarbled(finalReply)) {
    delivered = true;
  }
  const after = filesPhrase(changed);
  let reason: string | null = null;
  if (interrupted) reason = `the user interrupted it${after}`;
  else if (complained !== null) reason = `the user questioned the answer: “${squashCut(complained, 200)}”`;
  else if (declined.length > 0) reason = `${declinedPhrase(declined)}${after}`;
  else if (failure !== null && failure.at > lastChange) {
    const what =
      failure.command === null
        ? 'an error came'
        : TEST_RUN.test(failure.command)
          ? 'the last test run failed'
          : `\`${squashCut(failure.command, 100)}\` failed`;
    reason = `${what}${after}`;
  } else if (limitHit) reason = `it stopped at its usage limit${after}`;
  else if (pendingStep) reason = `a step it started never gave its result${after}`;
  else if (subtasks > 0) reason = 'the sub-task it started has not reported back';
  else if (launched !== null) {
    reason = launched === '' ? 'it left a job running in the background' : `it left \`${squashCut(launched, 100)}\` running in the background`;
  }
  else if (finalReply !== null && isRefusal(finalReply)) reason = 'its last reply turns the request down';
  else if (finalReply !== null && isPromise(finalReply)) reason = 'its last reply says the work is still under way';
  else if (finalReply !== null && isGarbled(finalReply)) reason = 'its last reply is garbled';
  else if (finalReply !== null && ownOpenItems(finalReply).length > 0) reason = 'its last reply names work still to do';
  else if (finalReply !== null && saysAlreadyDone(finalReply) && !workBetween(events, at, events.length)) {
    reason = 'it said this was already done; nothing in the session checks it';
  }
  else if (!delivered) reason = 'no reply or change came after the last request';
  if (reason === null) return { answered: true, unfinished: null, nextAction: null };
  return { answered: false, unfinished: `Not finished: ${reason}.`, nextAction: statedNextAction(replies) };
}

/**
 * What an assistant message says besides a limit notice: nothing when the
 * message is one (`isNoticeEvent`), else its text without the lines that are
 * notices in the program's words (one glued to the end of a reply).
 */
export function withoutLimitLines(e: SessionEvent): string {
  if (isNoticeEvent(e)) return '';
  const text = e.text ?? '';
  if (!hasLimitPhrase(text)) return text;
  return text
    .split('\n')
    .filter((l) => !isNoticeText(l))
    .join('\n')
    .trim();
}

/** A reply that answers: not blank, no limit notice, announcement, refusal, promise or garble. */
export function isCompleteReply(e: SessionEvent): boolean {
  const t = withoutLimitLines(e);
  return t.trim() !== '' && !isAnnouncement(t) && !isRefusal(t) && !isPromise(t) && !isGarbled(t);
}

/**
 * The earlier requests nothing was delivered for: no change, no settling
 * notice and no complete reply before the next request; the assistant never
 * started on it, or its work stopped at a limit; and the user did not stop
 * or decline that work (they moved on). A request added while the work went
 * on is answered by the work that follows. Requests sent one after the
 * other with nothing between are one turn, judged by what follows the last.
 * A request asked again later is left to the later one. The last five.
 */
export function earlierUnanswered(events: readonly SessionEvent[], requestAt: readonly number[]): string[] {
  const out: string[] = [];
  const later = new Set<string>();
  for (let k = requestAt.length - 1; k >= 0; k--) {
    const text = events[requestAt[k]].text ?? '';
    const key = squashSpace(text).toLowerCase();
    const isLast = k === requestAt.length - 1;
    if (!isLast && !later.has(key) && !answeredBefore(events, requestAt[k], requestAt[k + 1])) out.unshift(text);
    later.add(key);
  }
  return out.slice(-5);
}

function answeredBefore(events: readonly SessionEvent[], from: number, to: number): boolean {
  let anything = false;
  let worked = false;
  let stopped = false;
  for (let i = from + 1; i < to; i++) {
    const e = events[i];
    const text = e.text ?? '';
    if (e.kind === 'assistant' || e.kind === 'tool' || e.kind === 'result') anything = true;
    if (e.kind === 'tool') worked = true;
    if (e.kind !== 'user' && isNoticeEvent(e)) stopped = true;
    if (e.kind === 'note' && (e.tool === 'interrupt' || e.tool === 'declined')) return true;
    if (e.kind === 'tool' && e.tool && e.file && isEditTool(e.tool)) return true;
    // A settling notice is short and comes first; a long result is not read through.
    if ((e.kind === 'note' || e.kind === 'result' || e.kind === 'assistant') && isAnswerNotice(text.slice(0, RESULT_HEAD))) {
      return true;
    }
    if (e.kind === 'assistant' && isCompleteReply(e)) return true;
  }
  // Nothing between them: one turn in two messages; or work still going on.
  return !anything || (worked && !stopped);
}

/**
 * What the session left running, as steps: jobs it started in the
 * background and did not stop (with their process ids when shown), sub-tasks
 * that never reported back, and work its last reply says is still under way.
 */
export function leftRunning(events: readonly SessionEvent[]): string[] {
  const jobs: { command: string; pid: string | null }[] = [];
  const subtasks = runningSubtasks(events).map((at) => events[at].text ?? '');
  for (let i = 0; i < events.length; i++) {
    const e = events[i];
    if (e.kind === 'tool' && e.tool === SUBTASK) continue;
    else if (e.kind === 'tool' && e.command) {
      const command = squashSpace(e.command);
      // Its result is the next result within three events.
      let result: string | null = null;
      for (let j = i + 1; j < events.length && j <= i + 3; j++) {
        if (events[j].kind === 'result') {
          result = events[j].text ?? '';
          break;
        }
      }
      if (/(?<![A-Za-z0-9_])(?:kill|pkill|killall)(?![A-Za-z0-9_])/.test(command)) {
        for (let k = jobs.length - 1; k >= 0; k--) {
          const job = jobs[k];
          if ((job.pid !== null && command.includes(job.pid)) || command.includes(job.command.split(' ')[0])) jobs.splice(k, 1);
        }
      } else if (isBackgroundCommand(command) || (result !== null && isBackgroundStart(result))) {
        jobs.push({ command, pid: result === null ? null : processIdIn(result) });
      }
    }
  }
  // The last reply that says something besides a limit notice.
  let lastReply: string | null = null;
  for (let i = events.length - 1; i >= 0 && lastReply === null; i--) {
    if (events[i].kind !== 'assistant') continue;
    const said = withoutLimitLines(events[i]);
    if (/\S/u.test(said)) lastReply = said;
  }
  const out: string[] = [];
  for (const job of jobs) {
    out.push(`Check the job it left running in the background: \`${squashCut(job.command, 140)}\`${job.pid ? ` (process id ${job.pid})` : ''}`);
  }
  for (const task of subtasks) {
    out.push(
      task.trim() === ''
        ? 'Check the sub-task it started: it never reported back'
        : `Check the sub-task it started, which never reported back: “${squashCut(task, 160)}”`,
    );
  }
  if (lastReply !== null) {
    const promise = sentencesOf(lastReply).find((s) => isPromise(s));
    if (promise !== undefined) out.push(`Check on what it said was still under way: “${squashCut(promise, 200)}”`);
  }
  return out.slice(-5);
}
