// Development stand-in for the back end: answers every command after 120 ms
// with sample data, keeps the named stores and the key flags in memory, and
// never fails. It has the back end's type, so a command added there and
// missing here does not compile. Only development builds load this module.

import sourceTable from '../lib/sources.json';
import type { Backend } from './backend';
import type {
  AiReq,
  AttentionState,
  AutosaveEntry,
  CompletionReply,
  DockState,
  OutFile,
  PendingReply,
  ShellInfo,
  DetectedTarget,
  Item,
  ProjectSnapshot,
  SessionDetail,
  SessionSummary,
  Shot,
  SourceInfo,
  UsageLimit,
} from './types';

const MIN = 60_000;
const HOUR = 60 * MIN;
const loadedAt = Date.now();

function session(
  p: Partial<SessionSummary> & Pick<SessionSummary, 'id' | 'source' | 'title' | 'updated'>,
): SessionSummary {
  return {
    path: p.id.split('|')[1] ?? '',
    cwd: null,
    branch: null,
    first_prompt: p.title,
    last_prompt: p.title,
    started: null,
    user_turns: 6,
    assistant_turns: 9,
    tool_calls: 14,
    images: 0,
    context_tokens: 40_000,
    context_window: 200_000,
    model: null,
    limit_hit: false,
    limit_note: null,
    resets_at: null,
    limit_at: null,
    rate_used_pct: null,
    rate_window_min: null,
    rate_resets_at: null,
    weekly_pct: null,
    weekly_resets_at: null,
    size: 180_000,
    ...p,
  };
}

const home = '/home/you';

function sampleSessions(now: number): SessionSummary[] {
  return [
    session({
      id: `claude-code|${home}/.claude/projects/demo-site/4f1c.jsonl`,
      source: 'claude-code',
      title: 'Add a pricing page with monthly and yearly plans',
      cwd: `${home}/Projects/demo-site`,
      branch: 'pricing',
      updated: now - 25 * MIN,
      context_tokens: 151_000,
      context_window: 200_000,
      model: 'claude-opus-4-1',
      limit_hit: true,
      limit_note: 'Claude usage limit reached. Your limit will reset at 5pm.',
      resets_at: now + 2 * HOUR + 10 * MIN,
      user_turns: 14,
      assistant_turns: 31,
      tool_calls: 58,
    }),
    session({
      id: `codex|${home}/.codex/sessions/2025/rollout-a1.jsonl`,
      source: 'codex',
      title: 'Fix the flaky login test in CI',
      cwd: `${home}/Projects/api-server`,
      branch: 'main',
      updated: now - 6 * MIN,
      context_tokens: 176_000,
      context_window: 200_000,
      model: 'gpt-5-codex',
    }),
    session({
      id: `cursor|${home}/.config/Cursor/User/globalStorage/state.vscdb#composer-7`,
      source: 'cursor',
      title: 'Refactor the settings form into smaller components',
      cwd: `${home}/Projects/dashboard`,
      updated: now - 3 * HOUR,
      context_window: 0,
      context_tokens: 0,
    }),
    session({
      id: `gemini-cli|${home}/.gemini/tmp/abc/chats/session-1.json`,
      source: 'gemini-cli',
      title: 'Write a migration for the orders table',
      cwd: `${home}/Projects/api-server`,
      updated: now - 26 * HOUR,
      context_tokens: 90_000,
      context_window: 1_000_000,
      model: 'gemini-2.5-pro',
    }),
    session({
      id: `claude-code|${home}/.claude/projects/notes-app/77aa.jsonl`,
      source: 'claude-code',
      title: 'Sync notes offline with IndexedDB',
      cwd: `${home}/Projects/notes-app`,
      updated: now - 3 * 24 * HOUR,
      limit_hit: true,
      resets_at: now - 2 * HOUR,
      context_tokens: 120_000,
      context_window: 200_000,
    }),
    session({
      id: `custom|${home}/chat-logs/planning.md`,
      source: 'custom',
      source_label: 'chat-logs',
      title: 'Plan the launch checklist',
      cwd: null,
      updated: now - 8 * 24 * HOUR,
      context_window: 0,
      context_tokens: 0,
    }),
    session({
      id: `copilot|${home}/.config/Code/User/workspaceStorage/9b/chatSessions/1.json`,
      source: 'copilot',
      title: 'Explain the webpack config',
      cwd: `${home}/Projects/legacy-shop`,
      updated: now - 12 * 24 * HOUR,
    }),
  ];
}

function sampleLimits(now: number): UsageLimit[] {
  return [
    {
      tool: 'claude-code',
      window_min: 300,
      exact: false,
      active: true,
      window_start: now - 2 * HOUR - 50 * MIN,
      resets_at: now + 2 * HOUR + 10 * MIN,
      used_pct: 100,
      tokens: 2_400_000,
      messages: 85,
      typical: 2_400_000,
      limited: true,
      weekly_pct: 41,
      weekly_resets_at: now + 4 * 24 * HOUR,
    },
    {
      tool: 'codex',
      window_min: 10080,
      exact: true,
      active: true,
      window_start: now - 3 * 24 * HOUR,
      resets_at: now + 4 * 24 * HOUR + 3 * HOUR,
      used_pct: 64,
      tokens: 5_300_000,
      messages: 0,
      typical: 0,
      limited: false,
      weekly_pct: null,
      weekly_resets_at: null,
    },
  ];
}

