// How the brief reads the shapes real sessions take: tool text in the user's
// turn, an opening greeting, a task reported done, limit notices, errors that
// were dealt with later, rules that are not rules.

import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import type { SessionDetail, SessionEvent } from '../src/api/types';
import {
  extractRules,
  goalRequest,
  isLimitNotice,
  isSmallTalk,
  isToolEcho,
  reportedDone,
  settledLater,
} from '../src/lib/analysis';
import { buildLocalPack } from '../src/lib/builder';
import { blockPeek, buildHandoffFiles, nextStepText } from '../src/lib/handoff';
import { makeBlock, type Pack } from '../src/lib/pack';
import { buildAiTranscript, mergeAiBrief } from '../src/lib/polish';
import { redactSecrets } from '../src/lib/redact';
import { findTarget } from '../src/lib/targets';
import { detailOf, NOW } from './fixtures';

const ev = (kind: string, text = '', extra: Partial<SessionEvent> = {}): SessionEvent => ({ kind, text, ...extra });
const u = (text: string) => ev('user', text);
const a = (text: string, extra: Partial<SessionEvent> = {}) => ev('assistant', text, extra);
const body = (pack: Pack, kind: string) => pack.blocks.find((b) => b.kind === kind)?.body ?? '';

describe('tool text in the user turn', () => {
  it.each([
    ['[write_to_file for \'src/a.js\'] Result:', true],
    ['<file_write_result>\n<path>a</path>\n</file_write_result>', true],
    ['Todo list updated successfully.', true],
    ['# TODO LIST UPDATE REQUIRED - You MUST include the task_progress parameter', true],
    ['[TASK RESUMPTION] This task was interrupted 4 minutes ago.', true],
    ['New instructions for task continuation:', true],
    ['Add file to the chat? (Y)es/(N)o/(D)on\'t ask again [Yes]: skip', true],
    ['Add a result page for the quiz', false],
    ['[draft] please review the wording', false],
    ['<div> is not closing in index.html, fix it', false],
  ])('isToolEcho(%j) = %s', (text, want) => expect(isToolEcho(text)).toBe(want));

  it('is never quoted as the user: neither as the latest request nor as something the user also said', () => {
    const pack = buildLocalPack({
      detail: detailOf({}, [
        u('Add a booking form to src/booking.js.'),
        a('Planning.'),
        u('Todo list updated successfully.'),
        ...Array.from({ length: 3 }, () => u('Add file to the chat? (Y)es/(N)o/(D)on\'t ask again [Yes]: skip')),
        u('# TODO LIST UPDATE REQUIRED — You MUST include the task_progress parameter in your next call.'),
      ]),
      now: NOW,
    });
    const goal = body(pack, 'goal');
    expect(goal).toBe('> Add a booking form to src/booking.js.');
    expect(body(pack, 'state')).not.toContain('unanswered');
    expect(pack.blocks.find((b) => b.kind === 'rules')).toBeUndefined();
  });
});

describe('the goal', () => {
  it.each([
    ['Hello!', true],
    ['Hello! Can you tell me what files are in this directory?', true],
    ['analyze my project', true],
    ['What is in this repo?', true],
    ['Can you fix the failing tests in this project?', false],
    ['Hi, add a dark mode toggle to the settings page', false],
    ['hierarchy view for the files', false],
  ])('isSmallTalk(%j) = %s', (text, want) => expect(isSmallTalk(text)).toBe(want));

  it('is the first request that asks for work, or the first when none does', () => {
    expect(goalRequest(['Hello!', 'analyze my project', 'Add a CSV export'])).toBe('Add a CSV export');
    expect(goalRequest(['analyze my project'])).toBe('analyze my project');
    expect(goalRequest([])).toBeUndefined();
  });

  it('passes over an opening question about the folder, and lists nothing from before it as said later', () => {
    const pack = buildLocalPack({
      detail: detailOf({ title: '' }, [
        u('Hello! Can you tell me what files are in this directory?'),
        a('It holds report.js and table.js.'),
        u('Add a CSV export button to the report page in src/report.js.'),
        a('Done.'),
        u('Use the same date format as the table.'),
      ]),
      now: NOW,
    });
    expect(body(pack, 'goal')).toBe(
      '> Add a CSV export button to the report page in src/report.js.\n\nMost recent request (wins if it conflicts with the above):\n> Use the same date format as the table.',
    );
    expect(pack.title).toBe('Add a CSV export button to the report page in src/report.js.');
  });
});

