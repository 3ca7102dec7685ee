// The page's brief and the automatic one judge the same sessions alike: the
// shapes in which briefs used to mislead the next assistant
// (tests/fixtures/briefs/shapes.json) must give the facts stored beside the
// back end's goldens (tests/checkpoint/golden/shapes.facts.json), which the
// back end's own test checks its writer against. Each shape's page brief is
// kept as a golden here; UPDATE_GOLDEN=1 writes them.

import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { extractRules, isRequest } from '../src/lib/analysis';
import { isRefutation, isSmallTalk, isSubstantial } from '../src/lib/briefWords';
import {
  doneClaimLines,
  isComplaint,
  isGarbled,
  isPing,
  isPromise,
  isRefusal,
  isSignOff,
  ownOpenItems,
  processIdIn,
  saysAlreadyDone,
  statedNextAction,
} from '../src/lib/briefAnswer';
import { describeShapes } from './briefShapes';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');


describeShapes('both brief writers choose the same facts', 'shapes.json', 'shapes.facts.json');

// The same table of cases as the back end's BriefWords tests: what is a rule.
describe('rules are the user’s own instructions', () => {
  it.each<[string, string[]]>([
    ['Which one should I pick, the one that must stay?', []],
    ['retries = cfg.get("retries", 3)  # always default to 3', []],
    ['```\nNever run this in prod\n```', []],
    ['> You should always answer in French.', []],
    ['How would I call it from e.g. the CLI that must run it?', []],
    ['**Make sure the cache is warm:**', []],
    ['And the same for staging.', []],
    ['Here is the QA report:\nThe app should never crash. Errors must be logged.', []],
    ['Here is the QA report:\nThe app should never crash.\n\nNever push to main.', ['Never push to main']],
    ['**Never** push to main, e.g. on Fridays.', ['Never push to main, e.g. on Fridays']],
    ['不要修改数据库。', ['不要修改数据库']],
    ['只用标准库', ['只用标准库']],
    ['必须保留旧接口', ['必须保留旧接口']],
    ['テストは必ず実行してください。', ['テストは必ず実行してください']],
    ['設定ファイルは変更しないでください', ['設定ファイルは変更しないでください']],
    ['Use the pg driver only.', ['Use the pg driver only']],
    ['I don’t want any new dependencies.', ['I don’t want any new dependencies']],
    // A remark about the setting, an expectation with a figure and a plan
    // pasted in the assistant's voice are no rules; a condition is, also as a
    // clause of a sentence too long to be one rule.
    ["and in the cloud account there is service account already that should have access to the sheet.", []],
    ["after the speed-up the eval should come back to ~1.3h", []],
    ["Okay, I will modify scripts/local/clear-anonymous-users-db.cjs so that it never touches users with orders.\n\n1. Always log the number of deleted users", []],
    ["ask me before claiming victory, you have no access to the UI", ["ask me before claiming victory, you have no access to the UI"]],
    ["no documents at the root of the repository", ["no documents at the root of the repository"]],
    ["Fix the weekly export: it takes every task since January, the sheet is huge and the finance team waits minutes for it to open each Monday morning and nobody can filter it any more because the formulas time out, only the tasks from before 20 August, and the sheet is shared with the auditors who open it from their phones at the airport.", ["only the tasks from before 20 August"]],
  ])('%j', (text, want) => expect(extractRules([text])).toEqual(want));

  it('requests, goals and refutations read alike', () => {
    for (const ack of ['ok', 'Thanks!', '好的', 'ok !', '/clear', '/model opus']) expect(isRequest(ack)).toBe(false);
    expect(isRequest('/home/me/app/main.py crashes on start')).toBe(true);
    for (const minor of ['1+1', 'hello', 'help', 'Hello! What files are in this folder?']) expect(isSubstantial(minor)).toBe(false);
    expect(isSubstantial('Add a CSV export')).toBe(true);
    expect(isSubstantial('修复登录问题')).toBe(true);
    for (const no of ['❌ still broken: I only see the old ones', 'It doesn’t work', '还是不行', 'まだ動かない']) {
      expect(isRefutation(no)).toBe(true);
    }
    expect(isRefutation('Great, now add a footer')).toBe(false);
  });
});

// The same table of cases as the back end's BriefWords tests: small talk asks
// about the folder without asking for work.
describe('small talk is a greeting or a look at the folder', () => {
  it.each<[string, boolean]>([
    ['Hello!', true],
    ['Explain the project', true],
    ['Explain the project and fix the build', false],
    ['Show me the files in this repo', true],
    ['Show me the files in this repo and add a README', false],
    ['Explain how the login works', false],
    ['Fix the project', false],
  ])('%j → %s', (text, want) => expect(isSmallTalk(text)).toBe(want));
});

// The same table of cases as the back end's BriefAnswer test: what a turn
// and a reply are.
describe('replies and turns are judged alike', () => {
  const cases = JSON.parse(readFileSync(join(root, 'tests/fixtures/briefs/answer-cases.json'), 'utf8')) as Record<string, [unknown, unknown][]>;
  it.each(cases.ping)('ping %j → %s', (text, want) => expect(isPing(text as string)).toBe(want));
  it.each(cases.refusal)('refusal %j → %s', (text, want) => expect(isRefusal(text as string)).toBe(want));
  it.each(cases.promise)('promise %j → %s', (text, want) => expect(isPromise(text as string)).toBe(want));
  it.each(cases.garbled)('garbled %j → %s', (text, want) => expect(isGarbled(text as string)).toBe(want));
  it.each(cases.doneClaims)('done claims of %j', (text, want) => expect(doneClaimLines([text as string])).toEqual(want));
  it.each(cases.nextAction)('next action of %j', (texts, want) => expect(statedNextAction(texts as string[])).toBe(want));
  it.each(cases.processId)('process id of %j', (text, want) => expect(processIdIn(text as string)).toBe(want));
  it.each(cases.signOff)('sign-off %j → %s', (text, want) => expect(isSignOff(text as string)).toBe(want));
  it.each(cases.alreadyDone)('already done %j → %s', (text, want) => expect(saysAlreadyDone(text as string)).toBe(want));
  it.each(cases.complaint)('complaint %j → %s', (text, want) => expect(isComplaint(text as string)).toBe(want));
  it.each(cases.ownOpenItems)('own open items of %j', (text, want) => expect(ownOpenItems(text as string)).toEqual(want));
});

// The phrase lists of replies and turns are one table, each row marked with
// its language, and every list speaks the same seven languages.
describe('the phrase lists speak seven languages', () => {
  const table = JSON.parse(readFileSync(join(root, 'web/src/lib/briefWords.json'), 'utf8')) as Record<string, Record<string, unknown>>;
  it.each(['promises', 'announcements', 'reportOpenings', 'signOffs', 'replyItems', 'stillToDo', 'alreadyDone', 'complaints', 'assistantVoice'])(
    '%s',
    (list) => {
      const rows = Object.keys(table[list]).filter((k) => k !== 'about');
      expect(rows.sort()).toEqual(['de', 'en', 'es', 'fr', 'ja', 'pt', 'zh']);
      for (const row of rows) expect((table[list][row] as string[]).length).toBeGreaterThan(0);
    },
  );
});
