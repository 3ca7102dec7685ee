// Checks the built page: the content-security policy allows no inline script,
// and the development mock must never reach a release build.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const dist = new URL('../dist/', import.meta.url).pathname;
const problems = [];

const html = readFileSync(join(dist, 'index.html'), 'utf8');
for (const m of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)) {
  if (!/\bsrc=/.test(m[1]) || m[2].trim() !== '') problems.push('index.html holds an inline script');
}
if (/\son[a-z]+\s*=/i.test(html)) problems.push('index.html holds an inline event handler');

const assets = readdirSync(join(dist, 'assets'));
for (const name of assets) {
  if (/^mock/i.test(name)) problems.push(`the development mock was built: ${name}`);
  if (name.endsWith('.js')) {
    const code = readFileSync(join(dist, 'assets', name), 'utf8');
    if (code.includes('mockBackend') || code.includes('sample-large')) problems.push(`${name} contains the development mock`);
  }
}

if (problems.length) {
  for (const p of problems) console.error(`check-dist: ${p}`);
  process.exit(1);
}
console.log(`check-dist: ok (${assets.length} assets, no inline script, no mock)`);
