// Titles, transcripts, clipboard texts and AI replies come from outside:
// the page draws them only as text, never as markup.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { expect, it } from 'vitest';

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? sources(path) : /\.(ts|tsx)$/.test(name) ? [path] : [];
  });
}

it('no source file sets markup from a string', () => {
  const root = new URL('../src/', import.meta.url).pathname;
  const offenders = sources(root).filter((file) =>
    /dangerouslySetInnerHTML|\.innerHTML\s*=|\.outerHTML\s*=|insertAdjacentHTML|document\.write/.test(readFileSync(file, 'utf8')),
  );
  expect(offenders).toEqual([]);
});
