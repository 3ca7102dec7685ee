// The hand-off pack and its blocks, identifiers, the catalogue of chat
// sources, and the tool-name classes used to read transcripts.

import type { Shot } from '../api/types';
import { texts } from '../texts';
import { redactSecrets, secretFingerprints } from './redact';
import sourceTable from './sources.json';
import { estimateTokens } from './tokens';

export type Priority = 'critical' | 'high' | 'normal' | 'low';
export const priorities: readonly Priority[] = ['critical', 'high', 'normal', 'low'];

export type BlockKind =
  | 'goal'
  | 'state'
  | 'next'
  | 'done'
  | 'rules'
  | 'files'
  | 'errors'
  | 'artifacts'
  | 'history'
  | 'commands'
  | 'project'
  | 'conversation'
  | 'activity'
  | 'notes';

export interface BlockKindInfo {
  kind: BlockKind;
  code: string;
  title: string;
  priority: Priority;
}

export const blockKinds: readonly BlockKindInfo[] = [
  { kind: 'goal', code: 'GOAL', title: 'Goal — what the user asked for', priority: 'critical' },
  { kind: 'state', code: 'STOP', title: 'Where the last agent stopped', priority: 'critical' },
  { kind: 'next', code: 'NEXT', title: 'Next steps', priority: 'critical' },
  { kind: 'done', code: 'DONE', title: 'Already done — don’t redo', priority: 'high' },
  { kind: 'rules', code: 'RULE', title: 'Rules & preferences from the user', priority: 'high' },
  { kind: 'files', code: 'FILE', title: 'Files the agent worked on', priority: 'high' },
  { kind: 'errors', code: 'ERR', title: 'Errors seen recently', priority: 'high' },
  { kind: 'artifacts', code: 'PLAN', title: 'Plans & notes the agent wrote', priority: 'high' },
  { kind: 'history', code: 'HIST', title: 'Earlier history (summary by the previous agent)', priority: 'high' },
  { kind: 'commands', code: 'CMD', title: 'Commands run', priority: 'normal' },
  { kind: 'project', code: 'PROJ', title: 'Project snapshot', priority: 'normal' },
  { kind: 'conversation', code: 'CHAT', title: 'Conversation digest', priority: 'low' },
  { kind: 'activity', code: 'ACT', title: 'What the user was doing on the PC', priority: 'low' },
  { kind: 'notes', code: 'NOTE', title: 'Notes from you', priority: 'critical' },
];

export function blockKindInfo(kind: BlockKind): BlockKindInfo {
  const info = blockKinds.find((k) => k.kind === kind);
  if (!info) throw new Error(`Unknown block kind ${kind}`);
  return info;
}

export interface Block {
  id: string;
  kind: BlockKind;
  code: string;
  title: string;
  body: string;
  tokens: number;
  priority: Priority;
  included: boolean;
  source: 'local' | 'user' | 'ai';
  redactions: number;
  /** Fingerprints of the secrets hidden in the body, so that each is counted once across blocks. */
  secrets?: string[];
  count?: number;
}

export interface HandoffEntry {
  ts: number;
  target: string;
  tokens: number;
  files: string[];
}

export interface PackShot extends Shot {
  included: boolean;
  /** One of the chat's own pictures, not one the user added: a rebuild takes the chat's pictures as they are then. */
  fromChat?: boolean;
}

/** Where the pictures the user adds come from: a screenshot or the clipboard. */
const ownShotSources: ReadonlySet<string> = new Set(['screen', 'clipboard']);

/**
 * Whether a pack's picture is one of its chat's. A pack stored before
 * pictures were marked tells them by where they came from.
 */
export function isChatShot(shot: Pick<PackShot, 'fromChat' | 'source'>): boolean {
  return shot.fromChat ?? !ownShotSources.has(shot.source);
}

/**
 * The pack's pictures with the chat's taken as the chat holds them now
 * (`chat`, in its order; one the user left out and still there stays left
 * out), followed by the pictures the user added. The chat's earlier pictures
 * go: a chat rewritten with other pictures has only those.
 */
export function withChatShots(shots: readonly PackShot[], chat: readonly PackShot[]): PackShot[] {
  const before = new Map<string, PackShot>();
  for (const s of shots) if (isChatShot(s)) before.set(s.path, s);
  const fresh = chat.map((s): PackShot => {
    const was = before.get(s.path);
    return { ...s, fromChat: true, included: was ? was.included : s.included };
  });
  return [...fresh, ...shots.filter((s) => !isChatShot(s))];
}

export interface PackStats {
  contextTokens: number;
  contextWindow: number;
  limitHit: boolean;
  limitNote?: string | null;
  turns: number;
}

export type NextStepKind = 'finish' | 'fix' | 'test' | 'review' | 'blog' | 'custom';

export interface Pack {
  id: string;
  createdAt: number;
  updatedAt: number;
  title: string;
  sessionId?: string;
  source: string;
  sourceLabel: string;
  project: string | null;
  model?: string | null;
  blocks: Block[];
  shots: PackShot[];
  mode: 'local' | 'ai';
  /** The hand-offs made from this pack, oldest first (saved under this name in the stored packs). */
  zeltos: HandoffEntry[];
  stats: PackStats;
  nextStep?: { kind: NextStepKind; text?: string };
  aiModel?: string;
  /** What the pack was built from, so that a chat that carried on is noticed. */
  builtFrom?: BuiltFrom;
  /** Fresh versions of parts the user edited, built after the chat changed them: the user chooses. */
  pendingParts?: Block[];
  /**
   * The chat carried on after the AI polish: the polished parts are from
   * before, the rest is up to date, and a new polish would bring them along.
   */
  awaitsPolish?: boolean;
  /** The user named the pack: the name stays through every rebuild and polish. */
  ownTitle?: boolean;
}