describe('the next step without a plan', () => {
  it('is the most recent request as a sentence, never a doubled full stop', () => {
    const pack = buildLocalPack({
      detail: detailOf({}, [u('Build the quiz app.'), a('Built it.'), u('Now add a timer to src/booking.js.')]),
      now: NOW,
    });
    expect(body(pack, 'next')).toBe('1. Finish the last request: “Now add a timer to src/booking.js.”');
    // "Still to do" holds only this step, so nothing points down to it.
    expect(nextStepText(pack)).toBe('Start with: Finish the last request: “Now add a timer to src/booking.js.”.');
    expect(nextStepText(pack)).not.toContain('..');
  });

  it('is not a request the assistant already answered', () => {
    const pack = buildLocalPack({
      detail: detailOf({}, [u('Build the quiz app.'), a('Built it.'), u('Now add a timer.'), a('Added the timer.')]),
      now: NOW,
    });
    // Answered: the next step is to check that answer and ask the user what comes next.
    expect(nextStepText(pack)).toBe(
      'Start with: Check that the answer to the last request does what the user asked, then ask the user what comes next.',
    );
    expect(body(pack, 'state')).toContain('The last request was answered: “Now add a timer”.');
    expect(body(pack, 'state')).not.toContain('unanswered');
    const stopped = buildLocalPack({
      detail: detailOf({}, [u('Build the quiz app.'), a('Built it.'), u('Now add a timer.'), a('Adding'), ev('note', 'Canceled', { tool: 'interrupt' })]),
      now: NOW,
    });
    expect(nextStepText(stopped)).toBe('Start with: Finish the last request: “Now add a timer.”.');
    expect(body(stopped, 'state')).toContain('Not finished: the user interrupted it.');
    expect(body(stopped, 'state')).not.toContain('was answered');
  });

  it('with one unfinished request is finishing that request', () => {
    const pack = buildLocalPack({
      detail: detailOf({}, [u('Build the quiz app'), a('Working on it.'), ev('tool', '', { tool: 'Bash', command: 'npm init -y' }), ev('result', 'ok'), ev('tool', '', { tool: 'Bash', command: 'npm test' })]),
      now: NOW,
    });
    expect(nextStepText(pack)).toBe('Start with: Finish the last request: “Build the quiz app”.');
    expect(body(pack, 'state')).toContain('Not finished: a step it started never gave its result.');
    expect(body(pack, 'next')).toBe('1. Finish the last request: “Build the quiz app”');
  });
});

describe('a task reported done', () => {
  const finished = () =>
    detailOf({}, [
      u('Build a quiz app with tests.'),
      ev('tool', '', { tool: 'execute_command', command: 'npm test' }),
      ev('result', 'Tests: 41 passed, 41 total'),
      a('The quiz app is built. All 41 tests passed.', { tool: 'attempt_completion' }),
    ]);

  it('is read from the completion call', () => {
    expect(reportedDone(finished().events)).toBe(true);
    expect(reportedDone([...finished().events, u('ok')])).toBe(true);
    expect(reportedDone([...finished().events, u('Now add a timer')])).toBe(false);
    expect(reportedDone([...finished().events.slice(0, 3), a('All 41 tests passed.')])).toBe(false);
  });

  it('says so, and its next step is to check the work and ask the user', () => {
    const pack = buildLocalPack({ detail: finished(), now: NOW });
    expect(body(pack, 'state')).toContain('It reported the task finished.');
    expect(body(pack, 'state')).not.toContain('middle of');
    expect(nextStepText(pack)).toBe(
      'Start with: Check that the finished work does what the goal asks, then ask the user what comes next.',
    );
  });
});

