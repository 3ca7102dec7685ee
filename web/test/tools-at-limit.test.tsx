// @vitest-environment happy-dom
// Every tool at its usage limit is known where the user picks the next AI:
// not only the tool of the chat being continued.
import { cleanup, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { SessionSummary, UsageLimit } from '../src/api/types';
import { buildLocalPack } from '../src/lib/builder';
import type { Pack } from '../src/lib/pack';
import { ContinueDialog } from '../src/pages/ContinueDialog';
import { HandoffPage } from '../src/pages/HandoffPage';
import { SessionCard } from '../src/pages/HomePage';
import { appStore as useAppStore } from '../src/state/appStore';
import { makeDefaultSettings } from '../src/state/settings';
import { cafeChat, NOW } from './fixtures';
import { summary } from './helpers';

const HOUR = 3_600_000;

const limitRow = (tool: string, resets: number): UsageLimit => ({
  tool, window_min: 300, exact: false, active: true, window_start: resets - 5 * HOUR, resets_at: resets,
  used_pct: 100, tokens: 1_000_000, limited: true, weekly_pct: null,
});

interface Case {
  name: string;
  /** The chat being continued. */
  chat: Pick<SessionSummary, 'source'>;
  favorite: string;
  /** The other tool's state, as Home shows it. */
  sessions: (now: number) => SessionSummary[];
  limits: (now: number) => UsageLimit[];
  /** The favourite's tile title, and the targets that must not be first. */
  tile: string;
  barred: string;
}

const cases: Case[] = [
  {
    name: 'a Claude chat while the newest Codex chat stopped at its limit',
    chat: { source: 'claude-code' },
    favorite: 'codex',
    sessions: (now) => [summary({ id: 'codex|/r.jsonl', source: 'codex', limit_hit: true, resets_at: now + 2 * HOUR, updated: now - 10 * 60_000 })],
    limits: () => [],
    tile: 'Continue in Codex CLI',
    barred: 'Continue in Codex CLI',
  },
  {
    name: 'a Claude chat while the Codex usage estimate is at 100%',
    chat: { source: 'claude-code' },
    favorite: 'codex',
    sessions: () => [],
    limits: (now) => [limitRow('codex', now + 2 * HOUR)],
    tile: 'Continue in Codex CLI',
    barred: 'Continue in Codex CLI',
  },
  {
    name: 'a Codex chat while the newest Claude chat stopped at its limit',
    chat: { source: 'codex' },
    favorite: 'claude-code',
    sessions: (now) => [summary({ id: 'claude-code|/other.jsonl', source: 'claude-code', limit_hit: true, resets_at: now + 2 * HOUR, updated: now - 5 * 60_000 })],
    limits: () => [],
    tile: 'Continue in Claude Code',
    barred: 'Continue in Claude Code',
  },
  {
    name: 'a Codex chat while the Claude usage estimate is at 100%',
    chat: { source: 'codex' },
    favorite: 'claude-code',
    sessions: () => [],
    limits: (now) => [limitRow('claude-code', now + 2 * HOUR)],
    tile: 'Continue in Claude Code',
    barred: 'Continue in Claude Code',
  },
];

function setUp(c: Case): Pack {
  const now = Date.now();
  const base = buildLocalPack({ detail: cafeChat(), now: NOW });
  const own = summary({ id: `${c.chat.source}|/own.jsonl`, source: c.chat.source, updated: now - 60_000 });
  const pack: Pack = { ...base, source: c.chat.source, sessionId: own.id, project: '/home/ana/cafe' };
  useAppStore.setState({
    packs: [pack],
    currentPackId: pack.id,
    settings: { ...makeDefaultSettings(), favorite: c.favorite },
    targets: [
      { id: 'claude-code', installed: true, path: '/usr/bin/claude' },
      { id: 'codex', installed: true, path: '/usr/bin/codex' },
      { id: 'vscode', installed: true, path: '/usr/bin/code' },
    ],
    sessions: [own, ...c.sessions(now)],
    limits: c.limits(now),
    toasts: [],
    keys: {},
    continueOpen: false,
    continueTarget: null,
  });
  return pack;
}

beforeEach(() => {
  window.matchMedia = ((q: string) => ({ matches: q.includes('reduce'), media: q }) as MediaQueryList) as typeof window.matchMedia;
});
afterEach(() => cleanup());

describe('a tool at its limit, other than the chat’s own', () => {
  it.each(cases)('Continue dialog: $name', (c) => {
    setUp(c);
    useAppStore.setState({ continueOpen: true });
    render(<ContinueDialog />);
    const suggested = [...document.querySelectorAll('.tiles')][0];
    const tiles = [...suggested.querySelectorAll('button.tile')] as HTMLButtonElement[];
    expect(tiles[0].title).not.toBe(c.tile);
    const stopped = tiles.find((t) => t.title === c.tile);
    expect(stopped, 'it stays on offer').toBeTruthy();
    expect(stopped!.classList.contains('fav')).toBe(false);
    expect(stopped!.querySelector('.blurb')!.textContent).toMatch(/^At its limit — back at (?:\S+ )?\d/);
    expect(screen.queryByText('Your usual')).toBeNull();
    // In its own group too, the tile tells the limit.
    const all = [...document.querySelectorAll('button.tile')].filter((t) => (t as HTMLElement).title === c.tile);
    for (const t of all) expect(t.querySelector('.blurb')!.textContent).toMatch(/^At its limit/);
  });

  it.each(cases)('Continue bar: $name', (c) => {
    setUp(c);
    render(<HandoffPage />);
    expect(screen.queryByText(c.barred)).toBeNull();
    expect(screen.getByText('Continue in another AI')).toBeTruthy();
  });

  it.each(cases)('Home’s card: $name', (c) => {
    setUp(c);
    const own = useAppStore.getState().sessions[0];
    render(<SessionCard session={own} />);
    expect(screen.queryByText(c.barred)).toBeNull();
  });

  it('a tool whose newest chat carried on past the limit, and whose estimate is under it, is the usual again', () => {
    const c: Case = {
      ...cases[0],
      sessions: (now) => [
        summary({ id: 'codex|/new.jsonl', source: 'codex', updated: now - 60_000 }),
        summary({ id: 'codex|/old.jsonl', source: 'codex', limit_hit: true, resets_at: now + 2 * HOUR, updated: now - 3 * HOUR }),
      ],
    };
    setUp(c);
    render(<HandoffPage />);
    expect(screen.getByText('Continue in Codex CLI')).toBeTruthy();
  });
});
