// @vitest-environment happy-dom
// Building the local pack of a 150 MB session and drawing the Hand-off page.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { render } from '@testing-library/preact';
import { expect, it } from 'vitest';
import type { SessionDetail } from '../src/api/types';
import { buildLocalPack } from '../src/lib/builder';
import { buildHandoffFiles, packTokens } from '../src/lib/handoff';
import { findTarget } from '../src/lib/targets';
import { HandoffPage } from '../src/pages/HandoffPage';
import { makeDefaultSettings } from '../src/state/settings';
import { appStore as useAppStore } from '../src/state/appStore';

const file = join(dirname(fileURLToPath(import.meta.url)), '.data/session-150mb.json');

function time<T>(label: string, fn: () => T, runs = 5): T {
  let out!: T;
  const ms: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t = performance.now();
    out = fn();
    ms.push(performance.now() - t);
  }
  ms.sort((a, b) => a - b);
  console.log(`${label}: median ${ms[Math.floor(runs / 2)].toFixed(1)} ms, worst ${ms[runs - 1].toFixed(1)} ms`);
  return out;
}

it('builds the pack of a 150 MB session and renders the Hand-off page', () => {
  expect(existsSync(file), 'run `node bench/generate.mjs` first').toBe(true);
  const text = readFileSync(file, 'utf8');
  const detail = time('JSON.parse of the session_load answer', () => JSON.parse(text) as SessionDetail, 1);
  console.log(`${(text.length / 1048576).toFixed(0)} MB, ${detail.events.length} events`);
  for (const lean of [true, false]) {
    time(`buildLocalPack (${lean ? 'lean' : 'complete'})`, () => buildLocalPack({ detail, lean }));
  }
  const pack = buildLocalPack({ detail, lean: false });
  time('packTokens', () => packTokens(pack));
  const chats = ['chatgpt', 'ms-copilot', 'claude-web'].map((id) => findTarget(id)!);
  time('buildHandoffFiles for three chat budgets', () => chats.map((t) => buildHandoffFiles(pack, t)));
  useAppStore.setState({ settings: { ...makeDefaultSettings(), detail: 'advanced' }, packs: [pack], currentPackId: pack.id });
  time('first render of the Hand-off page (one task)', () => {
    const r = render(<HandoffPage />);
    r.unmount();
  });
});
