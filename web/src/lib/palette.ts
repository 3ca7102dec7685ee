// What the command palette lists for a query: actions, pages, chats found by
// title or by content, and the AIs a chat can continue in.

import type { SearchHit, SessionDetail, SessionSummary } from '../api/types';
import { texts } from '../texts';
import { folderName, relativeTime, sessionSourceName } from './format';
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
}

export interface PaletteInput {
  query: string;
  hits: SearchHit[];
  chats: SessionSummary[];
  detail: 'simple' | 'advanced';
  side: 'left' | 'right';
  targets: Target[];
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

function chatEntry(chat: SessionSummary, group: PaletteGroup, now: number, snippet?: string): PaletteEntry {
  return {
    id: chat.id,
    group,
    label: chat.title,
    meta:
      snippet !== undefined && snippet !== ''
        ? snippet
        : [sessionSourceName(chat), folderName(chat.cwd), relativeTime(chat.updated, now)].join(' · '),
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
  const out = fixed.filter((e) => hasAll([e.label, e.meta ?? '', e.words ?? ''].join(' ').toLowerCase(), words));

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
    out.push(chatEntry(chat, 'Chats', now, hit.snippets[0]));
  }

  // A target is found by what its entry shows ("Continue in ChatGPT") as well as by the target search.
  const targets = input.targets
    .filter((t) => t.kind !== 'export')
    .filter((t) => {
      const label = P.continueIn(t.name).toLowerCase();
      return words.every((w) => label.includes(w) || matchesTarget(t, w));
    })
    .slice(0, TARGETS);
  out.push(
    ...targets.map((t): PaletteEntry => ({ id: `t:${t.id}`, group: 'Continue in', label: P.continueIn(t.name), meta: t.blurb, target: t })),
  );
  return out;
}