export interface BuiltFrom {
  /** The session's update time and event count when it was read. */
  updated: number;
  events: number;
  limitHit: boolean;
  /** The title the chat gave the pack. */
  title: string;
  /** Kind -> a fingerprint of the body the builder made for the first part of that kind. */
  parts: Record<string, string>;
}

// ---- identifiers

let idCounter = 0;

/** prefix + time in base 36 + a page-wide counter in base 36 + up to four random base-36 digits. */
export function newId(prefix = 'b'): string {
  const counter = idCounter++;
  const random = Math.random().toString(36).slice(2, 6);
  return `${prefix}${Date.now().toString(36)}${counter.toString(36)}${random}`;
}

// ---- blocks

export function makeBlock(kind: BlockKind, text: string, extra: Partial<Block> = {}): Block {
  const info = blockKindInfo(kind);
  const { text: body } = redactSecrets(text.trim());
  const secrets = secretFingerprints(text.trim());
  return {
    id: newId('b'),
    kind,
    code: info.code,
    title: info.title,
    body,
    tokens: estimateTokens(body),
    priority: info.priority,
    included: true,
    source: 'local',
    redactions: secrets.length,
    secrets,
    ...extra,
  };
}

export function editBlock(block: Block, text: string): Block {
  const { text: body } = redactSecrets(text);
  const found = secretFingerprints(text);
  const secrets = block.secrets ? [...new Set([...block.secrets, ...found])] : undefined;
  return {
    ...block,
    body,
    tokens: estimateTokens(body),
    redactions: secrets ? secrets.length : block.redactions + found.length,
    ...(secrets ? { secrets } : {}),
    // A part the user edited is theirs, whoever wrote it first: a polish
    // keeps it and offers its own version beside it.
    source: 'user',
  };
}

/** The secrets hidden in the blocks, each counted once; a block without fingerprints counts its own number. */
export function countSecrets(blocks: readonly Block[]): number {
  const seen = new Set<string>();
  let other = 0;
  for (const b of blocks) {
    if (b.secrets) for (const s of b.secrets) seen.add(s);
    else other += b.redactions ?? 0;
  }
  return seen.size + other;
}

// ---- chat sources

export interface SourceEntry {
  id: string;
  name: string;
  logo?: string;
  mark: string;
  color: string;
  where: string;
}

/** One row of the table of sources the back end reads (sources.json). */
export interface SourceRow extends SourceEntry {
  /** The hand-off target of the same tool, which draws on the same usage limit. */
  target?: string;
}

/** The sources the back end reads, in the order of the list of sources: the table both sides read. */
export const sourceRows: readonly SourceRow[] = sourceTable.sources;

/** Where a chat came from that no source read: pasted or imported chats, and the user's own notes. */
const pageOrigins: readonly SourceEntry[] = [
  { id: 'pasted', name: 'Web chat', mark: 'W', color: '#cbd5e1', where: 'Chats you paste or import' },
  { id: 'manual', name: 'Your notes', mark: 'N', color: '#7ee0c3', where: '' },
];

export const sourceCatalogue: Readonly<Record<string, SourceEntry>> = Object.fromEntries(
  [...sourceRows, ...pageOrigins].map(({ id, name, logo, mark, color, where }) => [
    id,
    logo === undefined ? { id, name, mark, color, where } : { id, name, logo, mark, color, where },
  ]),
);

/** The entry of a source id; one the table does not hold (a pack kept from a source since removed) is named from its id. */
export function sourceEntry(id: string): SourceEntry {
  const known = sourceCatalogue[id];
  if (known) return known;
  const name = id
    .replace(/-/g, ' ')
    .split(' ')
    .map((w) => (w ? w[0].toUpperCase() + w.slice(1) : w))
    .join(' ');
  return { id, name, mark: id.slice(0, 2).toUpperCase(), color: '#cbd5e1', where: '' };
}

export function labelForSource(id: string, label?: string | null): string {
  const given = label ?? null;
  if (id === 'pasted') return given ?? texts.labels.pasted;
  if (id === 'manual') return texts.labels.manual;
  if (id === 'custom') return given ?? texts.labels.custom;
  return sourceEntry(id).name;
}

// ---- tool-name classes

export function isReadTool(name: string): boolean {
  const n = name.toLowerCase();
  return /(?:^|_)(?:read|view)(?:_|file|$)/.test(n) || ['read_many_files', 'readfile', 'viewfile'].some((p) => n.includes(p));
}

export function isEditTool(name: string): boolean {
  const n = name.toLowerCase();
  return ['edit', 'write', 'replace', 'create', 'patch', 'insert', 'apply'].some((p) => n.includes(p)) && !isReadTool(name);
}

const writeToolNames = new Set(['write', 'write_to_file', 'write_file', 'create_file', 'create_new_file', 'copilot_createfile']);

export function isWriteTool(name: string): boolean {
  return writeToolNames.has(name.toLowerCase());
}
