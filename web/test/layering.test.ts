// The page's modules keep to their layers: only the module that makes the
// program's store reaches the back end's module, and no modules import each
// other in a circle.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, normalize, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const src = join(dirname(fileURLToPath(import.meta.url)), '../src');

function modules(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? modules(join(dir, e.name)) : /\.tsx?$/.test(e.name) ? [join(dir, e.name)] : [],
  );
}

const all = modules(src);
const name = (file: string) => relative(src, file);

/** The modules a file imports by relative path; `values` leaves out imports of types only. */
function imports(file: string, values: boolean): string[] {
  const text = readFileSync(file, 'utf8');
  const found = [...text.matchAll(/^(import|export)\s+(type\s+)?[^;]*?from\s+'(\.[^']+)'/gms)];
  return found
    .filter((m) => !values || m[2] === undefined)
    .map((m) => normalize(join(dirname(file), m[3])))
    .map((base) => all.find((f) => f === `${base}.ts` || f === `${base}.tsx`))
    .filter((f): f is string => f !== undefined);
}

describe('layers', () => {
  it('only the program store module and the access layer itself import the back end module', () => {
    const backend = join(src, 'api/backend.ts');
    const importers = all.filter((f) => imports(f, true).includes(backend)).map(name);
    expect(importers).toEqual(['state/appStore.ts']);
  });

  it('no modules import each other in a circle', () => {
    const graph = new Map(all.map((f) => [f, imports(f, false)]));
    const circles: string[] = [];
    const done = new Set<string>();
    // Depth first: an import back into a module still on the path closes a circle.
    const walk = (file: string, path: string[]) => {
      for (const next of graph.get(file) ?? []) {
        if (path.includes(next)) circles.push([...path.slice(path.indexOf(next)), next].map(name).join(' → '));
        else if (!done.has(next)) walk(next, [...path, next]);
      }
      done.add(file);
    };
    for (const f of all) if (!done.has(f)) walk(f, [f]);
    expect(circles).toEqual([]);
  });
});
