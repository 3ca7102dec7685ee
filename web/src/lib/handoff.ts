// The hand-off document: its head, the sections in their fixed order, the
// next-step paragraph, the kick-off message, and the fit of the chat variant
// into a target's token budget. Nothing here changes the pack.

import type { OutFile } from '../api/types';
import { headUnits } from './analysis';
import { isNoTaskStep } from './briefAnswer';
import type { Block, BlockKind, NextStepKind, Pack, PackShot, Priority } from './pack';
import { redactSecrets } from './redact';
import type { Target } from './targets';
import { estimateTokens } from './tokens';

export const sectionHeadings: readonly { kind: BlockKind; heading: string }[] = [
  { kind: 'notes', heading: 'Notes from the user' },
  { kind: 'goal', heading: 'Goal' },
  { kind: 'rules', heading: 'Rules from the user — follow exactly' },
  { kind: 'done', heading: 'Already done — don’t redo' },
  { kind: 'next', heading: 'Still to do, in order' },
  { kind: 'state', heading: 'Where the previous AI stopped' },
  { kind: 'errors', heading: 'Open problems' },
  { kind: 'files', heading: 'Files changed so far' },
  { kind: 'artifacts', heading: 'The previous AI’s plan' },
  { kind: 'history', heading: 'Earlier context' },
  { kind: 'project', heading: 'Project overview' },
  { kind: 'commands', heading: 'Commands that were run' },
  { kind: 'conversation', heading: 'Conversation digest' },
  { kind: 'activity', heading: 'What the user was doing' },
];

const sectionIndex = new Map(sectionHeadings.map((s, i) => [s.kind, i]));
const headingOf = new Map(sectionHeadings.map((s) => [s.kind, s.heading]));

export const priorityRank: Readonly<Record<Priority, number>> = { critical: 0, high: 1, normal: 2, low: 3 };

export const nextStepChoices: readonly { kind: NextStepKind; label: string }[] = [
  { kind: 'finish', label: 'Finish what’s left' },
  { kind: 'fix', label: 'Fix problems first' },
  { kind: 'test', label: 'Test everything' },
  { kind: 'review', label: 'Review before changing' },
  { kind: 'blog', label: 'Draft blog post / write-up' },
];

/** The document's fixed texts. */
export const docTexts = {
  title: (title: string) => `# Continue: ${title}`,
  stopLimit: ', which stopped at its usage limit',
  stopMemory: ', which ran low on memory',
  introManual: 'You’re taking over a task',
  intro: (label: string, stop: string) => `You’re taking over a task from another AI (${label})${stop}`,
  everything: '. This brief is everything you need — the earlier conversation isn’t available.',
  startNow:
    'Start working right away. Don’t restart the project, don’t redo finished work, and follow the user’s rules exactly. If something below is marked “check”, verify it in the files instead of assuming.',
  chatFiles: 'When you change a file, show the complete updated file.',
  pasteShots: (n: number) =>
    `The user will paste ${n} screenshot${n > 1 ? 's' : ''} after this message — use them as references.`,
  nextHeading: '## Your next step',
  then: ' Then continue down “Still to do”.',
  // An item that ends with its own mark gets no second full stop.
  startWith: (item: string, then: string) => `Start with: ${item}${/[.!?…]$/.test(item) ? '' : '.'}${then}`,
  customFallback: 'Pick up where the previous AI stopped and finish the goal.',
  finishFallback: 'Pick up where the previous AI stopped (below) and finish the goal.',
  finishBare: 'Finish the goal.',
  fix: 'First fix everything under “Open problems” and make sure the project runs.',
  test: 'First check that what’s already done really works — run it and try the main flows — and fix what’s broken.',
  review:
    'First read the files changed so far and confirm they match the goal and the user’s rules; fix anything that doesn’t.',
  blog: 'Draft a complete, engaging technical blog post and project breakdown based on this idea and session: explain the concept, architecture, key code snippets, challenges solved, and next steps.',
  screenshots: '## Screenshots',
  shortened: '\n…(shortened to fit)',
  kickoff: (dir: string, shots: boolean, fromAI: boolean) =>
    `Continue the task in this project. Your full brief${fromAI ? ' from the previous AI' : ''} is in ${dir}/HANDOFF.md${
      shots ? ` (screenshots in ${dir}/shots)` : ''
    }. Read it, then start right away on “Your next step”. Don’t redo finished work.`,
} as const;

