// Both brief writers choose the same facts: each shape of a fixture file
// (tests/fixtures/briefs/) must give the facts the automatic writer's test
// stored beside its goldens (tests/checkpoint/golden/), and its page brief is
// kept as a golden here; UPDATE_GOLDEN=1 writes them.

import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import type { SessionDetail, SessionEvent } from '../src/api/types';
import { buildLocalPack, type ChatFacts } from '../src/lib/builder';
import { buildHandoffFiles } from '../src/lib/handoff';
import { findTarget } from '../src/lib/targets';
import { detailOf, NOW } from './fixtures';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');

interface Shape {
  name: string;
  summary: Partial<SessionDetail['summary']>;
  events: SessionEvent[];
  secrets: string[];
}

export function describeShapes(title: string, fixtures: string, facts: string): void {
  const shapes = JSON.parse(readFileSync(join(root, 'tests/fixtures/briefs', fixtures), 'utf8')) as Shape[];
  const stored = JSON.parse(readFileSync(join(root, 'tests/checkpoint/golden', facts), 'utf8')) as Record<string, unknown>;
  describe(title, () => {
    it.each(shapes.map((s) => [s.name, s] as const))('%s', (name, shape) => {
      let got: ChatFacts | undefined;
      const pack = buildLocalPack({ detail: detailOf(shape.summary, shape.events), now: NOW, onFacts: (f) => (got = f) });
      const md = buildHandoffFiles(pack, findTarget('file')!).markdown;
      expect(got).toBeDefined();
      const f = got!;
      // The automatic brief keeps the last 12 rules and the newest 3 errors.
      const chosen = {
        goal: f.goal,
        latest: f.latest,
        answered: f.answered,
        rules: f.rules.slice(-12),
        refuted: f.refuted,
        errors: f.errors.slice(0, 3),
        done: f.done,
        files: f.files,
        leaked: shape.secrets.filter((s) => md.includes(s)),
        unfinished: f.unfinished,
        carried: f.carried,
        claims: f.claims,
        ticked: f.ticked,
        stop: f.stop,
        firstStep: f.firstStep,
        lastMessage: f.lastMessage,
      };
      if (process.env.SHOW_FACTS === '1') console.log(name, JSON.stringify(chosen, null, 1));
      const path = join(here, 'golden', `shape-${name}.md`);
      if (process.env.UPDATE_GOLDEN === '1') writeFileSync(path, md);
      expect(chosen).toEqual(stored[name]);
      expect(md).toBe(readFileSync(path, 'utf8'));
    });
  });
}
