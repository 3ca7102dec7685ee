import { describe, expect, it } from 'vitest';
import {
  buildHandoffFiles,
  firstNextItem,
  fitToBudget,
  handoffHead,
  kickoffMessage,
  nextStepText,
  orderedBlocks,
  renderHandoffMarkdown,
  shotFileName,
} from '../src/lib/handoff';
import { makeBlock, type Block, type BlockKind, type Pack, type Priority } from '../src/lib/pack';
import { estimateTokens } from '../src/lib/tokens';
import { findTarget } from '../src/lib/targets';

function pack(blocks: Block[], extra: Partial<Pack> = {}): Pack {
  return {
    id: 'p1',
    createdAt: 0,
    updatedAt: 0,
    title: 'Shop',
    sessionId: 's1',
    source: 'claude-code',
    sourceLabel: 'Claude Code',
    project: '/p',
    blocks,
    shots: [],
    mode: 'local',
    zeltos: [],
    stats: { contextTokens: 0, contextWindow: 0, limitHit: false, turns: 2 },
    ...extra,
  };
}

const blk = (kind: BlockKind, chars: number, priority?: Priority, fill = 'x') =>
  makeBlock(kind, fill.repeat(chars), priority ? { priority } : {});

const size = (p: Pack, blocks: Block[]) => estimateTokens(renderHandoffMarkdown(p, blocks, [], true, 0));

describe('fitToBudget', () => {
  const low1 = blk('conversation', 2000); // low, 527 tokens
  const low2 = blk('activity', 3000); // low, 790 tokens
  const normal = blk('commands', 1000); // normal
  const high = blk('files', 1500); // high
  const crit = blk('goal', 1200); // critical
  const p = pack([crit, high, normal, low1, low2]);
  const full = size(p, orderedBlocks(p));

  it.each<[string, number, string[], string[]]>([
    ['unlimited', Infinity, ['GOAL', 'FILE', 'CMD', 'CHAT', 'ACT'], []],
    ['already fits', full, ['GOAL', 'FILE', 'CMD', 'CHAT', 'ACT'], []],
    ['one low block, the larger first', full - 100, ['GOAL', 'FILE', 'CMD', 'CHAT'], ['ACT removed']],
    ['both low blocks before the normal one', full - 900, ['GOAL', 'FILE', 'CMD'], ['ACT removed', 'CHAT removed']],
    ['then the normal block', full - 1400, ['GOAL', 'FILE'], ['ACT removed', 'CHAT removed', 'CMD removed']],
  ])('%s', (_, budget, codes, notes) => {
    const fit = fitToBudget(p, budget, [], true, 0);
    expect(fit.blocks.map((b) => b.code)).toEqual(codes);
    expect(fit.trimmed).toEqual(notes);
    expect(size(p, fit.blocks)).toBeLessThanOrEqual(budget);
  });

  it('never removes critical or high blocks; shortens the longest body with one note', () => {
    const q = pack([blk('goal', 3000), blk('files', 2000)]);
    const budget = size(q, orderedBlocks(q)) - 300;
    const fit = fitToBudget(q, budget, [], true, 0);
    expect(fit.blocks.map((b) => b.code)).toEqual(['GOAL', 'FILE']);
    expect(fit.trimmed).toEqual(['GOAL shortened']);
    const goal = fit.blocks[0].body;
    // keep = len − (size − budget) × 3.8 − 200
    expect(goal).toBe(`${'x'.repeat(Math.floor(3000 - 300 * 3.8 - 200))}\n…(shortened to fit)`);
    expect(q.blocks[0].body).toHaveLength(3000); // the pack keeps its blocks
  });

  it('keeps at least 300 units, shortens again in later passes, notes once, stops under 400', () => {
    const q = pack([blk('goal', 5000), blk('next', 390)]);
    const fit = fitToBudget(q, 10, [], true, 0);
    expect(fit.trimmed).toEqual(['GOAL shortened']);
    expect(fit.blocks[0].body).toBe(`${'x'.repeat(300)}\n…(shortened to fit)`);
    expect(fit.blocks[1].body).toHaveLength(390);
  });

  it('stops after 40 passes', () => {
    const q = pack(Array.from({ length: 45 }, () => blk('notes', 2000)));
    const fit = fitToBudget(q, 10, [], true, 0);
    expect(fit.blocks.filter((b) => b.body.endsWith('…(shortened to fit)'))).toHaveLength(40);
  });

  it('closes a code fence that a cut left open', () => {
    const fenced = `Tree:\n\`\`\`\n${'line\n'.repeat(400)}\`\`\``;
    const q = pack([makeBlock('goal', fenced)]);
    const body = fitToBudget(q, 300, [], true, 0).blocks[0].body;
    expect(body.endsWith('\n```\n…(shortened to fit)')).toBe(true);
  });

  it('the worked-out size equals the size of the rendered document', () => {
    // Each case sits exactly at the budget: one token less must change the result.
    for (const blocks of [[blk('goal', 777), blk('conversation', 1234)], [blk('notes', 1), blk('activity', 4000)]]) {
      const q = pack(blocks);
      const exact = size(q, orderedBlocks(q));
      expect(fitToBudget(q, exact, [], true, 0).trimmed).toEqual([]);
      expect(fitToBudget(q, exact - 1, [], true, 0).trimmed).not.toEqual([]);
    }
  });
});

