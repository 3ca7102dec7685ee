import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import type { SessionEvent } from '../src/api/types';
import { blankPack, buildLocalPack } from '../src/lib/builder';
import { buildHandoffFiles, nextStepText, orderedBlocks, renderHandoffMarkdown } from '../src/lib/handoff';
import type { Pack } from '../src/lib/pack';
import { findTarget } from '../src/lib/targets';
import { cafeActivity, cafeChat, cafeSnapshot, detailOf, NOW, thanksChat } from './fixtures';

const goldenDir = join(dirname(fileURLToPath(import.meta.url)), 'golden');

/** Compares with the stored file; UPDATE_GOLDEN=1 writes it instead. */
function golden(name: string, text: string) {
  const path = join(goldenDir, name);
  if (process.env.UPDATE_GOLDEN === '1') {
    mkdirSync(goldenDir, { recursive: true });
    writeFileSync(path, text);
    return;
  }
  expect(existsSync(path), `golden file ${name} is missing`).toBe(true);
  expect(text).toBe(readFileSync(path, 'utf8'));
}

const body = (pack: Pack, kind: string) => pack.blocks.find((b) => b.kind === kind)?.body;
const block = (pack: Pack, kind: string) => pack.blocks.find((b) => b.kind === kind);

describe('golden hand-off documents', () => {
  const cases: [string, () => Pack][] = [
    ['cafe-lean', () => buildLocalPack({ detail: cafeChat(), project: cafeSnapshot(), activity: cafeActivity(), now: NOW })],
    ['cafe-complete', () => buildLocalPack({ detail: cafeChat(), project: cafeSnapshot(), activity: cafeActivity(), now: NOW, lean: false })],
    ['thanks-lean', () => buildLocalPack({ detail: thanksChat(), now: NOW })],
    ['blank', () => blankPack('Footer polish', '/home/ana/cafe', NOW)],
  ];
  it.each(cases)('%s: the file variant', (name, make) => {
    const pack = make();
    golden(`${name}.md`, buildHandoffFiles(pack, findTarget('file')!).markdown);
  });
  it.each(cases)('%s: the chat variant for ChatGPT', (name, make) => {
    const pack = make();
    golden(`${name}.chatgpt.md`, buildHandoffFiles(pack, findTarget('chatgpt')!).markdown);
  });
  it('renderHandoffMarkdown renders exactly the given blocks', () => {
    const pack = buildLocalPack({ detail: cafeChat(), now: NOW });
    const blocks = orderedBlocks(pack).filter((b) => b.kind === 'goal' || b.kind === 'state');
    golden('cafe-goal-state.md', renderHandoffMarkdown(pack, blocks, ['shot-1.png'], false, 0));
  });
});

