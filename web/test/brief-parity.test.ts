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
import { doneClaimLines, isGarbled, isPing, isPromise, isRefusal, processIdIn, statedNextAction } from '../src/lib/briefAnswer';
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
});