describe('head and next step', () => {
  const next = (body: string) => makeBlock('next', body);
  it.each<[string, Pack['nextStep'], string]>([
    // "Still to do" is pointed at only when it holds more than the first step.
    ['2) Wire the form *(was in progress — check what already exists)*', undefined, 'Start with: Wire the form.'],
    ['1. Wire the form\n2. Style it', undefined, 'Start with: Wire the form. Then continue down “Still to do”.'],
    // "(below)" only when the brief holds where the previous AI stopped (not in this pack).
    ['no numbered line', { kind: 'finish' }, 'Finish the goal.'],
    ['no numbered line', { kind: 'custom', text: '  ' }, 'Pick up where the previous AI stopped and finish the goal.'],
    ['1. A', { kind: 'custom', text: ' Only the footer ' }, 'Only the footer'],
    ['1. A', { kind: 'fix' }, 'First fix everything under “Open problems” and make sure the project runs.'],
    ['1. A\n2. B', { kind: 'fix' }, 'First fix everything under “Open problems” and make sure the project runs. Then continue down “Still to do”.'],
    ['1. A', { kind: 'blog' }, 'Draft a complete, engaging technical blog post and project breakdown based on this idea and session: explain the concept, architecture, key code snippets, challenges solved, and next steps.'],
  ])('%j with %j', (body, step, want) => {
    expect(nextStepText(pack([next(body)], step ? { nextStep: step } : {}))).toBe(want);
  });

  it('points below only at a state block the brief holds', () => {
    expect(nextStepText(pack([next('no numbered line'), makeBlock('state', 'It had not replied yet.')]))).toBe(
      'Pick up where the previous AI stopped (below) and finish the goal.',
    );
  });

  it('firstNextItem ignores a left-out next block', () => {
    expect(firstNextItem(pack([{ ...next('1. A'), included: false }]))).toBe('');
  });

  it.each<[Partial<Pack>, string]>([
    [{ stats: { contextTokens: 80, contextWindow: 100, limitHit: true, turns: 0 } }, ', which stopped at its usage limit'],
    [{ stats: { contextTokens: 80, contextWindow: 100, limitHit: false, turns: 0 } }, ', which ran low on memory'],
    [{ stats: { contextTokens: 79, contextWindow: 100, limitHit: false, turns: 0 } }, ''],
    [{ stats: { contextTokens: 80, contextWindow: 0, limitHit: false, turns: 0 } }, ''],
  ])('stop clause %#', (extra, clause) => {
    expect(handoffHead(pack([], extra), false, 0).split('\n')[2]).toBe(
      `You’re taking over a task from another AI (Claude Code)${clause}. This brief is everything you need — the earlier conversation isn’t available.`,
    );
  });

  it('a manual pack has no label and no stop clause', () => {
    const p = pack([], { source: 'manual', stats: { contextTokens: 0, contextWindow: 0, limitHit: true, turns: 0 } });
    expect(handoffHead(p, false, 0).split('\n')[2]).toBe('You’re taking over a task. This brief is everything you need — the earlier conversation isn’t available.');
  });

  it('hides a secret typed into the title or the instruction, on one line', () => {
    const p = pack([], { title: 'Deploy\nsk-ant-api03-abcdefghijklmnopqrstuvwxyz', nextStep: { kind: 'custom', text: 'use password=supersecret1' } });
    const files = buildHandoffFiles(p, findTarget('copy')!);
    expect(files.markdown.split('\n')[0]).toBe('# Continue: Deploy [REDACTED:anthropic-key]');
    expect(files.markdown).toContain('use password=[REDACTED]');
    expect(files.hidden).toBe(2);
  });
});

