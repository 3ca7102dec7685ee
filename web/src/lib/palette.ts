// What the command palette lists for a query: actions, pages, chats found by
// title or by content, and the AIs a chat can continue in.

import type { SearchHit, SessionDetail, SessionSummary } from '../api/types';
import { texts } from '../texts';
import { folderName, relativeTime, resetTimeText, sessionSourceName } from './format';
import { briefWords } from './briefWords';
import { redactSecrets } from './redact';
import { matchesTarget, type Target } from './targets';

const P = texts.palette;

export type PaletteGroup = 'Actions' | 'Go to' | 'Recent chats' | 'Chats' | 'Continue in';

export interface PaletteEntry {
  id: string;
  group: PaletteGroup;
  label: string;
  meta?: string;
  words?: string;
  /** The chat's source, for chat entries. */
  source?: string;
  /** The target, for "Continue in" entries. */
  target?: Target;
  /** For a content hit: its snippet, masked and cut around the match, which is marked. */
  snippet?: SnippetParts;
}

export interface SnippetParts {
  before: string;
  match: string;
  after: string;
}

const AROUND = 44;

// A key cut off where the snippet ends is too short for the brief's rules to
// know it: there its start alone is enough to hide the rest. A whole word
// inside the snippet is left to the shapes (a real key is long enough for
// them), so an identifier that merely starts alike (hf_hub_download) stays.
// The starts are the shared table's (briefWords.json's "tokenPrefixes"),
// with the palette's own.
const escaped = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const keyStarts = [...briefWords.tokenPrefixes.shared, ...briefWords.tokenPrefixes.palette.list];
const cutKey = new RegExp(`\\b(?:${keyStarts.map(escaped).join('|')})[^\\s"'\`,;…]*…?$`);
const assigned = /((?:key|token|secret|passw(?:or)?d|pwd)\w*["']?\s*[:=]\s*["']?)(?!\[REDACTED)[^\s"'`,;]+/gi;

/** A snippet with every secret hidden, at least as the brief hides them. */
export function maskSnippet(text: string): string {
  return redactSecrets(text).text.replace(cutKey, '[REDACTED]').replace(assigned, '$1[REDACTED]');
}

/**
 * A search snippet as the palette shows it: secrets masked as in the brief,
 * cut to a window centred on the first query word found, which is marked.
 */
export function snippetParts(snippet: string, words: string[]): SnippetParts {
  const text = maskSnippet(snippet.replace(/\s+/g, ' ').trim());
  const lower = text.toLowerCase();
  let at = -1;
  let word = '';
  for (const w of words) {
    at = lower.indexOf(w);
    if (at >= 0) {
      word = w;
      break;
    }
  }
  if (at < 0) return { before: cut(text, 0, AROUND * 2), match: '', after: '' };
  const from = Math.max(0, at - AROUND);
  const to = Math.min(text.length, at + word.length + AROUND);
  const before = (from > 0 ? '…' : '') + text.slice(from, at).replace(/^\S*\s/, from > 0 ? '' : '$&');
  const after = text.slice(at + word.length, to) + (to < text.length ? '…' : '');
  return { before, match: text.slice(at, at + word.length), after };
}

function cut(text: string, from: number, n: number): string {
  return text.length - from > n ? `${text.slice(from, from + n)}…` : text.slice(from);
}

export interface PaletteInput {
  query: string;
  hits: SearchHit[];
  chats: SessionSummary[];
  detail: 'simple' | 'advanced';
  side: 'left' | 'right';
  targets: Target[];
  /** The targets that wait for a usage limit: target id -> the time it resets (null: unknown). */
  limited?: ReadonlyMap<string, number | null>;
  now?: number;
}

const RECENT = 6;
const TITLE_MATCHES = 8;
const CONTENT_MATCHES = 8;
const TARGETS = 6;

/** The fixed actions and pages, in their order; two labels follow the settings. */
export function fixedEntries(detail: 'simple' | 'advanced', side: 'left' | 'right'): PaletteEntry[] {
  return [
    { id: 'continue', group: 'Actions', label: P.continue, meta: P.continueKeys, words: 'handoff zelto send move switch' },
    { id: 'paste', group: 'Actions', label: P.paste, meta: P.pasteMeta, words: 'web bring in import' },
    { id: 'import', group: 'Actions', label: P.import, meta: P.importMeta, words: 'export open upload' },
    { id: 'shot', group: 'Actions', label: P.shot, meta: P.shotKeys, words: 'capture image picture' },
    { id: 'blank', group: 'Actions', label: P.blank, words: 'new blank empty' },
    { id: 'activity', group: 'Go to', label: P.activity, words: 'apps clipboard timeline' },
    { id: 'projects', group: 'Go to', label: P.projects, words: 'folders' },
    { id: 'settings', group: 'Go to', label: P.settings, words: 'options preferences keys' },
    {
      id: 'detail',
      group: 'Go to',
      label: detail === 'advanced' ? P.toSimple : P.toAdvanced,
      words: 'simple advanced detail tokens',
    },
    { id: 'side', group: 'Go to', label: P.moveButton(side === 'left' ? 'right' : 'left'), words: 'dock edge side position' },
  ];
}

function chatEntry(chat: SessionSummary, group: PaletteGroup, now: number, snippet?: string, words: string[] = []): PaletteEntry {
  const parts = snippet !== undefined && snippet !== '' ? snippetParts(snippet, words) : null;
  return {
    id: chat.id,
    group,
    label: chat.title,
    meta: parts
      ? parts.before + parts.match + parts.after
      : [sessionSourceName(chat), folderName(chat.cwd), relativeTime(chat.updated, now)].join(' · '),
    ...(parts ? { snippet: parts } : {}),
    source: chat.source,
  };
}

const hasAll = (hay: string, words: string[]) => words.every((w) => hay.includes(w));

/** The chats of the list: read sessions and pasted chats, newest first. */
export function paletteChats(sessions: SessionSummary[], pasted: SessionDetail[]): SessionSummary[] {
  return [...sessions, ...pasted.map((p) => p.summary)].sort((a, b) => b.updated - a.updated);
}

/** Pasted chats whose events hold the whole query as one piece of text. */
export function pastedHits(pasted: SessionDetail[], query: string): SearchHit[] {
  const q = query.toLowerCase();
  return pasted
    .filter((p) => JSON.stringify(p.events).toLowerCase().includes(q))
    .map((p) => ({
      id: p.summary.id,
      title: p.summary.title,
      source: 'pasted',
      cwd: p.summary.cwd,
      updated: p.summary.updated,
      score: 1,
      snippets: [p.summary.first_prompt ?? ''],
    }));
}

/** How well an entry's name matches the query: 0 it starts with it, 1 a word starts with it, 2 holds it, 3 only its other words. */
export function nameRank(label: string, words: string[]): number {
  const name = label.toLowerCase();
  const first = words.join(' ');
  if (name.startsWith(first)) return 0;
  const nameWords = name.split(/[^\p{L}\p{N}]+/u);
  if (words.every((w) => nameWords.some((n) => n.startsWith(w)))) return 1;
  if (words.every((w) => name.includes(w))) return 2;
  return 3;
}

/** Whether a query is long enough to search chat contents. */
export function searchesContent(query: string): boolean {
  return query.trim().length >= 2;
}

/** The palette's list for one query. */
export function paletteList(input: PaletteInput): PaletteEntry[] {
  const now = input.now ?? Date.now();
  const fixed = fixedEntries(input.detail, input.side);
  const words = input.query.toLowerCase().split(/\s+/).filter((w) => w !== '');
  if (words.length === 0) {
    return [
      ...fixed.filter((e) => e.group === 'Actions'),
      ...input.chats.slice(0, RECENT).map((c) => chatEntry(c, 'Recent chats', now)),
      ...fixed.filter((e) => e.group === 'Go to'),
    ];
  }
  // The entry whose name matches best comes first, so that Enter runs what was typed.
  const out = fixed
    .filter((e) => hasAll([e.label, e.meta ?? '', e.words ?? ''].join(' ').toLowerCase(), words))
    .map((e, i) => ({ e, i, rank: nameRank(e.label, words) }))
    .sort((a, b) => a.rank - b.rank || a.i - b.i)
    .map((x) => x.e);

  const byTitle = input.chats.filter((c) =>
    hasAll([c.title, sessionSourceName(c), c.cwd ?? ''].join(' ').toLowerCase(), words),
  );
  out.push(...byTitle.slice(0, TITLE_MATCHES).map((c) => chatEntry(c, 'Chats', now)));
  const titled = new Set(byTitle.map((c) => c.id));
  const byId = new Map(input.chats.map((c) => [c.id, c]));
  const listed = new Set<string>();
  for (const hit of input.hits) {
    if (listed.size >= CONTENT_MATCHES) break;
    const chat = byId.get(hit.id);
    if (!chat || titled.has(hit.id) || listed.has(hit.id)) continue;
    listed.add(hit.id);
    out.push(chatEntry(chat, 'Chats', now, hit.snippets[0], words));
  }

  // A target is found by what its entry shows ("Continue in ChatGPT") as well as by the target search.
  // One at its usage limit stays on offer after the others, saying when it is back.
  const limited = input.limited ?? new Map<string, number | null>();
  const found = input.targets
    .filter((t) => t.kind !== 'export')
    .filter((t) => {
      const label = P.continueIn(t.name).toLowerCase();
      return words.every((w) => label.includes(w) || matchesTarget(t, w));
    });
  const targets = [...found.filter((t) => !limited.has(t.id)), ...found.filter((t) => limited.has(t.id))].slice(0, TARGETS);
  const line = (t: Target) => {
    if (!limited.has(t.id)) return t.blurb;
    const at = limited.get(t.id);
    return at ? texts.continueDialog.limitResets(resetTimeText(at, now)) : texts.continueDialog.atLimit;
  };
  out.push(
    ...targets.map((t): PaletteEntry => ({ id: `t:${t.id}`, group: 'Continue in', label: P.continueIn(t.name), meta: line(t), target: t })),
  );
  return out;
}
