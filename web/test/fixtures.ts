// Session details shaped as session_load answers them for real transcripts,
// built in code.

import type { Item, ProjectSnapshot, SessionDetail, SessionEvent, SessionSummary } from '../src/api/types';

export const NOW = Date.UTC(2026, 5, 1, 10, 0, 0);
const MIN = 60_000;

export function detailOf(summary: Partial<SessionSummary>, events: SessionEvent[], extra: Partial<SessionDetail> = {}): SessionDetail {
  return {
    summary: {
      id: 'claude-code|/home/ana/.claude/projects/-home-ana-cafe/4f1c.jsonl',
      source: 'claude-code',
      path: '/home/ana/.claude/projects/-home-ana-cafe/4f1c.jsonl',
      title: '',
      cwd: '/home/ana/cafe',
      branch: 'main',
      first_prompt: null,
      last_prompt: null,
      updated: NOW - 5 * MIN,
      started: '2026-06-01T08:00:00Z',
      user_turns: 0,
      assistant_turns: 0,
      tool_calls: 0,
      images: 0,
      context_tokens: 0,
      context_window: 200_000,
      model: 'claude-opus-4-1',
      limit_hit: false,
      limit_note: null,
      resets_at: null,
      size: 1000,
      ...summary,
    },
    events,
    artifacts: [],
    images: [],
    ...extra,
  };
}

const u = (text: string): SessionEvent => ({ kind: 'user', text, ts: '2026-06-01T08:00:00Z' });
const a = (text: string): SessionEvent => ({ kind: 'assistant', text, ts: '2026-06-01T08:00:05Z' });
const tool = (tool: string, extra: Partial<SessionEvent> = {}): SessionEvent => ({ kind: 'tool', text: '', tool, ...extra });
const ok = (text = 'ok'): SessionEvent => ({ kind: 'result', text });
const bad = (text: string): SessionEvent => ({ kind: 'result', text, is_error: true });

/** A café website chat that stopped at its usage limit partway through. */
export function cafeChat(): SessionDetail {
  return detailOf(
    {
      title: 'Café site with menu and booking',
      user_turns: 5,
      assistant_turns: 9,
      tool_calls: 16,
      context_tokens: 171_000,
      limit_hit: true,
      limit_note: 'Claude usage limit reached. Your limit will reset at 3pm (Europe/Berlin).',
    },
    [
      u('Build a website for my café: a home page, a menu page, a pricing page and a booking form. Use Tailwind for styling. Never add a cookie banner.'),
      a('I will start with the layout.'),
      { kind: 'todo', text: '', data: [
        { content: 'Create layout and home page', status: 'completed', activeForm: 'Creating layout' },
        { content: 'Build the menu page', status: 'completed' },
        { content: 'Build the booking form', status: 'in_progress' },
        { content: 'Add the pricing page', status: 'pending' },
      ] },
      tool('Write', { file: '/home/ana/cafe/index.html' }),
      ok(),
      tool('Read', { file: '/home/ana/cafe/package.json' }),
      ok(),
      tool('Write', { file: '/home/ana/cafe/menu.html' }),
      ok(),
      tool('Bash', { command: 'npm   run build' }),
      bad('Error: Cannot find module tailwindcss'),
      tool('Bash', { command: 'npm install -D tailwindcss' }),
      ok(),
      a('- Created the layout and the home page\n- Added the menu page'),
      u('ok'),
      u('The booking form should send an email. My SMTP password=hunter2secret so use that. Keep the colours warm.'),
      a('Working on the booking form.'),
      tool('Edit', { file: '/home/ana/cafe/booking.html' }),
      ok(),
      tool('Bash', { command: 'npx playwright test' }),
      ok('1 failed'),
      { kind: 'error', text: 'Timed out waiting for #submit' },
      u('Also make the footer show our opening hours from Monday to Saturday, please.'),
      a('Updated the footer with the opening hours.'),
      tool('Edit', { file: '/home/ana/cafe/booking.html' }),
      ok(),
      a('## Next steps\n1. Wire the form to the mail endpoint\n2. Add the pricing page with both plans\n\nClaude usage limit reached. Your limit will reset at 3pm.'),
      tool('Bash', { command: 'npm run dev' }),
    ],
    {
      artifacts: [{ name: 'plan.md', content: '# Plan\n\n1. Layout\n2. Pages\n3. Booking' }],
      images: [
        { path: '/home/ana/.local/share/com.zelto.app/shots/shot-1.png', width: 800, height: 600, ts: NOW - 10 * MIN, source: 'screen' },
        { path: 'data:image/png;base64,iVBORw0KGgo=', width: 10, height: 10, ts: NOW - 9 * MIN, source: 'clipboard' },
      ],
    },
  );
}

export function cafeSnapshot(): ProjectSnapshot {
  return {
    root: '/home/ana/cafe',
    name: 'cafe',
    tree: 'index.html\nmenu.html\nbooking.html\npackage.json',
    files_total: 4,
    truncated: false,
    recent: [
      { path: 'booking.html', mtime: NOW - 2 * MIN, size: 2048 },
      { path: 'menu.html', mtime: NOW - 3 * 3_600_000, size: 1024 },
    ],
    git: { branch: 'main', status: ' M booking.html\n?? menu.html\n', log: 'a1b2c3d Home page\n9f8e7d6 First commit\n', diffstat: '' },
    key_files: [{ path: 'README.md', excerpt: '# Café\n\n```sh\nnpm run dev\n```\n' }],
  };
}

export function cafeActivity(): Item[] {
  return [
    { id: 1, ts: NOW - 60 * MIN, kind: 'window', app: 'firefox', title: 'Too old to list', text: '', dur: 0 },
    { id: 2, ts: NOW - 20 * MIN, kind: 'window', app: 'Code.exe', title: 'booking.html — cafe', text: '', dur: 180_000 },
    { id: 3, ts: NOW - 10 * MIN, kind: 'clipboard', app: '', title: '', text: 'npm   run dev\n', dur: 0 },
    { id: 4, ts: NOW - 5 * MIN, kind: 'screenshot', app: '', title: 'Screenshot added', text: '', dur: 0 },
  ];
}

/** A short chat of acknowledgements only, ending inside a running command at 85 % memory. */
export function thanksChat(): SessionDetail {
  return detailOf(
    { id: 'codex|/home/ana/.codex/sessions/rollout-1.jsonl', source: 'codex', title: '', context_tokens: 170_000, user_turns: 2, assistant_turns: 1, model: 'gpt-5-codex', branch: null },
    [u('ok'), a('Looking at the tests now.'), u('thanks'), tool('shell', { command: `pytest ${'-k slow '.repeat(30)}` })],
  );
}