describe('buildLocalPack', () => {
  it('never puts a rule that holds a secret in the rules, while the goal keeps it hidden', () => {
    const pack = buildLocalPack({ detail: cafeChat(), now: NOW });
    expect(body(pack, 'rules')).not.toContain('SMTP');
    expect(body(pack, 'goal')).toContain('password=[REDACTED]');
    expect(JSON.stringify(pack)).not.toContain('hunter2secret');
    expect(block(pack, 'goal')!.redactions).toBe(1);
  });

  it('reads a chat of acknowledgements as no task: no goal, one line for the next step', () => {
    const pack = buildLocalPack({ detail: thanksChat(), now: NOW });
    expect(block(pack, 'goal')).toBeUndefined();
    expect(body(pack, 'state')).not.toContain('Not finished');
    expect(body(pack, 'state')).toContain('Its memory (context window) was 85% full.');
    expect(body(pack, 'state')).toMatch(/It was in the middle of running `pytest .{1,140}…` — check whether that step finished\./);
    expect(block(pack, 'next')).toMatchObject({ body: 'No task was given in this chat: ask the user what they want.', count: 0 });
    expect(nextStepText(pack)).toBe('No task was given in this chat: ask the user what they want.');
    // The title falls back to the source's session, never to an acknowledgement.
    expect(pack.title).toBe('Codex session');
  });

  it('two real requests give the most recent part but no later part', () => {
    const d = detailOf({}, [
      { kind: 'user', text: 'Build a landing page for the shop' },
      { kind: 'assistant', text: 'Sure.' },
      { kind: 'user', text: 'Now add a contact form at the bottom' },
    ]);
    const goal = body(buildLocalPack({ detail: d, now: NOW }), 'goal')!;
    expect(goal).toBe(
      '> Build a landing page for the shop\n\nMost recent request (wins if it conflicts with the above):\n> Now add a contact form at the bottom',
    );
  });

  it.each([
    ['Claude usage limit reached.', 'It hit its usage limit.'],
    ['Out of credits for today', 'It hit its usage limit (“Out of credits for today”).'],
  ])('limit note %j', (note, line) => {
    const d = detailOf({ limit_hit: true, limit_note: note }, [{ kind: 'user', text: 'Do the thing please' }]);
    expect(body(buildLocalPack({ detail: d, now: NOW }), 'state')!.split('\n')[0]).toBe(line);
  });

  it.each([
    [158_000, null],
    [170_000, 'Its memory (context window) was 85% full.'],
  ])('memory at %i tokens', (tokens, line) => {
    const d = detailOf({ context_tokens: tokens }, [{ kind: 'user', text: 'Do the thing please' }, { kind: 'assistant', text: 'Done it.' }]);
    const state = body(buildLocalPack({ detail: d, now: NOW }), 'state')!;
    if (line) expect(state).toContain(line);
    else expect(state).not.toContain('memory');
  });

  it.each([
    [7, false, true],
    [6, true, false],
  ])('an error followed by %i good results: lean lists it %s, fixed-later mark %s', (n, inLean, marked) => {
    const events: SessionEvent[] = [
      { kind: 'user', text: 'Run the build please' },
      { kind: 'tool', text: '', tool: 'Bash', command: 'make' },
      { kind: 'result', text: 'boom', is_error: true },
      ...Array.from({ length: n }, () => ({ kind: 'result', text: 'fine' })),
    ];
    const lean = buildLocalPack({ detail: detailOf({}, events), now: NOW });
    const complete = buildLocalPack({ detail: detailOf({}, events), now: NOW, lean: false });
    expect(body(lean, 'errors') !== undefined).toBe(inLean);
    expect(body(complete, 'errors')).toBe(`- ${marked ? '(probably fixed later) ' : ''}\`make\` failed: boom`);
  });

  it('41 edited files give 40 lines and one closing line', () => {
    const events: SessionEvent[] = [{ kind: 'user', text: 'Rename every module please' }];
    for (let i = 0; i < 41; i++) events.push({ kind: 'tool', text: '', tool: 'Edit', file: `/home/ana/cafe/m${i}.ts` });
    events.push({ kind: 'assistant', text: 'Renamed.' });
    const files = block(buildLocalPack({ detail: detailOf({}, events), now: NOW }), 'files')!;
    expect(files.count).toBe(41);
    const lines = files.body.split('\n');
    expect(lines.filter((l) => l.startsWith('- `'))).toHaveLength(40);
    expect(lines[lines.length - 1]).toBe('- …and 1 more');
  });

  it('conversation digest: 2 entries make none; 80 are made but not included', () => {
    const chat = (n: number) =>
      detailOf({}, Array.from({ length: n }, (_, i) => ({ kind: i % 2 ? 'assistant' : 'user', text: `Message number ${i}` })));
    expect(block(buildLocalPack({ detail: chat(2), now: NOW, lean: false }), 'conversation')).toBeUndefined();
    expect(block(buildLocalPack({ detail: chat(80), now: NOW, lean: false }), 'conversation')).toMatchObject({ count: 80, included: false });
    expect(block(buildLocalPack({ detail: chat(79), now: NOW, lean: false }), 'conversation')).toMatchObject({ included: true });
  });

  it('keeps the first six of nine images', () => {
    const images = Array.from({ length: 9 }, (_, i) => ({ path: `/s/${i}.png`, width: 1, height: 1, ts: i, source: 'screen' }));
    const pack = buildLocalPack({ detail: detailOf({}, [], { images }), now: NOW });
    expect(pack.shots.map((s) => s.path)).toEqual(images.slice(0, 6).map((i) => i.path));
    expect(pack.shots.every((s) => s.included)).toBe(true);
  });

  it('blankPack is one user-made note of 13 tokens', () => {
    const p = blankPack('New handoff', null, NOW);
    expect(p.blocks).toHaveLength(1);
    expect(p.blocks[0]).toMatchObject({ kind: 'notes', source: 'user', tokens: 13 });
    expect(p).not.toHaveProperty('sessionId');
    expect(p.sourceLabel).toBe('Manual');
  });
});