const foundSources = new Set(['claude-code', 'codex', 'cursor', 'copilot', 'gemini-cli', 'custom']);

const targetIds = [
  'antigravity', 'vscode', 'cursor', 'windsurf', 'zed', 'trae', 'kiro', 'jetbrains', 'claude-desktop', 'cline',
  'roo-code', 'kilo-code', 'claude-code', 'codex', 'gemini-cli', 'qwen-code', 'opencode', 'aider', 'copilot-cli',
  'cursor-agent',
];
const installedTargets = new Set(['vscode', 'cursor', 'zed', 'cline', 'claude-code', 'codex', 'gemini-cli']);

function sampleSnapshot(path: string): ProjectSnapshot {
  const name = path.split('/').filter(Boolean).pop() ?? path;
  return {
    root: path,
    name,
    tree: 'src/\n  pages/\n    index.html\n    pricing.html\n  styles.css\npackage.json\nREADME.md',
    files_total: 42,
    truncated: false,
    recent: [
      { path: 'src/pages/pricing.html', mtime: loadedAt - 30 * MIN, size: 5120 },
      { path: 'src/styles.css', mtime: loadedAt - 2 * HOUR, size: 2048 },
    ],
    git: {
      branch: 'pricing',
      status: ' M src/styles.css\n?? src/pages/pricing.html',
      log: 'a1b2c3d Add hero section\n9f8e7d6 Set up the site',
      diffstat: ' 2 files changed, 120 insertions(+), 4 deletions(-)',
    },
    key_files: [{ path: 'README.md', excerpt: '# Demo site\n\nA small static site.' }],
  };
}

function sampleDetail(summary: SessionSummary): SessionDetail {
  return {
    summary,
    events: [
      { kind: 'user', text: summary.first_prompt ?? summary.title },
      { kind: 'assistant', text: 'I will start by looking at the existing pages.' },
      { kind: 'tool', tool: 'Read', file: 'src/pages/index.html', text: 'Read src/pages/index.html' },
      { kind: 'tool', tool: 'Write', file: 'src/pages/pricing.html', text: 'Write src/pages/pricing.html' },
      { kind: 'assistant', text: 'The pricing page has the monthly plans; the yearly toggle is next.' },
    ],
    artifacts: [],
    images: [],
  };
}

// A small made-up picture: a dark frame with a mint bar.
const sampleShotData =
  'data:image/svg+xml;base64,' +
  btoa(
    '<svg xmlns="http://www.w3.org/2000/svg" width="320" height="200"><rect width="320" height="200" fill="#121722"/>' +
      '<rect x="20" y="24" width="180" height="14" rx="7" fill="#7ee0c3"/><rect x="20" y="56" width="280" height="110" rx="10" fill="#1e2534"/></svg>',
  );

function sampleShot(source: string): Shot {
  return { path: sampleShotData, width: 320, height: 200, ts: Date.now(), source };
}

const sampleBrief = JSON.stringify({
  title: 'Pricing page with monthly and yearly plans',
  goal: 'Add a pricing page with monthly and yearly plans to the demo site.',
  state: 'The monthly plans are on the page; the yearly toggle is not wired up yet.',
  done: ['Created src/pages/pricing.html with three plan cards'],
  next: ['Add the monthly/yearly toggle', 'Link the page from the navigation'],
  rules: ['Keep the existing colour palette'],
  gotchas: [],
  questions: [],
});

// In-memory state for the page's lifetime.
const stores = new Map<string, string>([
  // A returning user: setup was finished earlier.
  ['settings', JSON.stringify({ onboarded: true })],
]);
const keys = new Set<string>();
let activityId = 0;
const activity: Item[] = [
  { id: ++activityId, ts: loadedAt - 40 * MIN, kind: 'window', app: 'code', title: 'pricing.html — demo-site', text: '', dur: 600_000 },
  { id: ++activityId, ts: loadedAt - 25 * MIN, kind: 'clipboard', app: 'firefox', title: 'Stripe docs', text: 'price_monthly', dur: 0 },
  { id: ++activityId, ts: loadedAt - 10 * MIN, kind: 'window', app: 'gnome-terminal-server', title: 'npm run dev', text: '', dur: 240_000 },
];
let dock = { side: 'right' as 'left' | 'right', width: 440 };
let autostart = true;
let shortcutMade = false;

/** Resolves to the value after 120 ms, as a back end on the same machine would. */
function later<T>(value: () => T): Promise<T> {
  return new Promise((resolve) => setTimeout(() => resolve(value()), 120));
}

const done = () => later(() => null);

