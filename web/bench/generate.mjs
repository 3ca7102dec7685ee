// Writes a recorded-shape session_load answer of about 150 MB (a long Claude
// Code session: many tool calls with large outputs) to bench/.data/.
import { mkdirSync, createWriteStream } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const target = Number(process.argv[2] ?? 150) * 1024 * 1024;
mkdirSync(join(here, '.data'), { recursive: true });
const path = join(here, '.data', 'session-150mb.json');
const out = createWriteStream(path);

let seed = 7;
const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
const words = 'the form page test build api route user state cache query render style footer header login token error fix add update file module component hook store schema migration'.split(' ');
const prose = (n) => Array.from({ length: n }, () => words[Math.floor(rand() * words.length)]).join(' ');
const cwd = '/home/ana/projects/shop';
const files = Array.from({ length: 300 }, (_, i) => `${cwd}/src/${words[i % words.length]}/${words[(i * 7) % words.length]}-${i}.ts`);

const summary = {
  id: `claude-code|/home/ana/.claude/projects/-home-ana-projects-shop/big.jsonl`, source: 'claude-code',
  path: '/home/ana/.claude/projects/-home-ana-projects-shop/big.jsonl', title: 'Checkout rewrite', cwd, branch: 'main',
  first_prompt: 'Rewrite the checkout', last_prompt: 'continue', updated: Date.now(), started: '2026-06-01T08:00:00Z',
  user_turns: 0, assistant_turns: 0, tool_calls: 0, images: 0, context_tokens: 180000, context_window: 200000,
  model: 'claude-opus-4-1', limit_hit: true, limit_note: 'Claude usage limit reached.', resets_at: null, size: target,
};
out.write(`{"summary":${JSON.stringify(summary)},"events":[`);
let written = 0;
let first = true;
let n = 0;
const emit = (e) => {
  const s = (first ? '' : ',') + JSON.stringify(e);
  first = false;
  written += s.length;
  out.write(s);
  n += 1;
};
while (written < target) {
  emit({ kind: 'user', ts: '2026-06-01T08:00:00Z', text: `${prose(40)}. Never touch the payment provider. Use zod for validation.` });
  for (let k = 0; k < 4 && written < target; k++) {
    emit({ kind: 'assistant', ts: '2026-06-01T08:00:01Z', text: `${prose(300)}\n- Added ${prose(5)}\n## Next steps\n1. ${prose(6)}` });
    const f = files[Math.floor(rand() * files.length)];
    const r = rand();
    if (r < 0.4) emit({ kind: 'tool', ts: '2026-06-01T08:00:02Z', tool: 'Bash', command: `npm run test -- ${words[n % words.length]}`, text: '' });
    else if (r < 0.7) emit({ kind: 'tool', ts: '2026-06-01T08:00:02Z', tool: 'Edit', file: f, text: '' });
    else emit({ kind: 'tool', ts: '2026-06-01T08:00:02Z', tool: 'Read', file: f, text: '' });
    emit({ kind: 'result', ts: '2026-06-01T08:00:03Z', text: prose(1400), ...(rand() < 0.05 ? { is_error: true } : {}) });
    if (rand() < 0.02) emit({ kind: 'todo', data: [{ content: prose(5), status: 'completed' }, { content: prose(5), status: 'in_progress' }, { content: prose(5), status: 'pending' }], text: '' });
  }
}
out.write(`],"artifacts":[{"name":"plan.md","content":${JSON.stringify(prose(2000))}}],"images":[]}`);
out.end(() => console.log(`${path}: ${n} events, ${(written / 1048576).toFixed(0)} MB`));
