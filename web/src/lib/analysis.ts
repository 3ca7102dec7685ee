// Readings of a chat transcript for the local pack builder: small text
// helpers, the user's requests and rules, the plan, the files and commands
// touched, finished and open work, pages asked for but not built, and the
// agent's last message. Every function is pure. Lengths count UTF-16 units.

import type { SessionEvent } from '../api/types';
import {
  briefWords,
  isAssistantVoice,
  doneLineRe,
  extractRuleSentences,
  isAcknowledgement,
  isLimitNotice as limitNotice,
  isNoticeEvent,
  isNoticeText,
  isScratchPath as scratchPath,
  isSlashCommand,
  isSubstantial,
  isSimilar,
  isSmallTalk as smallTalk,
  reportsFix,
  ruleRe,
  squashSpace as squash,
  stopWords as tableStopWords,
  wordSet,
} from './briefWords';
import { isPing } from './briefAnswer';
import { resetLineRe } from './limitPhrases';
import { isEditTool, isReadTool, isWriteTool } from './pack';

// ---- text helpers

/** The first `limit` units of a text, never ending inside a surrogate pair. */
export function headUnits(text: string, limit: number): string {
  if (text.length <= limit) return text;
  let end = Math.max(0, limit);
  const c = text.charCodeAt(end - 1);
  if (end > 0 && c >= 0xd800 && c <= 0xdbff) end -= 1;
  return text.slice(0, end);
}

/** The last `limit` units of a text, never starting inside a surrogate pair. */
export function tailUnits(text: string, limit: number): string {
  if (text.length <= limit) return text;
  let start = text.length - Math.max(0, limit);
  const c = text.charCodeAt(start);
  if (c >= 0xdc00 && c <= 0xdfff) start += 1;
  return text.slice(start);
}

export function cutText(text: string, limit: number): string {
  if (text.length <= limit) return text;
  return `${headUnits(text, limit).trimEnd()}…`;
}

export const squashSpace = squash;

/**
 * `cutText(squashSpace(text), limit)` without squashing all of a long text:
 * a prefix is squashed first, and the whole text only when the prefix was
 * not long enough to decide.
 */
export function squashCut(text: string, limit: number): string {
  const prefixLength = limit * 2 + 64;
  if (text.length > prefixLength) {
    const head = squashSpace(text.slice(0, prefixLength));
    if (head.length > limit + 1) return cutText(head, limit);
  }
  return cutText(squashSpace(text), limit);
}

export function quoteLines(text: string, limit: number): string {
  return `> ${cutText(text.trim(), limit).replace(/[\r\n]+/g, '\n> ')}`;
}

export function relativePath(path: string, folder?: string | null): string {
  const p = path.replace(/\\/g, '/');
  if (!folder) return p;
  let f = folder.replace(/\\/g, '/');
  if (f.endsWith('/')) f = f.slice(0, -1);
  const prefix = `${f}/`;
  if (p.length > prefix.length && p.slice(0, prefix.length).toLowerCase() === prefix.toLowerCase()) {
    return p.slice(prefix.length);
  }
  return p;
}

/** Temporary files and the assistant's own notes (the table's scratch paths). */
export const isScratchPath = scratchPath;

/** A JSON value as text: strings unchanged, everything else as its JSON text. */
export function asText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value === undefined) return '';
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

