// The folders of the Projects page: the user's own, then those chats used.

import type { AutosaveEntry, SessionSummary } from '../api/types';

export interface ProjectFolder {
  path: string;
  sessions: number;
  last: number;
  mine: boolean;
}

export function projectFolders(projects: readonly string[], sessions: readonly SessionSummary[]): ProjectFolder[] {
  const byKey = new Map<string, ProjectFolder>();
  for (const path of projects) {
    const key = path.toLowerCase();
    const had = byKey.get(key);
    if (had) had.path = path;
    else byKey.set(key, { path, sessions: 0, last: 0, mine: true });
  }
  for (const s of sessions) {
    if (!s.cwd) continue;
    const key = s.cwd.toLowerCase();
    let entry = byKey.get(key);
    if (!entry) {
      entry = { path: s.cwd, sessions: 0, last: 0, mine: false };
      byKey.set(key, entry);
    }
    entry.sessions += 1;
    entry.last = Math.max(entry.last, s.updated);
  }
  return [...byKey.values()]
    .map((f, i) => ({ f, i }))
    .sort((a, b) => Number(b.f.mine) - Number(a.f.mine) || b.f.last - a.f.last || a.i - b.i)
    .map(({ f }) => f);
}

/**
 * Why the automatic hand-off keeps no brief in the folder: the sentence of the
 * newest automatic-hand-off news of its chats when that news is a refusal, else null.
 */
export function autosaveRefusal(
  path: string,
  sessions: readonly SessionSummary[],
  autosaved: Readonly<Record<string, AutosaveEntry>>,
): string | null {
  const key = path.toLowerCase();
  let newest: AutosaveEntry | undefined;
  for (const s of sessions) {
    const entry = s.cwd?.toLowerCase() === key ? autosaved[s.id] : undefined;
    if (entry && (!newest || entry.ts > newest.ts)) newest = entry;
  }
  return newest?.refused ?? null;
}
