// The page's brief says a chat stopped at its usage limit only when the
// chat's own limit state says so, and quotes the limit notice as a person
// reads it.

import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import type { SessionEvent } from '../src/api/types';
import { buildLocalPack, type ChatFacts } from '../src/lib/builder';
import { buildHandoffFiles } from '../src/lib/handoff';
import type { Pack } from '../src/lib/pack';
import { findTarget } from '../src/lib/targets';
import { describeShapes } from './briefShapes';
import { detailOf, NOW } from './fixtures';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const body = (pack: Pack, kind: string) => pack.blocks.find((b) => b.kind === kind)?.body ?? '';
const u = (text: string): SessionEvent => ({ kind: 'user', text });
const a = (text: string): SessionEvent => ({ kind: 'assistant', text });

describe('the usage limit', () => {
  it('an assistant that speaks of its limit did not stop at it', () => {
    const words = 'I am approaching my usage limit, so here is what is left: the export button.';
    const detail = detailOf({ title: 'Export', limit_hit: true, limit_note: words }, [
      u('Add a CSV export to the report page.'),
      a(words),
    ]);
    const pack = buildLocalPack({ detail, now: NOW });
    const md = buildHandoffFiles(pack, findTarget('file')!).markdown;
    expect(body(pack, 'state')).not.toContain('It hit its usage limit');
    expect(md).not.toContain('stopped at its usage limit');
  });

  it('a stamped notice reads as a person says it', () => {
    const note = 'Claude AI usage limit reached|1797349150';
    const detail = detailOf({ title: 'Export', limit_hit: true, limit_note: note, resets_at: 1_797_349_150_000 }, [
      u('Add a CSV export to the report page.'),
      a('Adding the button now.'),
      { kind: 'error', text: note },
    ]);
    const pack = buildLocalPack({ detail, now: NOW });
    const md = buildHandoffFiles(pack, findTarget('file')!).markdown;
    // The page's tests run in Berlin time.
    expect(body(pack, 'state')).toContain('It hit its usage limit (“usage limit reached; back at 4:39 PM”).');
    expect(md).not.toContain('1797349150');
    expect(md).toContain('stopped at its usage limit');
  });

  it.each<[string, string | null, string]>([
    ['Claude usage limit reached.', null, 'It hit its usage limit.'],
    ['You’ve hit your limit · resets 3pm', null, 'It hit its usage limit (“You’ve hit your limit · resets 3pm”).'],
  ])('the notice %j is kept as written', (note, _, line) => {
    const detail = detailOf({ title: 'Export', limit_hit: true, limit_note: note }, [u('Add a CSV export.'), { kind: 'error', text: note }]);
    expect(body(buildLocalPack({ detail, now: NOW }), 'state')).toContain(line);
  });
});

// Answers that name a limit, and the programs' own limit notices, each as its
// program writes it (Claude Code, Codex, Gemini CLI), read by both writers.
describeShapes('both brief writers read limit notices alike', 'shapes-limits.json', 'shapes-limits.facts.json');

describe('a limit notice is the program\'s, not a phrase in an answer', () => {
  const shapes = JSON.parse(readFileSync(join(root, 'tests/fixtures/briefs/shapes-limits.json'), 'utf8')) as {
    name: string;
    summary: Parameters<typeof detailOf>[0];
    events: SessionEvent[];
  }[];
  const facts = (name: string) => {
    const shape = shapes.find((s) => s.name === name)!;
    let got: ChatFacts | undefined;
    buildLocalPack({ detail: detailOf(shape.summary, shape.events), now: NOW, onFacts: (f) => (got = f) });
    return got!;
  };

  it.each([
    ['answer-names-rate-limit', 'Yes. The login endpoint has rate limiting: 5 tries per minute per IP, set in src/login.ts.'],
    ['answer-names-quota', "Big uploads fail because the bucket's quota is 100 MB per object; src/upload.ts checks 50 MB, well under it."],
    ['answer-names-context', 'The summariser uses a model whose maximum context is 128k tokens, so prompts up to about 120k tokens fit.'],
  ])('%s: the answer answers', (name, answer) => {
    const f = facts(name);
    expect({ answered: f.answered, unfinished: f.unfinished, lastMessage: f.lastMessage }).toEqual({
      answered: true,
      unfinished: null,
      lastMessage: answer,
    });
    expect(f.firstStep).not.toMatch(/^Finish the last request/);
  });

  it.each([
    ['notice-hit-your-limit', "You've hit your limit"],
    ['notice-api-rate-limit', 'API Error: Rate limit reached'],
    ['notice-prompt-too-long', 'Prompt is too long'],
    ['notice-stamped', 'usage limit reached'],
    ['notice-codex-usage-limit', "You've hit your usage limit"],
    ['notice-gemini-quota', 'exhausted your daily quota'],
  ])('%s: the program\'s notice still stops the chat', (name, notice) => {
    const f = facts(name);
    expect(f.answered).toBe(false);
    expect(f.unfinished).toMatch(/^Not finished: it stopped at its usage limit/);
    expect(f.errors).toEqual([]);
    expect(f.lastMessage).not.toContain(notice);
  });

  it('a limit line glued to the end of a reply is left out of it, an answer line that names a limit is not', () => {
    const glued = detailOf({ title: 'Pagination', limit_hit: true, limit_note: "You've hit your usage limit · resets 3pm" }, [
      u('paginate() drops the items of the last page. Fix it in src/pages.py.'),
      a('Rate limiting stays at 5 tries a minute.\nThe off-by-one in paginate() is gone.\nYou\'ve hit your usage limit · resets 3pm'),
    ]);
    let got: ChatFacts | undefined;
    buildLocalPack({ detail: glued, now: NOW, onFacts: (f) => (got = f) });
    expect(got!.lastMessage).toBe('Rate limiting stays at 5 tries a minute.\nThe off-by-one in paginate() is gone.');
  });

  it.each([
    [
      "a notice's line that says when the limit lifts goes with it",
      true,
      'The off-by-one in paginate() is gone.\nClaude usage limit reached.\nYour limit will reset at 3pm.',
      'The off-by-one in paginate() is gone.',
    ],
    [
      "an answer's line about a counter that resets is the answer's",
      false,
      "Each page's counter resets at 0 now.\nThe off-by-one in paginate() is gone.",
      "Each page's counter resets at 0 now.\nThe off-by-one in paginate() is gone.",
    ],
  ])('%s', (_, limitHit, reply, quoted) => {
    const detail = detailOf({ title: 'Pagination', limit_hit: limitHit }, [
      u('paginate() drops the items of the last page. Fix it in src/pages.py.'),
      a(reply),
    ]);
    let got: ChatFacts | undefined;
    buildLocalPack({ detail, now: NOW, onFacts: (f) => (got = f) });
    expect(got!.lastMessage).toBe(quoted);
  });
});
