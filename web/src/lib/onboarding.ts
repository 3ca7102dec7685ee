// What the first-run screen shows about the assistants found on this machine.

import type { SessionSummary, SourceInfo } from '../api/types';

export interface FoundTool {
  id: string;
  count: number;
}

/** Sources with chats, then found sources without, most chats first. */
export function foundTools(sessions: readonly SessionSummary[], info: readonly SourceInfo[]): FoundTool[] {
  const counts = new Map<string, number>();
  for (const s of sessions) counts.set(s.source, (counts.get(s.source) ?? 0) + 1);
  for (const row of info) if (row.found && !counts.has(row.id)) counts.set(row.id, 0);
  return [...counts].map(([id, count]) => ({ id, count })).sort((a, b) => b.count - a.count);
}

/** The sources not found, other than the user's folders and pasted chats. */
export function notFoundTools(found: readonly FoundTool[], info: readonly SourceInfo[]): SourceInfo[] {
  const ids = new Set(found.map((f) => f.id));
  return info.filter((r) => !ids.has(r.id) && r.id !== 'custom' && r.id !== 'pasted');
}