describe('buildHandoffFiles', () => {
  const shots = [
    { path: '/data/shots/shot-1.png', width: 1, height: 1, ts: 0, source: 'screen', included: true },
    { path: 'data:image/png;base64,AA==', width: 1, height: 1, ts: 0, source: 'clipboard' } as Pack['shots'][number],
    { path: '/data/shots/left-out.png', width: 1, height: 1, ts: 0, source: 'screen', included: false },
  ];
  const p = pack([makeBlock('goal', 'Build it'), makeBlock('notes', 'Mine', { source: 'user' })], { shots });

  it('file variant: notes first, screenshot list, kick-off naming the folder', () => {
    const f = buildHandoffFiles(p, findTarget('claude-code')!, 'handoffs');
    expect(f.shotNames).toEqual(['shot-1.png', 'screenshot-2.png']);
    expect(f.markdown.indexOf('## Notes from the user')).toBeLessThan(f.markdown.indexOf('## Goal'));
    expect(f.markdown.endsWith('## Screenshots\n- `shots/shot-1.png`\n- `shots/screenshot-2.png`\n')).toBe(true);
    expect(f.kickoff).toBe(kickoffMessage('handoffs', true));
    expect(f.kickoff).toContain('handoffs/HANDOFF.md (screenshots in handoffs/shots). Read it');
    expect(f.files).toEqual([{ name: 'HANDOFF.md', content: f.markdown }]);
    expect(f.trimmed).toEqual([]);
  });

  it('a handoff started blank names no previous AI, in the brief or the kick-off', () => {
    const blank = pack([makeBlock('notes', 'Port the CLI to Rust', { source: 'user' })], {
      source: 'manual',
      sourceLabel: 'Manual',
      sessionId: undefined,
      nextStep: { kind: 'custom', text: '' },
    });
    const f = buildHandoffFiles(blank, findTarget('claude-code')!);
    for (const text of [f.markdown, f.kickoff]) expect(text).not.toMatch(/previous AI/);
    expect(f.markdown).toContain('Finish the goal.');
    expect(f.kickoff).toContain('Your full brief is in .zelto/HANDOFF.md');
  });

  it('chat variant: pasted-screenshot line, no screenshot section, no files', () => {
    const f = buildHandoffFiles(p, findTarget('claude-web')!);
    expect(f.markdown).toContain('The user will paste 2 screenshots after this message — use them as references.');
    expect(f.markdown).not.toContain('## Screenshots');
    expect(f.kickoff).toBe(f.markdown);
    expect(f.files).toEqual([]);
  });

  it('screenshots that are not sent are neither listed nor announced', () => {
    expect(buildHandoffFiles(p, findTarget('codex')!, '.zelto', false).markdown).not.toContain('shots/');
    expect(buildHandoffFiles(p, findTarget('codex')!, '.zelto', false).kickoff).not.toContain('screenshots');
    expect(buildHandoffFiles(p, findTarget('chatgpt')!, '.zelto', false).markdown).not.toContain('paste');
  });

  it.each([
    ['C:\\Users\\a\\shots\\x.png', 0, 'x.png'],
    ['data:image/png;base64,AA', 4, 'screenshot-5.png'],
  ])('shotFileName(%j, %i) = %j', (path, i, want) => expect(shotFileName(path, i)).toBe(want));
});

describe('shortenedChatTargets', () => {
  it('names exactly the chat targets whose built brief is shortened', async () => {
    const { shortenedChatTargets } = await import('../src/lib/handoff');
    const { targetCatalogue } = await import('../src/lib/targets');
    for (const units of [100, 40_000, 70_000, 300_000]) {
      const p = pack([blk('goal', units / 2), blk('conversation', units / 2, undefined, 'y')]);
      const want = targetCatalogue.filter((t) => t.kind === 'chat' && buildHandoffFiles(p, t).trimmed.length > 0).map((t) => t.id);
      expect([...shortenedChatTargets(p, targetCatalogue)]).toEqual(want);
    }
  });
});
