// AI polish: the fixed system prompt, the transcript sent to the user's AI,
// the reader of its JSON brief and the merge of that brief into a pack.

import type { SessionDetail, SessionEvent } from '../api/types';
import { asText, headUnits, isLimitNotice, mergeAssistantTurns, relativePath, tailUnits } from './analysis';
import { makeBlock, type Block, type BlockKind, type Pack } from './pack';
import { redactSecrets } from './redact';
import { estimateTokens } from './tokens';

export const aiSystemPrompt = [
  "You write handoff briefs that let a fresh AI coding agent continue another agent's unfinished work without seeing the original conversation. The next agent starts working immediately, so the brief must be precise and contain nothing it doesn't need.",
  '',
  'Rules:',
  "- Be concrete: exact file paths, component names, commands, versions, and the user's own wording for requirements.",
  '- Never invent progress. If you can\'t tell whether something is finished, put it under "next" and add "(check)".',
  '- Later user instructions override earlier ones; keep only the latest decision.',
  "- Capture the user's preferences and constraints (style, tools, things to avoid) as rules.",
  '- Leave out small talk, dates, model names, token counts, and anything already obvious from the files.',
  '- One short sentence per list item.',
  '',
  'Answer with one JSON object and nothing else, shaped exactly like:',
  '{"title": string, "goal": string, "state": string, "done": string[], "next": string[], "rules": string[], "gotchas": string[], "questions": string[]}',
  '- title: 3-7 words naming the task.',
  '- goal: 2-5 sentences on what the user wants overall (markdown allowed).',
  '- state: where the work stopped and why, 1-3 sentences.',
  '- next: ordered steps for the next agent, most urgent first.',
  '- gotchas: unresolved errors, traps and dead ends the previous agent hit (skip fixed ones).',
  '- questions: only real open decisions the user must make (usually empty).',
].join('\n');

/** How many hidden values a text shows ("[REDACTED]", "[REDACTED:label]"). */
export function hiddenMarks(text: string): number {
  return (text.match(/\[REDACTED(?::[a-z-]+)?\]/g) ?? []).length;
}

export const TRANSCRIPT_CAP = 360_000;
const HEAD_KEEP = 125_999;
const TAIL_KEEP = 216_000;

export const polishTexts = {
  omitted: '…(middle of the session omitted)…',
  writeNow: 'Write the handoff JSON now.',
  notABrief: 'The AI did not return a handoff. Try again or use local mode.',
  userWords: 'In the user’s words:',
  openDecisions: 'Open decisions for the user (ask only if you reach them):',
  watchOut: 'Watch out for:',
} as const;

export interface Transcript {
  text: string;
  tokens: number;
  condensed: boolean;
  /** Secrets hidden from the transcript before it was built. */
  redactions: number;
}

/**
 * A cut that sees a little beyond its limit when hiding secrets, so that a key
 * straddling the cut is hidden whole rather than left half visible.
 */
function safeCut(text: string, limit: number, count: { n: number }): string {
  const r = redactSecrets(headUnits(text, limit + 256));
  count.n += r.count;
  return headUnits(r.text, limit);
}

function safeWhole(text: string, count: { n: number }): string {
  const r = redactSecrets(text);
  count.n += r.count;
  return r.text;
}

function entryOf(e: SessionEvent, userNo: number, cwd: string | null, count: { n: number }): string | null {
  const text = e.text ?? '';
  switch (e.kind) {
    case 'user':
      return `\n[USER ${userNo}] ${safeWhole(text, count)}`;
    case 'assistant': {
      const cut = text.length > 2500 ? `${safeCut(text, 2500, count)}…` : safeWhole(text, count);
      return `[AGENT] ${cut}`;
    }
    case 'tool': {
      const parts = [e.file ? relativePath(e.file, cwd) : '', e.command ?? '', text].filter((p) => p !== '');
      return `[TOOL ${e.tool ?? ''}] ${safeCut(parts.join(' · '), 300, count)}`;
    }
    case 'todo':
    case 'task':
      return `[PLAN] ${safeCut(asText(e.data ?? null), 1200, count)}`;
    // A limit notice is the session stopping, not a fault to fix: the AI gets
    // it as a note.
    case 'result':
      if (e.is_error !== true) return null;
      return `${isLimitNotice(text) ? '[NOTE] ' : '[ERROR] '}${safeCut(text, 700, count)}`;
    case 'error':
      return `${isLimitNotice(text) ? '[NOTE] ' : '[ERROR] '}${safeCut(text, 700, count)}`;
    case 'note': {
      const long = e.tool === 'compact-summary' || e.tool === 'checkpoint';
      return `${e.tool ? `[NOTE ${e.tool}] ` : '[NOTE] '}${safeCut(text, long ? 9000 : 400, count)}`;
    }
    case 'image':
      return '[IMAGE attached by user]';
    default:
      return null;
  }
}