describe('open problems', () => {
  it.each([
    ['You\'ve hit your usage limit. Try again at 3pm.', true],
    ['5-hour limit reached', true],
    ['Codex usage limit reached (rate_limit).', true],
    ['Error: Cannot find module tailwindcss', false],
  ])('isLimitNotice(%j) = %s', (text, want) => expect(isLimitNotice(text)).toBe(want));

  it('never lists a limit notice, nor blames it on the command before it', () => {
    const pack = buildLocalPack({
      detail: detailOf({ limit_hit: true }, [
        u('Run the tests'),
        ev('tool', '', { tool: 'Bash', command: 'npm test' }),
        ev('error', '5-hour limit reached'),
      ]),
      now: NOW,
    });
    expect(pack.blocks.find((b) => b.kind === 'errors')).toBeUndefined();
    expect(body(pack, 'state')).toContain('It hit its usage limit');
  });

  it('are cleared by a later edit where no results come, by seven good results, or by a reported fix', () => {
    const err = ev('error', 'litellm.APIConnectionError: connection reset');
    const edit = ev('tool', '', { tool: 'Edit', file: '/p/a.py' });
    expect(settledLater([err, edit])).toEqual([true, false]);
    expect(settledLater([err, edit, ev('result', 'Error: old_string not found', { is_error: true })])[0]).toBe(false);
    expect(settledLater([err, edit, ev('result', 'ok')])[0]).toBe(false);
    expect(settledLater([err, a('Fixed the import; the tests pass now.')])[0]).toBe(true);
    expect(settledLater([err, a('Still looking into it.')])[0]).toBe(false);
    expect(settledLater([err, ...Array.from({ length: 7 }, () => ev('result', 'ok'))])[0]).toBe(true);
    const pack = buildLocalPack({ detail: detailOf({}, [u('Add a toggle'), err, u('try again'), edit]), now: NOW });
    expect(pack.blocks.find((b) => b.kind === 'errors')).toBeUndefined();
  });
});

describe('rules', () => {
  it('drops lead-ins that end in ":", and keeps dotted names whole', () => {
    expect(extractRules(['Requirements you should know about:\n- a\nKeep Netcode.Server as the only entry point.'])).toEqual([
      'Keep Netcode.Server as the only entry point',
    ]);
  });

  it.each([
    ['Tu DOIS garder le style actuel.', true],
    ['N’utilise jamais de bibliothèque externe.', true],
    ['Usa siempre TypeScript estricto.', true],
    ['Du musst die Tests immer laufen lassen.', true],
    ['The shimmer effect looks off here.', false],
    ['Die Nurse-App zeigt Daniel an.', false],
  ])('%j is a rule: %s', (text, want) => expect(extractRules([text]).length > 0).toBe(want));
});

