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

describe('briefs of aider and Roo Code sessions as the readers give them', () => {
  const count = (text: string, part: string) => text.split(part).length - 1;

  it('aider: a mode command and the prompt aider writes again for it are one request', () => {
    const { facts, markdown } = brief('aider-mode-repeat');
    expect(facts.goal).toBe('can you tell me the steps to add a CSV export to the report page?');
    expect(facts.latest).toBe('add the route from step 2');
    const read = JSON.parse(readFileSync(join(details, 'aider-mode-repeat.json'), 'utf8')) as SessionDetail;
    expect(read.events.filter((e) => e.kind === 'user').map((e) => e.text)).toEqual([
      'can you tell me the steps to add a CSV export to the report page?',
      'add the route from step 2',
    ]);
    // The title and the goal quote it; no list of requests repeats it.
    expect(count(markdown, 'can you tell me the steps to add a CSV export')).toBe(2);
  });

  it('aider: a command given by the start of its name is no request', () => {
    const read = JSON.parse(readFileSync(join(details, 'aider-short-commands.json'), 'utf8')) as SessionDetail;
    expect(read.events.filter((e) => e.kind === 'user').map((e) => e.text)).toEqual(['fix the off-by-one in paginate()']);
    const { facts, markdown } = brief('aider-short-commands');
    expect(facts.goal).toBe('fix the off-by-one in paginate()');
    expect(facts.latest).toBeNull();
    expect(markdown).not.toMatch(/\/(res|com|tok)\b/);
  });

  it('aider: a file whose creation was declined is named as declined, not as edited', () => {
    const read = JSON.parse(readFileSync(join(details, 'aider-declined.json'), 'utf8')) as SessionDetail;
    const declined = read.events.filter((e) => e.kind === 'note' && e.tool === 'declined');
    expect(declined.map((e) => e.text)).toEqual([
      'Declined: creating src/cron/first-cron.service.ts',
      'Declined: running mkdir data results',
    ]);
    expect(declined[0].file).toBe('src/cron/first-cron.service.ts');
    expect(declined[1].command).toBe('mkdir data results');
    const { facts } = brief('aider-declined');
    expect(facts.unfinished).toBe(
      'Not finished: the user declined 2 steps (“creating src/cron/first-cron.service.ts”, “running mkdir data results”) after the edits to src/app.module.ts.',
    );
    expect(facts.files.some((f) => f.endsWith('src/app.module.ts — edited'))).toBe(true);
    expect(facts.files.some((f) => f.includes('first-cron'))).toBe(false);
  });

  it.each(['aider-interrupted', 'aider-unclosed-thinking'])('%s: an interrupted request is not called answered', (name) => {
    const read = JSON.parse(readFileSync(join(details, `${name}.json`), 'utf8')) as SessionDetail;
    expect(read.events.some((e) => e.kind === 'note' && e.tool === 'interrupt')).toBe(true);
    if (name === 'aider-interrupted') {
      const { facts, markdown } = brief(name);
      expect(facts.latest).toBe('rename the Order.total field to amount everywhere');
      expect(facts.answered).toBe(false);
      expect(markdown).not.toContain('The last request was answered');
    }
  });

  it('aider: the reply that an unclosed thinking block came before still reaches the brief', () => {
    const read = JSON.parse(readFileSync(join(details, 'aider-unclosed-thinking.json'), 'utf8')) as SessionDetail;
    expect(read.events.filter((e) => e.kind === 'user').map((e) => e.text)).toContain('Yes.');
    const { facts, markdown } = brief('aider-unclosed-thinking');
    expect(facts.answered).toBe(true);
    expect(markdown).toContain('Then raise `client_max_body_size` in deploy/nginx.conf to 20m');
  });

  it("aider: the architect's latest reply passed to its editor is no request", () => {
    const { facts, markdown } = brief('aider-architect-added-files');
    expect(facts.goal).toBe('make the CLI read its config from XDG_CONFIG_HOME');
    expect(facts.latest).toBeNull();
    expect(facts.answered).toBe(true);
    expect(markdown).not.toContain('Most recent request');
  });

  it('roo-mcp-result: no tool output is the latest request', () => {
    const { facts, markdown } = brief('roo-mcp-result');
    expect(facts.goal).toBe('finish the answer key for exercise 3 and check it against the mission notes');
    expect(facts.latest).toBeNull();
    expect(facts.answered).toBe(true);
    for (const output of ['Rédiger le corrigé', 'Ajouter le barème', 'Mission : Finalisation']) {
      expect(facts.goal + (facts.latest ?? '')).not.toContain(output);
    }
    expect(markdown).not.toMatch(/may be unanswered/);
  });

  it('roo-sub-task-running: a sub-task still running leaves the request open', () => {
    const read = JSON.parse(readFileSync(join(details, 'roo-sub-task-running.json'), 'utf8')) as SessionDetail;
    const last = read.events[read.events.length - 1];
    expect([last.kind, last.tool, last.text]).toEqual(['tool', 'new_task', 'new_task (code): Port src/reader.ts to the v2 client']);
    const { facts } = brief('roo-sub-task-running');
    expect(facts.answered).toBe(false);
  });
});