/**
 * The prompt for the polish. Secrets are hidden in every entry, artifact and
 * attribute before anything is sent; `redactions` says how many.
 */
export function buildAiTranscript(chat: Pick<SessionDetail, 'summary' | 'events' | 'artifacts'>, pack: Pack): Transcript {
  const s = chat.summary;
  const count = { n: 0 };
  const entries: string[] = [];
  let userNo = 0;
  for (const e of mergeAssistantTurns(chat.events ?? [])) {
    if (e.kind === 'user') userNo += 1;
    const entry = entryOf(e, userNo, s.cwd, count);
    if (entry !== null) entries.push(entry);
  }
  let body = entries.join('\n');
  let condensed = false;
  if (body.length > TRANSCRIPT_CAP) {
    condensed = true;
    const half = entries.length / 2;
    body = entries
      .filter((x, i) => x.startsWith('\n[USER ') || x.startsWith('[ERROR') || x.startsWith('[NOTE') || i > half)
      .join('\n');
    if (body.length > TRANSCRIPT_CAP) {
      body = `${headUnits(body, HEAD_KEEP)}\n${polishTexts.omitted}\n${tailUnits(body, TAIL_KEEP)}`;
    }
  }
  const artifacts = (chat.artifacts ?? [])
    .map((a) => `--- ${a.name} ---\n${safeCut(a.content ?? '', 8000, count)}`)
    .join('\n\n');
  const files = pack.blocks.find((b) => b.kind === 'files')?.body ?? '';
  const attr = (v: string) => safeWhole(v, count);
  const window = s.context_window === 0 ? '?' : String(s.context_window);
  const open =
    `<session tool="${attr(pack.sourceLabel)}" model="${attr(s.model ?? 'unknown')}" folder="${attr(s.cwd ?? 'unknown')}"` +
    ` limit_hit="${s.limit_hit ? 'true' : 'false'}" context_used="${s.context_tokens}/${window}">`;
  const lines = [
    open,
    body,
    '</session>',
    artifacts ? `<agent_artifacts>\n${artifacts}\n</agent_artifacts>` : '',
    files ? `<files_touched>\n${files}\n</files_touched>` : '',
    polishTexts.writeNow,
  ].filter((l) => l !== '');
  const text = lines.join('\n');
  return { text, tokens: estimateTokens(text), condensed, redactions: count.n };
}

export interface AiBrief {
  title?: string;
  goal?: string;
  state?: string;
  done?: string[];
  next?: string[];
  rules?: string[];
  gotchas?: string[];
  questions?: string[];
}

const listKeys = ['done', 'next', 'rules', 'gotchas', 'questions'] as const;

/** The kinds of part a polish writes. */
export const polishKinds: ReadonlySet<BlockKind> = new Set<BlockKind>(['goal', 'state', 'next', 'done', 'rules']);

/** Reads the AI's reply; throws an Error with the user's sentence when it holds no brief. */
export function parseAiBrief(reply: string): AiBrief {
  const open = reply.indexOf('{');
  const close = reply.lastIndexOf('}');
  if (open < 0 || close <= open) throw new Error(polishTexts.notABrief);
  let value: unknown;
  try {
    value = JSON.parse(reply.slice(open, close + 1));
  } catch (e) {
    throw new Error(e instanceof Error ? e.message : String(e));
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) throw new Error(polishTexts.notABrief);
  const o = value as Record<string, unknown>;
  const brief: AiBrief = {};
  for (const k of ['title', 'goal', 'state'] as const) {
    if (typeof o[k] === 'string') brief[k] = (o[k] as string).trim();
  }
  for (const k of listKeys) {
    const v = o[k];
    if (Array.isArray(v)) brief[k] = v.map((x) => asText(x === undefined ? null : x).trim()).filter((x) => x !== '');
  }
  return brief;
}

/** Whether a brief gives any text at all; one that gives none is not an answer. */
export function briefHasContent(b: AiBrief): boolean {
  return (
    !!b.title || !!b.goal || !!b.state || listKeys.some((k) => (b[k]?.length ?? 0) > 0)
  );
}

/** The user's words under a polished goal ("" when it holds none). */
export function userWordsOf(goal: string): string {
  const mark = `\n\n${polishTexts.userWords}\n\n`;
  const at = goal.indexOf(mark);
  return at < 0 ? '' : goal.slice(at + mark.length);
}

/**
 * The pack with the AI's brief merged in. `offer`: whether the AI's versions
 * of the parts the user edited wait beside them for the user's choice (a
 * polish the user asked for), or go unused (the continue run's polish, which
 * hands the user's parts over as they are).
 */
