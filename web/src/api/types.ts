// Records exchanged with the back end. Field names are the back end's own
// (snake_case), except AttentionState, which is camelCase.

export interface SessionSummary {
  id: string;
  source: string;
  path: string;
  title: string;
  cwd: string | null;
  branch?: string | null;
  first_prompt: string | null;
  last_prompt: string | null;
  updated: number;
  started?: string | null;
  user_turns: number;
  assistant_turns: number;
  tool_calls: number;
  images: number;
  context_tokens: number;
  context_window: number;
  model: string | null;
  limit_hit: boolean;
  limit_note: string | null;
  resets_at: number | null;
  limit_at?: number | null;
  rate_used_pct?: number | null;
  rate_window_min?: number | null;
  rate_resets_at?: number | null;
  weekly_pct?: number | null;
  weekly_resets_at?: number | null;
  size: number;
  source_label?: string;
  /**
   * Set when the session was listed only in part: its source's store ("incomplete: N of M read"),
   * or its transcript, read only so far ("incomplete: 1.0 GiB of 32.0 GiB read").
   */
  listing?: string;
}

export interface SessionEvent {
  kind: string;
  text: string;
  ts?: string;
  tool?: string;
  file?: string;
  command?: string;
  is_error?: boolean;
  /** Written by the assistant's program itself (its limit and error notices), not by its model, the user or a tool. */
  from_program?: boolean;
  data?: unknown;
}

export interface Artifact {
  name: string;
  content: string;
}

export interface Shot {
  path: string;
  width: number;
  height: number;
  ts: number;
  source: string;
}

export interface SessionDetail {
  summary: SessionSummary;
  events: SessionEvent[];
  artifacts: Artifact[];
  images: Shot[];
}

export interface SearchHit {
  id: string;
  title: string;
  source: string;
  cwd: string | null;
  updated: number;
  score: number;
  snippets: string[];
}

export interface UsageLimit {
  tool: string;
  window_min: number;
  exact: boolean;
  active: boolean;
  window_start: number | null;
  resets_at: number | null;
  used_pct: number | null;
  tokens: number;
  messages?: number;
  typical?: number;
  limited: boolean;
  weekly_pct: number | null;
  weekly_resets_at?: number | null;
}

export interface SourceInfo {
  id: string;
  name: string;
  found: boolean;
  /** Set when the source's last listing read only part of its store: "incomplete: N of M read". */
  listing?: string;
  /** Set when the scan kept only the newest of the source's chats: how many it kept, of how many. */
  listed?: number;
  total?: number;
}

export type AttentionState =
  | { level: 'none' }
  | { level: 'limit'; title: string; id: string; resetsAt: number | null }
  | { level: 'live' | 'low'; title: string; id: string; pct: number; limitPct: number }
  | { level: 'ready'; title: string; id: string; source: string; resetsAt: number | null };

export interface ProjectSnapshot {
  root: string;
  name: string;
  tree: string;
  files_total: number;
  truncated: boolean;
  recent: { path: string; mtime: number; size: number }[];
  git: { branch: string; status: string; log: string; diffstat: string } | null;
  key_files: { path: string; excerpt: string }[];
}

export interface DetectedTarget {
  id: string;
  installed: boolean;
  path?: string;
}

export interface AutosaveEntry {
  path: string;
  ts: number;
  /** Why the automatic writer refused the session's folder since its last write (one sentence). */
  refused?: string;
}

export interface AutosaveEvent extends AutosaveEntry {
  id: string;
}

export interface OutFile {
  name: string;
  content: string;
}

export interface AiReq {
  provider: string;
  model: string;
  base_url?: string;
  system: string;
  prompt: string;
  max_tokens: number;
}

export interface CompletionReply {
  text: string;
  model: string;
}

export interface Item {
  id: number;
  ts: number;
  kind: string;
  app: string;
  title: string;
  text: string;
  dur: number;
}

export interface DockState {
  side: 'left' | 'right';
  width: number;
}

export interface Hotkey {
  action: string;
  keys: string;
  ok: boolean;
}

export interface ShellInfo {
  hotkeys: Hotkey[];
  exe: string;
  data: string;
}

export interface DataPaths {
  data: string;
  shots: string;
  home: string | null;
}

export interface PendingReply {
  action: string | null;
  shots: Shot[];
}