/** The first of the keys whose value is present (neither absent nor null). */
function firstPresent(obj: Record<string, unknown>, keys: string[]): unknown {
  for (const k of keys) {
    const v = obj[k];
    if (v !== undefined && v !== null) return v;
  }
  return undefined;
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

// ---- merged turns

export function mergeAssistantTurns(events: readonly SessionEvent[]): SessionEvent[] {
  const out: SessionEvent[] = [];
  for (const e of events) {
    const prev = out[out.length - 1];
    if (e.kind === 'assistant' && prev !== undefined && prev.kind === 'assistant') {
      out[out.length - 1] = { ...prev, text: `${prev.text ?? ''}\n\n${e.text ?? ''}` };
    } else {
      out.push(e);
    }
  }
  return out;
}

// ---- plan

export interface PlanItem {
  content: string;
  status: string;
}

export function planItems(events: readonly SessionEvent[]): PlanItem[] {
  let plan: PlanItem[] | null = null;
  const tasks: PlanItem[] = [];
  for (const e of events) {
    if (e.kind === 'todo' && Array.isArray(e.data)) {
      plan = [];
      for (const el of e.data as unknown[]) {
        const o = isRecord(el) ? el : {};
        const content = asText(firstPresent(o, ['content', 'step', 'activeForm']) ?? '');
        const status = o.status !== undefined && o.status !== null ? asText(o.status) : 'pending';
        if (content !== '') plan.push({ content, status });
      }
    } else if (e.kind === 'task' && isRecord(e.data)) {
      const d = e.data;
      const title = asText(firstPresent(d, ['subject', 'title', 'TaskName', 'description']) ?? '');
      const id = firstPresent(d, ['taskId', 'TaskId', 'id']);
      const given = firstPresent(d, ['status', 'Status']);
      let status: string | null = null;
      if (given !== undefined) status = asText(given);
      else if (typeof d.Action === 'string' && /complete|done/i.test(d.Action)) status = 'completed';
      if (id !== undefined && status !== null && status !== '' && tasks.length > 0) {
        const pos = Number(id) - 1;
        const item =
          Number.isInteger(pos) && pos >= 0 && pos < tasks.length ? tasks[pos] : tasks.find((t) => t.content === title);
        if (item) item.status = status;
      } else if (title !== '') {
        tasks.push({ content: squashCut(title, 200), status: status || 'pending' });
      }
    }
  }
  return plan ?? tasks;
}

/** Where an item of the to-do lists was last ticked; see `planTicks`. */
export interface PlanTick {
  from: number;
  at: number;
  until: number;
}

/**
 * Where each item of the to-do lists was last ticked: the list that marked it
 * completed after it was open or absent (`at`), the last list before that
 * showed it open, else the list before (`from`, -1 when none), and the list
 * after the tick (`until`, the end when none).
 */
export function planTicks(events: readonly SessionEvent[]): Map<string, PlanTick> {
  const states = new Map<string, { completed: boolean; openAt: number }>();
  const ticks = new Map<string, PlanTick>();
  let previous = -1;
  let tickedLast: string[] = [];
  events.forEach((e, k) => {
    if (e.kind !== 'todo' || !Array.isArray(e.data)) return;
    for (const c of tickedLast) ticks.get(c)!.until = k;
    tickedLast = [];
    for (const el of e.data as unknown[]) {
      const o = isRecord(el) ? el : {};
      const content = asText(firstPresent(o, ['content', 'step', 'activeForm']) ?? '');
      if (content === '') continue;
      const st = states.get(content) ?? { completed: false, openAt: -1 };
      states.set(content, st);
      const status = o.status !== undefined && o.status !== null ? asText(o.status) : 'pending';
      if (status === 'completed') {
        if (!st.completed) {
          ticks.set(content, { from: st.openAt >= 0 ? st.openAt : previous, at: k, until: events.length });
          tickedLast.push(content);
        }
        st.completed = true;
      } else {
        st.completed = false;
        st.openAt = k;
      }
    }
    previous = k;
  });
  return ticks;
}

// ---- files and commands

export interface FileOp {
  path: string;
  edits: number;
  reads: number;
  created: boolean;
  deleted: boolean;
  /** Where a later step moved it. */
  movedTo?: string;
  last: number;
}

/** The tool-name classes of each name, worked out once per name. */
function toolClasses() {
  const known = new Map<string, { edit: boolean; read: boolean; write: boolean }>();
  return (name: string) => {
    let c = known.get(name);
    if (!c) {
      const edit = isEditTool(name);
      c = { edit, read: !edit && isReadTool(name), write: isWriteTool(name) };
      known.set(name, c);
    }
    return c;
  };
}

export function fileOps(events: readonly SessionEvent[], folder?: string | null): FileOp[] {
  const ops = new Map<string, FileOp>();
  const classOf = toolClasses();
  events.forEach((e, i) => {
    if (e.kind !== 'tool' || !e.tool || !e.file) return;
    const { edit, read, write } = classOf(e.tool);
    if (!edit && !read) return;
    if (isScratchPath(e.file)) return;
    const key = relativePath(e.file, folder);
    let op = ops.get(key);
    if (!op) {
      op = { path: key, edits: 0, reads: 0, created: false, deleted: false, last: i };
      ops.set(key, op);
    }
    if (edit) {
      if ((write || e.text === 'Add') && op.edits === 0 && op.reads === 0) op.created = true;
      op.edits += 1;
    } else {
      op.reads += 1;
    }
    if (e.text === 'Delete') op.deleted = true;
    op.last = i;
  });
  return [...ops.values()].sort((a, b) => b.last - a.last);
}

/**
 * The files a shell step removed or moved ("rm", "git rm", "mv", "git mv"),
 * relative to the folder: where each went (none when removed) and the
 * position of the step.
 */
export function removedFiles(events: readonly SessionEvent[], folder?: string | null): Map<string, { movedTo: string | null; at: number }> {
  const out = new Map<string, { movedTo: string | null; at: number }>();
  const key = (p: string) => relativePath(p.replace(/^\.\//, ''), folder);
  events.forEach((e, i) => {
    if (e.kind !== 'tool' || !e.command) return;
    for (const part of e.command.split(/&&|\|\||[;\n]/)) {
      const words = part.trim().split(/\s+/).map((w) => w.replace(/^['"]|['"]$/g, ''));
      const at = words[0] === 'git' ? 1 : 0;
      const verb = words[at];
      if (verb !== 'rm' && verb !== 'mv') continue;
      const paths = words.slice(at + 1).filter((w) => w !== '' && !w.startsWith('-'));
      if (verb === 'rm') for (const p of paths) out.set(key(p), { movedTo: null, at: i });
      else if (paths.length === 2) out.set(key(paths[0]), { movedTo: key(paths[1]), at: i });
    }
  });
  return out;
}

export interface CommandRun {
  cmd: string;
  failed: boolean;
  pos: number;
}

export function commandRuns(events: readonly SessionEvent[]): CommandRun[] {
  const runs: CommandRun[] = [];
  events.forEach((e, i) => {
    if (e.kind === 'tool' && e.command) {
      runs.push({ cmd: squashSpace(e.command), failed: false, pos: i });
    } else if (e.kind === 'result' && e.is_error === true) {
      const run = runs[runs.length - 1];
      if (run && i - run.pos < 3) run.failed = true;
    }
  });
  const lastOf = new Map<string, number>();
  runs.forEach((r, i) => lastOf.set(r.cmd, i));
  return runs.filter((r, i) => lastOf.get(r.cmd) === i);
}

// ---- requests and rules

/** An acknowledgement, not a request (the shared table's list, its marks and case ignored). */
export function isTrivialTurn(text: string): boolean {
  return isAcknowledgement(text);
}

/** Whether a sentence holds a rule word of any language the table lists. */
export const rulePattern = ruleRe;

/**
 * The user's rules: sentences they wrote themselves (no code, no quoted or
 * pasted text, no question, no lead-in), with a rule word; the last 24.
 */
export function extractRules(texts: readonly string[]): string[] {
  return extractRuleSentences(texts).slice(-24);
}

/**
 * Text a tool or the assistant's own program put into the user's turn: a tool
 * result, a reminder to the model, a question the tool asked with its answer.
 * None of it is something the user asked for.
 */
export function isToolEcho(text: string): boolean {
  const t = text.trim();
  if (t.startsWith('[') && t.includes('] Result:')) return true;
  if (/^<[a-z_]+_results?>/.test(t)) return true;
  if (
    /^(?:\[TASK RESUMPTION\]|\[ERROR\] You did not use a tool|# TODO LIST UPDATE REQUIRED|Todo list updated|New instructions for task continuation)/.test(
      t,
    )
  ) {
    return true;
  }
  return /\(y\)es\/\(n\)o/i.test(t);
}

/**
 * A turn that asks for something: no acknowledgement, tool echo, slash
 * command, greeting, ping, or text in the assistant's voice that the user pasted.
 */
export const isRequest = (text: string) =>
  !isTrivialTurn(text) && !isToolEcho(text) && !isSlashCommand(text) && !isPing(text) && !isAssistantVoice(text);

/**
 * An opening that is only a greeting, or a question about what the folder
 * holds ("Hello! What files are in this directory?", "analyze my project").
 */
export const isSmallTalk = smallTalk;

/**
 * The request that states the work: the first that is substantial (no small
 * talk, no lone word, no sum); the first request when none is, so the only
 * request is never passed over.
 */
export function goalRequest(requests: readonly string[]): string | undefined {
  return requests.find(isSubstantial) ?? requests[0];
}

/** A usage or context limit reported as a message: the session stopping, no fault of the project. */
export const isLimitNotice = limitNotice;

/**
 * Per event: whether what follows deals with it. Seven successful results
 * after it; or, in a chat without tool results (aider and Copilot report an
 * edit as applied and give no results), a later edit; or a later assistant
 * message that reports a fix.
 */
export function settledLater(events: readonly SessionEvent[]): boolean[] {
  const out = new Array<boolean>(events.length).fill(false);
  let okAfter = 0;
  const hasResults = events.some((e) => e.kind === 'result');
  let editAfter = false;
  let fixReported = false;
  for (let i = events.length - 1; i >= 0; i--) {
    const e = events[i];
    out[i] = okAfter > 6 || fixReported || (editAfter && !hasResults);
    if (e.kind === 'result') {
      if (e.is_error !== true) okAfter += 1;
    } else if (e.kind === 'tool') {
      if (e.tool && e.file && isEditTool(e.tool)) editAfter = true;
    } else if (e.kind === 'assistant' && reportsFix(e.text ?? '')) {
      fixReported = true;
    }
  }
  return out;
}

/** The assistant's completion call: it reported the task done. */
export const COMPLETION_TOOL = 'attempt_completion';

/** The last assistant message is its completion report and nothing was asked or started after it. */
export function reportedDone(events: readonly SessionEvent[]): boolean {
  for (let i = events.length - 1; i >= 0; i--) {
    const e = events[i];
    if (e.kind === 'assistant') return e.tool === COMPLETION_TOOL;
    if (e.kind === 'tool' || e.kind === 'todo' || e.kind === 'task') return false;
    if (e.kind === 'user' && isRequest(e.text ?? '')) return false;
  }
  return false;
}

// ---- finished and open work

// A word marker must end at a word boundary ("Added", not "Addedness"); the
// symbol markers end where they end (the shared table's done line).
export const doneLinePattern = doneLineRe;

const leadingBullet = /^\s*[-*•]\s*/;

export function matchingLines(texts: readonly string[], pattern: RegExp): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  for (const text of texts) {
    for (const line of text.split('\n')) {
      if (line.trim().length >= 220 || !pattern.test(line)) continue;
      const s = squashSpace(line.replace(leadingBullet, ''));
      if (seen.has(s)) continue;
      seen.add(s);
      out.push(s);
    }
  }
  return out;
}

/** A heading of open steps ("## Next steps", "TODO:"), the shared table's. */
export const nextHeadingPattern = new RegExp(briefWords.openStepHeading, 'i');

export const openLinePattern = /^\s*(?:[-*•]\s*)?(?:\[ \]|todo[:\s]|next[:\s]|still need|remaining[:\s])/i;

const listLine = /^\s*(?:[-*•]|\d+[.)])\s+/;

export function nextStepLines(texts: readonly string[]): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  const add = (s: string) => {
    if (seen.has(s)) return;
    seen.add(s);
    out.push(s);
  };
  for (const text of texts) {
    let inList = false;
    for (const line of text.split('\n')) {
      if (nextHeadingPattern.test(line.trim())) {
        inList = true;
        continue;
      }
      if (inList) {
        if (listLine.test(line)) add(squashSpace(line.replace(listLine, '')));
        else if (line.trim() !== '') inList = false;
      } else if (openLinePattern.test(line)) {
        add(squashSpace(line.replace(leadingBullet, '')));
      }
    }
  }
  return out.slice(0, 15);
}

// ---- pages asked for

export const pageWords = [
  'home', 'homepage', 'landing', 'about', 'services', 'pricing', 'contact', 'blog', 'faq', 'testimonials',
  'portfolio', 'gallery', 'team', 'careers', 'footer', 'header', 'navbar', 'hero', 'login', 'signup',
  'dashboard', 'settings', 'profile', 'checkout', 'cart', 'admin',
];

export const pageSynonyms: Readonly<Record<string, string[]>> = {
  home: ['index', 'landing', 'main', 'app'],
  homepage: ['index', 'home', 'landing'],
  landing: ['index', 'home', 'hero'],
  navbar: ['nav', 'header', 'menu'],
  header: ['nav', 'navbar'],
  signup: ['register', 'sign-up'],
  login: ['signin', 'sign-in', 'auth'],
};

const escapeRe = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// "about" names a page only as one ("an about page", "about-us", "home,
// about, contact"); "a haiku about merge conflicts" asks for none.
const aboutAsPage = /\babout(?:[\s_-]+(?:page|pages|us|me|section|sections|tab|screen|view|link|route)\b|\s*(?:[,/&)]|$)|\s+(?:and|or)\b)/m;

export function missingPages(firstRequest: string, edited: readonly FileOp[], agentTexts: readonly string[]): string[] {
  const request = firstRequest.toLowerCase();
  const evidence = `${edited.map((f) => f.path).join(' ')} ${agentTexts.slice(-12).join(' ')}`.toLowerCase();
  return pageWords.filter((w) => {
    if (!new RegExp(`\\b${escapeRe(w)}\\b`).test(request)) return false;
    if (w === 'about' && !aboutAsPage.test(request)) return false;
    return ![w, ...(pageSynonyms[w] ?? [])].some((x) => new RegExp(`\\b${escapeRe(x)}`).test(evidence));
  });
}

// ---- similarity

export const stopWords = tableStopWords;

/** Whether two short texts say much the same: their words, stop words left out (the shared table's). */
export { isSimilar, wordSet };

// ---- the agent's last message

/**
 * A short line of an assistant message that is a limit notice in the words
 * the program writes one, left out of the message quoted, together with the
 * lines of such a message that say when the limit lifts (limitPhrases.json).
 * A line of an answer that only speaks of a limit, or of a counter that
 * resets, is the answer's.
 */
const isLimitLine = (line: string) => line.length < 200 && isNoticeText(line);
const isResetLine = (line: string) => line.length < 200 && resetLineRe.test(line);

export function lastAgentMessage(events: readonly SessionEvent[], planTexts: readonly string[]): string {
  const plans = new Set(planTexts.map(squashSpace));
  for (let i = events.length - 1; i >= 0; i--) {
    const e = events[i];
    if (e.kind !== 'assistant' || isNoticeEvent(e)) continue;
    const all = (e.text ?? '').split('\n');
    const notice = all.map(isLimitLine);
    const noticed = notice.includes(true);
    const lines = all.filter((l, j) => !(notice[j] || (noticed && isResetLine(l))));
    if (lines.join('\n').trim() === '') continue;
    const kept = lines.filter((l) => {
      if (plans.has(squashSpace(l.replace(leadingBullet, '')))) return false;
      if (nextHeadingPattern.test(l.trim())) return false;
      if (listLine.test(l) && planTexts.some((p) => isSimilar(l, p))) return false;
      return true;
    });
    return kept.join('\n').replace(/\n{3,}/g, '\n\n').trim();
  }
  return '';
}
