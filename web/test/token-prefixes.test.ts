// One list of the published starts of credentials (briefWords.json's
// "tokenPrefixes"): each has a made-up example
// (tests/fixtures/briefs/token-examples.json) that the brief's shapes mask
// whole and the palette hides even cut short; the back end's activity and
// brief tests read the same examples.

import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { briefWords } from '../src/lib/briefWords';
import { maskSnippet } from '../src/lib/palette';
import { redactSecrets } from '../src/lib/redact';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const { examples } = JSON.parse(readFileSync(join(root, 'tests/fixtures/briefs/token-examples.json'), 'utf8')) as {
  examples: Record<string, string>;
};

describe('the published starts of credentials', () => {
  it('each start has its example', () => {
    expect(Object.keys(examples)).toEqual(briefWords.tokenPrefixes.shared);
  });

  it.each(Object.entries(examples))('%s: masked by its shape, hidden in a snippet even cut short', (start, token) => {
    expect(token.startsWith(start)).toBe(true);
    const redacted = redactSecrets(`the key is ${token} for staging`);
    expect(redacted.count).toBe(1);
    expect(redacted.text).not.toContain(token.slice(start.length, start.length + 8));
    const cut = `the key is ${token.slice(0, start.length + 2)}…`;
    expect(maskSnippet(cut)).toBe('the key is [REDACTED]');
  });
});