/** Every command of the back end, with the same names and types. */
export const mockBackend = {
  sessions: () => later(() => sampleSessions(loadedAt)),
  session: (id: string) =>
    later(() => {
      const sessions = sampleSessions(loadedAt);
      return sampleDetail(sessions.find((x) => x.id === id) ?? sessions[0]);
    }),
  search: (query: string) =>
    later(() => {
      const q = query.toLowerCase();
      return sampleSessions(loadedAt)
        .filter((s) => s.title.toLowerCase().includes(q))
        .map((s) => ({ id: s.id, title: s.title, source: s.source, cwd: s.cwd, updated: s.updated, score: 20, snippets: [s.title] }));
    }),
  usageLimits: () => later(() => sampleLimits(loadedAt)),
  attention: () =>
    later((): AttentionState => {
      const s = sampleSessions(loadedAt)[0];
      return { level: 'limit', title: s.title, id: s.id, resetsAt: s.resets_at };
    }),
  sourcesInfo: () => later(() => sourceTable.sources.map(({ id, name }): SourceInfo => ({ id, name, found: foundSources.has(id) }))),
  targets: () =>
    later(() =>
      targetIds.map(
        (id): DetectedTarget =>
          installedTargets.has(id) ? { id, installed: true, path: `/usr/bin/${id}` } : { id, installed: false },
      ),
    ),
  autosaveStatus: () =>
    later((): Record<string, AutosaveEntry> => {
      const s = sampleSessions(loadedAt)[1];
      return { [s.id]: { path: `${s.cwd}/.zelto/HANDOFF.md`, ts: loadedAt - 4 * MIN } };
    }),
  snapshot: (path: string) => later(() => sampleSnapshot(path)),
  pathExists: () => later(() => true),
  load: (name: string) => later(() => stores.get(name) ?? null),
  save: (name: string, text: string) =>
    later(() => {
      stores.set(name, text);
      return null;
    }),
  paths: () =>
    later(() => ({ data: `${home}/.local/share/com.zelto.app`, shots: `${home}/.local/share/com.zelto.app/shots`, home })),
  keySet: (name: string) =>
    later(() => {
      keys.add(name);
      return null;
    }),
  keyHas: (name: string) => later(() => keys.has(name)),
  keyDelete: (name: string) =>
    later(() => {
      keys.delete(name);
      return null;
    }),
  dockState: () => later((): DockState => ({ ...dock })),
  dock: (side: string, width: number) =>
    later((): DockState => {
      dock = { side: side === 'left' ? 'left' : 'right', width: Math.min(720, Math.max(340, Math.round(width || 440))) };
      return { ...dock };
    }),
  capture: () => later(() => sampleShot('screen')),
  clipboardImage: () => later((): Shot | null => sampleShot('clipboard')),
  readText: () =>
    later(() => 'You said:\nBuild me a landing page for a coffee shop.\n\nChatGPT said:\nHere is index.html with a hero section…'),
  activity: (limit = 300) => later(() => activity.slice(-limit)),
  activityClear: () =>
    later(() => {
      activity.length = 0;
      return null;
    }),
  note: (kind: string, title: string, text = '') =>
    later(() => {
      activity.push({ id: ++activityId, ts: Date.now(), kind, app: 'Zelto', title, text, dur: 0 });
      return null;
    }),
  handoff: (folder: string, dir: string, files: OutFile[], shots: string[]) =>
    later(() => [
      ...files.map((f) => `${folder}/${dir}/${f.name}`),
      ...shots.map((p) => `${folder}/${dir}/shots/${p.split(/[\\/]/).pop() ?? 'shot.png'}`),
    ]),
  readChatFile: () => later(() => '[{"title":"Coffee shop site","mapping":{}}]'),
  autoPaste: () => later(() => true),
  ai: (req: AiReq) => later((): CompletionReply => ({ text: sampleBrief, model: req.model || 'sample-model' })),
  aiModels: () => later(() => ['sample-small', 'sample-large']),
  aiTest: () => later((): unknown => 'OK'),
  shell: () =>
    later(
      (): ShellInfo => ({
        hotkeys: [
          { action: 'zelto', keys: 'Ctrl+Alt+Z', ok: true },
          { action: 'screenshot', keys: 'Ctrl+Alt+S', ok: true },
          { action: 'panel', keys: 'Ctrl+Alt+Space', ok: true },
        ],
        exe: '/usr/bin/zelto',
        data: `${home}/.local/share/com.zelto.app`,
      }),
    ),
  autostart: () => later(() => autostart),
  setAutostart: (enabled: boolean) =>
    later(() => {
      autostart = enabled;
      return null;
    }),
  shortcutExists: () => later(() => shortcutMade),
  shortcut: () =>
    later(() => {
      shortcutMade = true;
      return null;
    }),
  takePending: () => later((): PendingReply => ({ action: null, shots: [] })),
  openFolder: done,
  copyText: done,
  copyImage: done,
  activityConfig: done,
  launchApp: done,
  launchCli: done,
  launchCustom: done,
  hide: done,
  tabRefresh: done,
  quit: done,
} satisfies Backend;