export function mergeAiBrief(pack: Pack, brief: AiBrief, model: string, now = Date.now(), offer = true): Pack {
  const T = polishTexts;
  const list = (items: string[] | undefined, mark: (i: number) => string) =>
    (items ?? []).map((x, i) => `${mark(i)}${x}`).join('\n');
  const nextBody = [
    list(brief.next, (i) => `${i + 1}. `),
    (brief.questions?.length ?? 0) > 0 ? `${brief.next?.length ? '\n' : ''}${T.openDecisions}\n${list(brief.questions, () => '- ')}` : '',
  ]
    .filter((x) => x !== '')
    .join('\n');
  const rulesBody = [
    list(brief.rules, () => '- '),
    (brief.gotchas?.length ?? 0) > 0 ? `${brief.rules?.length ? '\n' : ''}${T.watchOut}\n${list(brief.gotchas, () => '- ')}` : '',
  ]
    .filter((x) => x !== '')
    .join('\n');

  const candidates: [BlockKind, string, number | undefined][] = [
    ['goal', brief.goal ?? '', undefined],
    ['state', brief.state ?? '', undefined],
    ['next', nextBody, brief.next ? brief.next.length : undefined],
    ['done', list(brief.done, () => '- '), brief.done?.length ?? 0],
    ['rules', rulesBody, (brief.rules?.length ?? 0) + (brief.gotchas?.length ?? 0)],
  ];
  const fresh = new Map<BlockKind, Block>();
  for (const [kind, body, count] of candidates) {
    if (body.trim() === '') continue;
    const block = makeBlock(kind, body, count === undefined ? {} : { count });
    // The AI also copies values the transcript already had hidden: those are
    // hidden values of this block as well.
    const copied = Math.max(0, hiddenMarks(block.body) - block.redactions);
    fresh.set(kind, { ...block, source: 'ai', redactions: block.redactions + copied });
  }

  // A part the user wrote or edited is the user's: it stays, the only part
  // of its kind, and the AI's version waits beside it for the user to
  // choose. An older part of that kind (the AI's of an earlier polish, or
  // the chat's) goes: the user's stands for it.
  const mine = new Map<BlockKind, Block>();
  for (const b of pack.blocks) if (b.source === 'user' && fresh.has(b.kind) && !mine.has(b.kind)) mine.set(b.kind, b);
  const offered: Block[] = [];
  for (const [kind, own] of mine) {
    const ai = fresh.get(kind)!;
    fresh.delete(kind);
    let body = ai.body;
    let redactions = ai.redactions;
    if (kind === 'goal') {
      const words = own.body.includes(`\n\n${T.userWords}\n\n`) ? userWordsOf(own.body) : own.body;
      if (words !== '') {
        body = `${body}\n\n${T.userWords}\n\n${words}`;
        redactions += hiddenMarks(words);
      }
    }
    if (offer && body !== own.body) {
      offered.push({ ...ai, body, tokens: estimateTokens(body), redactions, included: own.included, priority: own.priority });
    }
  }

  const blocks: Block[] = [];
  for (const b of pack.blocks) {
    const own = mine.get(b.kind);
    if (own) {
      // Another part the user wrote of this kind stays too: the user's text is never dropped.
      if (b.source === 'user') blocks.push(b);
      continue;
    }
    const ai = fresh.get(b.kind);
    if (ai) {
      let body = ai.body;
      // The goal keeps the old text under the AI's, and with it the secrets
      // hidden there.
      let redactions = ai.redactions;
      if (b.kind === 'goal') {
        // A goal polished before holds the AI's text over the user's words:
        // only those words go under the new text, once.
        const words = b.source === 'ai' ? userWordsOf(b.body) : b.body;
        if (words !== '') {
          body = `${body}\n\n${T.userWords}\n\n${words}`;
          redactions += b.source === 'ai' ? hiddenMarks(words) : (b.redactions ?? 0);
        }
      }
      blocks.push({ ...ai, body, tokens: estimateTokens(body), included: b.included, redactions });
      fresh.delete(b.kind);
    } else {
      blocks.push(b);
    }
  }
  for (const kind of ['goal', 'state', 'next', 'done', 'rules'] as BlockKind[]) {
    const ai = fresh.get(kind);
    if (ai) blocks.push(ai);
  }
  // The AI's versions of the user's parts stand in for what an earlier
  // rebuild or polish offered for those kinds.
  const pending = [...(pack.pendingParts ?? []).filter((b) => !mine.has(b.kind)), ...offered];
  const merged: Pack = {
    ...pack,
    title: brief.title && !pack.ownTitle ? redactSecrets(brief.title.replace(/[\r\n]+/g, ' ')).text : pack.title,
    blocks,
    mode: 'ai',
    aiModel: model,
    updatedAt: now,
  };
  // The polish is of the chat as it is now.
  delete merged.awaitsPolish;
  delete merged.pendingParts;
  if (pending.length > 0) merged.pendingParts = pending;
  return merged;
}