const D = docTexts;

/** The chat asked for nothing: the next step says so, and no section repeats it. */
const noTaskOf = (pack: Pack) => pack.blocks.some((b) => b.kind === 'next' && b.included && isNoTaskStep(b.body));

export function orderedBlocks(pack: Pack): Block[] {
  return pack.blocks
    .filter((b) => b.included && b.body.trim() !== '' && !(b.kind === 'next' && isNoTaskStep(b.body)))
    .map((b, i) => ({ b, i }))
    .sort((x, y) => (sectionIndex.get(x.b.kind) ?? 99) - (sectionIndex.get(y.b.kind) ?? 99) || x.i - y.i)
    .map((x) => x.b);
}

function nextItems(pack: Pack): string[] {
  const block = pack.blocks.find((b) => b.kind === 'next' && b.included);
  if (!block) return [];
  const out: string[] = [];
  for (const line of block.body.split('\n')) {
    const m = /^\s*\d+[.)]\s+(.*)$/.exec(line);
    if (m) out.push(m[1].replace(/\s+\*\(.*\)\*\s*$/, '').trim());
  }
  return out;
}

export function firstNextItem(pack: Pack): string {
  return nextItems(pack)[0] ?? '';
}

const skippedPeek = /^(?:original request|most recent request|last message from|working folder|other instructions)/i;

/**
 * The one-line preview of a block: its first line that says something, with
 * the Markdown marks in front taken off (quote, bullet, heading, a check box
 * "[x]" or "[ ]"). A word that begins with "x" keeps it.
 */
