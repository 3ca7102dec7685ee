// The page's brief of chats as the real readers read them
// (tests/fixtures/readers/details, written by details.sh from the readers'
// fixtures and checked against the readers by the back end's tests): a
// request that was answered reads as answered, and a command the user typed
// to the assistant program is never the goal, a request or the next step.

import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import type { SessionDetail } from '../src/api/types';
import { buildLocalPack, type ChatFacts } from '../src/lib/builder';
import { buildHandoffFiles } from '../src/lib/handoff';
import { findTarget } from '../src/lib/targets';
import { detailOf, NOW } from './fixtures';

const details = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'tests', 'fixtures', 'readers', 'details');

function brief(name: string): { facts: ChatFacts; markdown: string } {
  const read = JSON.parse(readFileSync(join(details, `${name}.json`), 'utf8')) as SessionDetail;
  const detail = detailOf({ ...read.summary, id: `${name}|x`, source: read.summary.source || 'custom' }, read.events);
  let facts: ChatFacts | undefined;
  const pack = buildLocalPack({ detail, now: NOW, onFacts: (f) => (facts = f) });
  expect(facts).toBeDefined();
  return { facts: facts!, markdown: buildHandoffFiles(pack, findTarget('file')!).markdown };
}

const slash = /(^|\s)\/(clear|exit|bye|commit|add|auth|model|architect|ask|code|help|quit)\b/;

describe('briefs of chats as the readers give them', () => {
  it.each(['copilot-markdown-content', 'gemini-model-parts', 'gemini-history', 'cline-empty-history', 'cline-no-history'])(
    '%s: the last request reads as answered',
    (name) => {
      const { facts, markdown } = brief(name);
      expect(facts.answered).toBe(true);
      expect(markdown).toContain('The last request was answered');
      expect(markdown).not.toMatch(/may be unanswered/);
    },
  );

  it.each(['copilot-markdown-content', 'gemini-model-parts', 'continue-slash', 'chat-export-slash', 'aider-slash'])(
    '%s: no slash command is the goal, a request or the next step',
    (name) => {
      const { facts, markdown } = brief(name);
      expect(facts.goal).toBeTruthy();
      for (const text of [facts.goal, facts.latest]) expect(text ?? '').not.toMatch(slash);
      const next = markdown.split('## Your next step')[1]?.split('\n## ')[0] ?? '';
      expect(next).not.toMatch(slash);
    },
  );
});