describe('texts that read as faults', () => {
  it.each([
    ['- [x] xylophone first', 'xylophone first'],
    ['xylophone first', 'xylophone first'],
    ['x done already', 'done already'],
    ['> [ ] write the tests', 'write the tests'],
    ['## Goal\n> **Build** the `app`', 'Goal'],
  ])('blockPeek(%j) = %j', (text, want) => expect(blockPeek(text)).toBe(want));

  it('the next step keeps one full stop after an item that has its own', () => {
    const pack = buildLocalPack({ detail: detailOf({}, [u('Build it')]), now: NOW });
    const next = pack.blocks.find((b) => b.kind === 'next')!;
    const withItem = { ...pack, blocks: pack.blocks.map((b) => (b === next ? { ...b, body: '1. Finish the form in src/booking.js.' } : b)) };
    expect(nextStepText(withItem)).toBe('Start with: Finish the form in src/booking.js.');
    const asked = { ...withItem, blocks: withItem.blocks.map((b) => (b.kind === 'next' ? { ...b, body: '1. Ask whether to keep v1?' } : b)) };
    expect(nextStepText(asked)).toBe('Start with: Ask whether to keep v1?');
  });

  it('a limit notice reaches the AI as a note, not an error', () => {
    const chat = detailOf({}, [u('Run the tests'), ev('tool', '', { tool: 'Bash', command: 'npm test' }), ev('error', '5-hour limit reached'), ev('error', 'ENOENT: no such file')]);
    const pack = buildLocalPack({ detail: chat, now: NOW });
    const text = buildAiTranscript(chat, pack).text;
    expect(text).toContain('[NOTE] 5-hour limit reached');
    expect(text).not.toContain('[ERROR] 5-hour limit reached');
    expect(text).toContain('[ERROR] ENOENT: no such file');
  });

  it('after polish the hidden count is what the document holds', () => {
    const old = makeBlock('goal', 'Deploy with password=hunter2secret and keep it private');
    expect(old.redactions).toBe(1);
    const pack: Pack = {
      id: 'p', createdAt: 0, updatedAt: 0, title: 't', source: 'claude-code', sourceLabel: 'Claude Code', project: null,
      blocks: [old], shots: [], mode: 'local', zeltos: [], stats: { contextTokens: 0, contextWindow: 0, limitHit: false, turns: 0 },
    };
    const merged = mergeAiBrief(pack, { goal: 'Deploy the app; the token sk-ant-api03-AbCdEfGhIjKlMnOpQrStUv_wxyz is in the vault, and [REDACTED:openai-key] too.' }, 'm', 1);
    const goal = merged.blocks.find((b) => b.kind === 'goal')!;
    const shown = (goal.body.match(/\[REDACTED/g) ?? []).length;
    expect(shown).toBe(3);
    expect(goal.redactions).toBe(shown);
  });

  it('the name of an environment variable is no secret', () => {
    expect(redactSecrets('apiKey: env.OPENROUTER_API_KEY')).toEqual({ text: 'apiKey: env.OPENROUTER_API_KEY', count: 0 });
    expect(redactSecrets('API_KEY=$OPENROUTER_API_KEY')).toEqual({ text: 'API_KEY=$OPENROUTER_API_KEY', count: 0 });
    expect(redactSecrets('apiKey: process.env.OPENAI_KEY,').count).toBe(0);
    expect(redactSecrets('apiKey: envelope123')).toEqual({ text: 'apiKey: [REDACTED]', count: 1 });
    expect(redactSecrets('password=$ecretValue9').count).toBe(1);
  });

  it('the file variant of a finished task reads as finished', () => {
    const pack = buildLocalPack({
      detail: detailOf({}, [u('Build a quiz app'), a('Built. All tests passed.', { tool: 'attempt_completion' })]),
      now: NOW,
    });
    const md = buildHandoffFiles(pack, findTarget('file')!).markdown;
    expect(md).toContain('It reported the task finished.');
  });
});

// The sessions of tests/fixtures/briefs as the back end's readers give them
// (the back end's tests keep these copies in step), and the brief each gives.
describe('golden briefs of real session shapes', () => {
  const dir = join(dirname(fileURLToPath(import.meta.url)), 'sessions');
  const goldenDir = join(dirname(fileURLToPath(import.meta.url)), 'golden');
  it.each(['roo', 'cline', 'aider', 'codex', 'copilot'])('%s', (name) => {
    const parsed = JSON.parse(readFileSync(join(dir, `${name}.json`), 'utf8')) as Pick<SessionDetail, 'summary' | 'events' | 'artifacts'>;
    const detail: SessionDetail = { ...parsed, images: [] };
    const md = buildHandoffFiles(buildLocalPack({ detail, now: NOW }), findTarget('file')!).markdown;
    const path = join(goldenDir, `session-${name}.md`);
    if (process.env.UPDATE_GOLDEN === '1') writeFileSync(path, md);
    expect(md).toBe(readFileSync(path, 'utf8'));
  });
});