export function blockPeek(body: string, empty = ''): string {
  for (const raw of body.split('\n')) {
    const line = raw
      .replace(/^(?:\s*(?:[>*~#-]+|\[[ xX]?\]|[xX])(?=\s|$))*\s*/, '')
      .trim();
    if (line === '' || skippedPeek.test(line)) continue;
    return line.replace(/[`*⚠]/g, '').replace(/\s+/g, ' ').trim();
  }
  return empty;
}

/** A user-written text with secrets hidden and kept on one line where it must be. */
function safeText(text: string): { text: string; hidden: number } {
  const r = redactSecrets(text);
  return { text: r.text, hidden: r.count };
}

function nextStepParts(pack: Pack): { text: string; hidden: number } {
  const items = nextItems(pack);
  const item = items[0] ?? '';
  // "Still to do" is pointed at only when it holds more than this one step,
  // and "(below)" only when the brief says where the previous AI stopped.
  const then = items.length > 1 ? D.then : '';
  const stateShown = orderedBlocks(pack).some((b) => b.kind === 'state');
  const kind = pack.nextStep?.kind ?? 'finish';
  if (kind === 'finish' && noTaskOf(pack)) return { text: pack.blocks.find((b) => b.kind === 'next')!.body.trim(), hidden: 0 };
  switch (kind) {
    case 'custom': {
      const own = safeText((pack.nextStep?.text ?? '').trim());
      if (own.text !== '') return own;
      return { text: item ? D.startWith(item, then) : fromPreviousAI(pack) ? D.customFallback : D.finishBare, hidden: 0 };
    }
    case 'fix':
      return { text: D.fix + then, hidden: 0 };
    case 'test':
      return { text: D.test + then, hidden: 0 };
    case 'review':
      return { text: D.review + then, hidden: 0 };
    case 'blog':
      return { text: D.blog, hidden: 0 };
    default:
      return { text: item ? D.startWith(item, then) : stateShown ? D.finishFallback : D.finishBare, hidden: 0 };
  }
}

export function nextStepText(pack: Pack): string {
  return nextStepParts(pack).text;
}

function headParts(pack: Pack, chat: boolean, pasteCount: number): { text: string; hidden: number } {
  const st = pack.stats;
  const stop = st?.limitHit
    ? D.stopLimit
    : st && st.contextWindow !== 0 && st.contextTokens / st.contextWindow >= 0.8
      ? D.stopMemory
      : '';
  const intro = pack.source === 'manual' ? D.introManual : D.intro(pack.sourceLabel, stop);
  // The title is the user's (or an AI's) text: secrets hidden, kept on the heading line.
  const oneLine = pack.title.replace(/[\r\n\v\f\u0085\u2028\u2029]+/g, ' ');
  const title = safeText(oneLine.trim() !== '' ? oneLine : `${pack.sourceLabel || 'Hand-off'} session`);
  const next = nextStepParts(pack);
  // With no task there is nothing to start on.
  const lines = [D.title(title.text), '', intro + D.everything, ...(noTaskOf(pack) ? [] : [D.startNow])];
  if (chat) lines.push(D.chatFiles);
  if (chat && pasteCount > 0) lines.push(D.pasteShots(pasteCount));
  lines.push('', D.nextHeading, next.text);
  return { text: lines.join('\n'), hidden: title.hidden + next.hidden };
}

export function handoffHead(pack: Pack, chat: boolean, pasteCount: number): string {
  return headParts(pack, chat, pasteCount).text;
}

function section(b: Block): string {
  return `## ${headingOf.get(b.kind) ?? b.title}\n${b.body.trim()}`;
}

function shotsPart(names: readonly string[]): string {
  return [D.screenshots, ...names.map((n) => `- \`shots/${n}\``)].join('\n');
}

function renderWithHead(head: string, blocks: readonly Block[], shotNames: readonly string[], chat: boolean): string {
  const parts = [head, ...blocks.map(section)];
  if (!chat && shotNames.length > 0) parts.push(shotsPart(shotNames));
  return `${parts.join('\n\n')}\n`;
}

export function renderHandoffMarkdown(
  pack: Pack,
  blocks: readonly Block[],
  shotNames: readonly string[],
  chat: boolean,
  pasteCount: number,
): string {
  return renderWithHead(handoffHead(pack, chat, pasteCount), blocks, shotNames, chat);
}

/** Length of the rendered document, worked out without building it. */
function renderedLength(headLength: number, bodyLengths: readonly number[], blocks: readonly Block[], tail: number) {
  let n = headLength + 1 + tail;
  blocks.forEach((b, i) => {
    n += 2 + 3 + (headingOf.get(b.kind) ?? b.title).length + 1 + bodyLengths[i];
  });
  return n;
}

/** `estimateTokens` of a text of that many units. */
const tokensOfLength = (n: number) => Math.ceil((n * 5) / 19);

/** Closes a code fence that a cut left open, so later sections stay prose. */
function closeOpenFence(text: string): string {
  let open: string | null = null;
  for (const line of text.split('\n')) {
    const m = /^\s*(`{3,})/.exec(line);
    if (!m) continue;
    if (open === null) open = m[1];
    else if (m[1].length >= open.length && line.trim() === m[1]) open = null;
  }
  return open === null ? text : `${text}\n${open}`;
}

export interface Fit {
  blocks: Block[];
  trimmed: string[];
}

export function fitToBudget(
  pack: Pack,
  budget: number,
  shotNames: readonly string[],
  chat: boolean,
  pasteCount: number,
): Fit {
  const head = handoffHead(pack, chat, pasteCount);
  return fitWithHead(head, orderedBlocks(pack), budget, shotNames, chat);
}

function fitWithHead(head: string, ordered: Block[], budget: number, shotNames: readonly string[], chat: boolean): Fit {
  let blocks = ordered;
  const tail = !chat && shotNames.length > 0 ? 2 + shotsPart(shotNames).length : 0;
  let bodies = blocks.map((b) => b.body.trim().length);
  const size = () => tokensOfLength(renderedLength(head.length, bodies, blocks, tail));
  if (!Number.isFinite(budget) || size() <= budget) return { blocks, trimmed: [] };

  const trimmed: string[] = [];
  const candidates = blocks
    .map((b, i) => ({ b, i }))
    .filter((x) => x.b.priority !== 'critical')
    .sort(
      (x, y) =>
        (priorityRank[y.b.priority] ?? 0) - (priorityRank[x.b.priority] ?? 0) ||
        y.b.tokens - x.b.tokens ||
        x.i - y.i,
    );
  for (const { b } of candidates) {
    if (size() <= budget) break;
    if ((priorityRank[b.priority] ?? 0) < priorityRank.normal) break;
    const at = blocks.indexOf(b);
    blocks = blocks.filter((_, i) => i !== at);
    bodies = bodies.filter((_, i) => i !== at);
    trimmed.push(`${b.code} removed`);
  }

  blocks = blocks.slice();
  for (let pass = 0; pass < 40 && size() > budget; pass++) {
    let longest = -1;
    blocks.forEach((b, i) => {
      if (longest < 0 || b.body.length > blocks[longest].body.length) longest = i;
    });
    if (longest < 0 || blocks[longest].body.length < 400) break;
    const b = blocks[longest];
    const over = size() - budget;
    const keep = Math.max(300, Math.floor(b.body.length - over * 3.8 - 200));
    const body = closeOpenFence(headUnits(b.body, keep).trimEnd()) + D.shortened;
    blocks[longest] = { ...b, body, tokens: estimateTokens(body) };
    bodies[longest] = body.trim().length;
    const note = `${b.code} shortened`;
    if (!trimmed.includes(note)) trimmed.push(note);
  }
  return { blocks, trimmed };
}

export function shotFileName(path: string, position: number): string {
  if (path.startsWith('data:')) return `screenshot-${position + 1}.png`;
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1];
}

/** A handoff the user started blank has no previous AI to pick up from. */
function fromPreviousAI(pack: Pick<Pack, 'source'>): boolean {
  return pack.source !== 'manual';
}

export function kickoffMessage(dir = '.zelto', shots = false, fromAI = true): string {
  return D.kickoff(dir, shots, fromAI);
}

export interface HandoffFiles {
  markdown: string;
  tokens: number;
  trimmed: string[];
  kickoff: string;
  files: OutFile[];
  shotNames: string[];
  /** Secrets found and hidden in the title and the user's own instruction while rendering. */
  hidden: number;
}

/**
 * The brief for one target. `sendShots` false leaves the screenshots out of the
 * document as well, so it never lists or announces pictures that are not sent.
 */
export function buildHandoffFiles(pack: Pack, target: Pick<Target, 'kind' | 'budget'>, dir = '.zelto', sendShots = true): HandoffFiles {
  const shots: PackShot[] = sendShots ? pack.shots.filter((s) => s.included !== false) : [];
  const shotNames = shots.map((s, i) => shotFileName(s.path, i));
  if (target.kind === 'chat') {
    const head = headParts(pack, true, shots.length);
    const fit = fitWithHead(head.text, orderedBlocks(pack), target.budget, [], true);
    const markdown = renderWithHead(head.text, fit.blocks, [], true);
    return { markdown, tokens: estimateTokens(markdown), trimmed: fit.trimmed, kickoff: markdown, files: [], shotNames, hidden: head.hidden };
  }
  const head = headParts(pack, false, 0);
  const markdown = renderWithHead(head.text, orderedBlocks(pack), shotNames, false);
  return {
    markdown,
    tokens: estimateTokens(markdown),
    trimmed: [],
    kickoff: kickoffMessage(dir, shots.length > 0, fromPreviousAI(pack)),
    files: [{ name: 'HANDOFF.md', content: markdown }],
    shotNames,
    hidden: head.hidden,
  };
}

/**
 * The ids of the chat targets whose brief would be shortened, working out the
 * document once and fitting only for the budgets it does not fit.
 */
export function shortenedChatTargets(pack: Pack, targets: readonly Pick<Target, 'id' | 'kind' | 'budget'>[], sendShots = true): Set<string> {
  const out = new Set<string>();
  const chats = targets.filter((t) => t.kind === 'chat');
  if (chats.length === 0) return out;
  const pasteCount = sendShots ? pack.shots.filter((s) => s.included !== false).length : 0;
  const head = headParts(pack, true, pasteCount).text;
  const ordered = orderedBlocks(pack);
  const size = tokensOfLength(renderedLength(head.length, ordered.map((b) => b.body.trim().length), ordered, 0));
  for (const t of chats) {
    if (size > t.budget && fitWithHead(head, ordered, t.budget, [], true).trimmed.length > 0) out.add(t.id);
  }
  return out;
}

export function packTokens(pack: Pack): number {
  return estimateTokens(renderHandoffMarkdown(pack, orderedBlocks(pack), [], false, 0));
}
