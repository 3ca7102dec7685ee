// What names a usage or context limit: the page judges the same table of
// cases as the back end's readers and automatic brief
// (tests/fixtures/briefs/limit-cases.json), all from one list of phrases
// (src/lib/limitPhrases.json).

import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { hasLimitPhrase, isLimitNotice, isNoticeText } from '../src/lib/briefWords';
import { limitTest } from '../src/lib/chatImport';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

interface Case {
  text: string;
  phrase: boolean;
  notice: boolean;
  form: boolean;
  chatImport: boolean;
}

const { cases } = JSON.parse(readFileSync(join(root, 'tests/fixtures/briefs/limit-cases.json'), 'utf8')) as { cases: Case[] };

describe('limit phrases are judged alike', () => {
  it.each(cases.map((c) => [c.text, c] as const))('%j', (_, c) => {
    expect({
      phrase: hasLimitPhrase(c.text),
      notice: isLimitNotice(c.text),
      form: isNoticeText(c.text),
      chatImport: limitTest(c.text),
    }).toEqual({
      phrase: c.phrase,
      notice: c.notice,
      form: c.form,
      chatImport: c.chatImport,
    });
  });
});
