// The shapes of rules that still bind, the usage limit, the requests after
// the goal, the title's cut and the names the mask leaves
// (tests/fixtures/briefs/shapes-binding.json): the page's brief chooses the
// facts the automatic writer's test stored beside its goldens
// (tests/checkpoint/golden/shapes-binding.facts.json). Each page brief is kept
// as a golden here; UPDATE_GOLDEN=1 writes them.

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

const shapes = JSON.parse(readFileSync(join(root, 'tests/fixtures/briefs/shapes-binding.json'), 'utf8')) as Shape[];
const stored = JSON.parse(
  readFileSync(join(root, 'tests/checkpoint/golden/shapes-binding.facts.json'), 'utf8'),
) as Record<string, unknown>;

describe('both brief writers choose the same facts for rules, limits, later requests and masks', () => {
  it.each(shapes.map((s) => [s.name, s] as const))('%s', (name, shape) => {
    let facts: ChatFacts | undefined;
    const pack = buildLocalPack({ detail: detailOf(shape.summary, shape.events), now: NOW, onFacts: (f) => (facts = f) });
    const md = buildHandoffFiles(pack, findTarget('file')!).markdown;
    const f = facts!;
    expect({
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
    }).toEqual(stored[name]);
    const path = join(here, 'golden', `shape-${name}.md`);
    if (process.env.UPDATE_GOLDEN === '1') writeFileSync(path, md);
    expect(md).toBe(readFileSync(path, 'utf8'));
  });
});
