// Development stand-in for the back end: answers every command after 120 ms
// with sample data, keeps the named stores and the key flags in memory, and
// never fails. Only development builds load this module.

import type {
  AttentionState,
  DetectedTarget,
  Item,
  ProjectSnapshot,
  SessionDetail,
  SessionSummary,
  Shot,
  SourceInfo,
  UsageLimit,
} from './types';

type Args = Record<string, unknown>;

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

const sourceNames: [string, string][] = [
  ['claude-code', 'Claude Code'],
  ['codex', 'Codex'],
  ['antigravity', 'Antigravity'],
  ['cursor', 'Cursor'],
  ['copilot', 'GitHub Copilot Chat'],
  ['gemini-cli', 'Gemini CLI'],
  ['qwen-code', 'Qwen Code'],
  ['cline', 'Cline'],
  ['roo-code', 'Roo Code'],
  ['kilo-code', 'Kilo Code'],
  ['opencode', 'OpenCode'],
  ['continue', 'Continue'],
  ['aider', 'Aider'],
  ['custom', 'Your folders'],
];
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

function answer(cmd: string, args: Args): unknown {
  const now = Date.now();
  const sessions = sampleSessions(loadedAt);
  switch (cmd) {
    case 'sessions_list':
      return sessions;
    case 'session_load': {
      const s = sessions.find((x) => x.id === args.id) ?? sessions[0];
      return sampleDetail(s);
    }
    case 'sessions_search': {
      const q = String(args.query ?? '').toLowerCase();
      return sessions
        .filter((s) => s.title.toLowerCase().includes(q))
        .map((s) => ({ id: s.id, title: s.title, source: s.source, cwd: s.cwd, updated: s.updated, score: 20, snippets: [s.title] }));
    }
    case 'usage_limits':
      return sampleLimits(loadedAt);
    case 'attention_state': {
      const s = sessions[0];
      const state: AttentionState = { level: 'limit', title: s.title, id: s.id, resetsAt: s.resets_at };
      return state;
    }
    case 'sources_info':
      return sourceNames.map(([id, name]): SourceInfo => ({ id, name, found: foundSources.has(id) }));
    case 'targets_detect':
      return targetIds.map(
        (id): DetectedTarget =>
          installedTargets.has(id) ? { id, installed: true, path: `/usr/bin/${id}` } : { id, installed: false },
      );
    case 'autosave_status': {
      const s = sessions[1];
      return { [s.id]: { path: `${s.cwd}/.zelto/HANDOFF.md`, ts: loadedAt - 4 * MIN } };
    }
    case 'project_snapshot':
      return sampleSnapshot(String(args.path ?? ''));
    case 'path_exists':
      return true;
    case 'store_load':
      return stores.get(String(args.name)) ?? null;
    case 'store_save':
      stores.set(String(args.name), String(args.text));
      return null;
    case 'data_paths':
      return { data: `${home}/.local/share/com.zelto.app`, shots: `${home}/.local/share/com.zelto.app/shots`, home };
    case 'secret_set':
      keys.add(String(args.name));
      return null;
    case 'secret_has':
      return keys.has(String(args.name));
    case 'secret_delete':
      keys.delete(String(args.name));
      return null;
    case 'dock_state':
      return { ...dock };
    case 'dock_set': {
      const width = Math.min(720, Math.max(340, Math.round(Number(args.width) || 440)));
      dock = { side: args.side === 'left' ? 'left' : 'right', width };
      return { ...dock };
    }
    case 'capture_screen':
      return sampleShot('screen');
    case 'clipboard_image_save':
      return sampleShot('clipboard');
    case 'clipboard_read_text':
      return 'You said:\nBuild me a landing page for a coffee shop.\n\nChatGPT said:\nHere is index.html with a hero section…';
    case 'activity_recent': {
      const limit = Number(args.limit ?? 300);
      return activity.slice(-limit);
    }
    case 'activity_clear':
      activity.length = 0;
      return null;
    case 'activity_note': {
      activity.push({
        id: ++activityId,
        ts: now,
        kind: String(args.kind ?? 'note'),
        app: 'Zelto',
        title: String(args.title ?? ''),
        text: String(args.text ?? ''),
        dur: 0,
      });
      return null;
    }
    case 'handoff_write': {
      const dir = String(args.dir ?? '.zelto');
      const folder = `${String(args.folder ?? '')}/${dir}`;
      const files = Array.isArray(args.files) ? (args.files as { name: string }[]) : [];
      const shots = Array.isArray(args.shots) ? (args.shots as string[]) : [];
      return [
        ...files.map((f) => `${folder}/${f.name}`),
        ...shots.map((p) => `${folder}/shots/${p.split(/[\\/]/).pop() ?? 'shot.png'}`),
      ];
    }
    case 'read_chat_file':
      return '[{"title":"Coffee shop site","mapping":{}}]';
    case 'auto_paste':
      return true;
    case 'ai_complete':
      return { text: sampleBrief, model: String((args.req as Args | undefined)?.model ?? 'sample-model') };
    case 'ai_models':
      return ['sample-small', 'sample-large'];
    case 'ai_test':
      return 'OK';
    case 'shell_info':
      return {
        hotkeys: [
          { action: 'zelto', keys: 'Ctrl+Alt+Z', ok: true },
          { action: 'screenshot', keys: 'Ctrl+Alt+S', ok: true },
          { action: 'panel', keys: 'Ctrl+Alt+Space', ok: true },
        ],
        exe: '/usr/bin/zelto',
        data: `${home}/.local/share/com.zelto.app`,
      };
    case 'autostart_enabled':
      return autostart;
    case 'set_autostart':
      autostart = Boolean(args.enabled);
      return null;
    case 'desktop_shortcut_exists':
      return shortcutMade;
    case 'create_desktop_shortcut':
      shortcutMade = true;
      return null;
    case 'take_pending':
      return { action: null, shots: [] };
    case 'open_folder':
    case 'clipboard_write_text':
    case 'clipboard_copy_image':
    case 'activity_config':
    case 'launch_app':
    case 'launch_cli':
    case 'launch_custom':
    case 'panel_hide':
    case 'tab_refresh':
    case 'quit_app':
    case 'shot_delete':
      return null;
    default:
      return undefined;
  }
}

export function mockCall(cmd: string, args: Args): Promise<unknown> {
  return new Promise((resolve) => setTimeout(() => resolve(answer(cmd, args)), 120));
}
