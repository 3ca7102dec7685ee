import { describe, expect, it } from 'vitest';
import type { SessionEvent } from '../src/api/types';
import { makeBlock, type Pack } from '../src/lib/pack';
import { aiSystemPrompt, buildAiTranscript, mergeAiBrief, parseAiBrief, TRANSCRIPT_CAP } from '../src/lib/polish';
import { detailOf } from './fixtures';

function pack(extra: Partial<Pack> = {}): Pack {
  return {
    id: 'p1', createdAt: 0, updatedAt: 0, title: 'Old title', sessionId: 's', source: 'claude-code',
    sourceLabel: 'Claude Code', project: null, blocks: [], shots: [], mode: 'local', zeltos: [],
    stats: { contextTokens: 0, contextWindow: 0, limitHit: false, turns: 0 }, ...extra,
  };
}

describe('the system prompt', () => {
  it('has 18 lines with straight quotes', () => {
    const lines = aiSystemPrompt.split('\n');
    expect(lines).toHaveLength(18);
    expect(lines[4]).toBe('- Never invent progress. If you can\'t tell whether something is finished, put it under "next" and add "(check)".');
    expect(aiSystemPrompt).not.toMatch(/[’“”]/);
  });
});

describe('buildAiTranscript', () => {
  it('writes one entry per event kind', () => {
    const events: SessionEvent[] = [
      { kind: 'user', text: 'Build it' },
      { kind: 'assistant', text: 'a' },
      { kind: 'assistant', text: 'b' },
      { kind: 'tool', text: 'output', tool: 'Edit', file: '/w/src/x.ts', command: '' },
      { kind: 'tool', text: '', tool: 'Noop' },
      { kind: 'todo', text: '', data: [{ content: 'A', status: 'pending' }] },
      { kind: 'result', text: 'fine' },
      { kind: 'result', text: 'bad', is_error: true },
      { kind: 'note', text: 'n'.repeat(500), tool: 'checkpoint' },
      { kind: 'note', text: 'm'.repeat(500) },
      { kind: 'image', text: '' },
      { kind: 'user', text: 'Next' },
    ];
    const t = buildAiTranscript(detailOf({ cwd: '/w', context_tokens: 1200, context_window: 0, model: null }, events), pack());
    expect(t.text).toBe(
      [
        '<session tool="Claude Code" model="unknown" folder="/w" limit_hit="false" context_used="1200/?">',
        '',
        '[USER 1] Build it',
        '[AGENT] a\n\nb',
        '[TOOL Edit] src/x.ts · output',
        '[TOOL Noop] ',
        '[PLAN] [{"content":"A","status":"pending"}]',
        '[ERROR] bad',
        `[NOTE checkpoint] ${'n'.repeat(500)}`,
        `[NOTE] ${'m'.repeat(400)}`,
        '[IMAGE attached by user]',
        '',
        '[USER 2] Next',
        '</session>',
        'Write the handoff JSON now.',
      ].join('\n'),
    );
    expect(t.condensed).toBe(false);
  });

  it('cuts a long agent turn to 2,500 with an ellipsis, and adds artifacts and files', () => {
    const d = detailOf({}, [{ kind: 'assistant', text: 'y'.repeat(3000) }], { artifacts: [{ name: 'plan.md', content: 'z'.repeat(9000) }] });
    const t = buildAiTranscript(d, pack({ blocks: [makeBlock('files', '- `a.ts` — edited', { included: false })] }));
    expect(t.text).toContain(`[AGENT] ${'y'.repeat(2500)}…\n</session>`);
    expect(t.text).toContain(`<agent_artifacts>\n--- plan.md ---\n${'z'.repeat(8000)}\n</agent_artifacts>`);
    expect(t.text).toContain('<files_touched>\n- `a.ts` — edited\n</files_touched>\nWrite the handoff JSON now.');
  });

  it('thins a body of about 400,000 units and keeps every user turn', () => {
    const events: SessionEvent[] = [];
    for (let i = 0; i < 200; i++) {
      events.push({ kind: 'user', text: `request ${i}` });
      events.push({ kind: 'assistant', text: 'w'.repeat(2000) });
    }
    const t = buildAiTranscript(detailOf({}, events), pack());
    expect(t.condensed).toBe(true);
    expect(t.text).not.toContain('omitted');
    for (const i of [0, 57, 199]) expect(t.text).toContain(`[USER ${i + 1}] request ${i}`);
    expect(t.text.length).toBeLessThan(TRANSCRIPT_CAP + 1000);
  });

  it('cuts the middle of a 1 MB session to its head and tail', () => {
    const events: SessionEvent[] = [];
    for (let i = 0; i < 400; i++) events.push({ kind: 'user', text: `${i}:${'u'.repeat(2500)}` });
    const t = buildAiTranscript(detailOf({}, events), pack());
    const body = t.text.slice(t.text.indexOf('>\n') + 2, t.text.lastIndexOf('\n</session>'));
    const [head, tail] = body.split('\n…(middle of the session omitted)…\n');
    expect(head).toHaveLength(125_999);
    expect(tail).toHaveLength(216_000);
    expect(t.condensed).toBe(true);
    expect(t.tokens).toBe(Math.ceil(t.text.length / 3.8));
  });

  it('hides secrets before anything is sent, also across a cut', () => {
    const key = 'sk-ant-api03-ABCDEFGHIJKLMNOPQRSTUVWXYZ012345';
    const events: SessionEvent[] = [
      { kind: 'user', text: `my key is ${key}` },
      { kind: 'tool', tool: 'Bash', text: `${'o'.repeat(285)}${key}` },
      { kind: 'error', text: 'DATABASE_URL=postgres://app:hunter2pw@db/app' },
    ];
    const t = buildAiTranscript(detailOf({ cwd: '/home/u/password=abcdefgh' }, events), pack());
    expect(t.text).not.toContain('ABCDEFGHIJ');
    expect(t.text).not.toContain('hunter2pw');
    expect(t.text).not.toContain('abcdefgh');
    expect(t.redactions).toBe(4);
  });
});

describe('parseAiBrief', () => {
  const good = '{"title":" Cafe site ","goal":"G","state":"S","done":["a", 2, null, "  "],"next":"not a list","rules":["r"]}';
  it.each<[string, string, object]>([
    ['plain', good, { title: 'Cafe site', goal: 'G', state: 'S', done: ['a', '2', 'null'], rules: ['r'] }],
    ['fenced', `Here you go:\n\`\`\`json\n${good}\n\`\`\`\nHope that helps!`, { title: 'Cafe site' }],
  ])('%s', (_, reply, want) => expect(parseAiBrief(reply)).toMatchObject(want));

  it.each([
    ['prose', 'I could not read the session, sorry.', 'The AI did not return a handoff. Try again or use local mode.'],
    ['a closing brace before the opening one', '} oops {', 'The AI did not return a handoff. Try again or use local mode.'],
    ['truncated', '{"title":"Cafe","goal":"Build the', 'The AI did not return a handoff. Try again or use local mode.'],
  ])('%s fails with the sentence', (_, reply, message) => expect(() => parseAiBrief(reply)).toThrow(message));

  it('invalid JSON fails with the reader’s message', () => {
    expect(() => parseAiBrief('{"a": {"b": 1}, "goal": "x')).toThrow(/JSON|Expected|Unexpected/);
  });
});

describe('mergeAiBrief', () => {
  const local = (kind: Parameters<typeof makeBlock>[0], text: string, extra = {}) => makeBlock(kind, text, extra);

  it('replaces local blocks in place and carries the user’s words under the goal', () => {
    const p = pack({ blocks: [local('goal', '> build a shop'), local('next', '1. old', { included: false }), local('files', '- a')] });
    const m = mergeAiBrief(p, { title: 'Shop', goal: 'Build a shop.', next: ['One', 'Two'], questions: ['Colour?'] }, 'm1', 5);
    expect(m.blocks.map((b) => [b.kind, b.source])).toEqual([['goal', 'ai'], ['next', 'ai'], ['files', 'local']]);
    expect(m.blocks[0].body).toBe('Build a shop.\n\nIn the user’s words:\n\n> build a shop');
    expect(m.blocks[0].tokens).toBe(Math.ceil(m.blocks[0].body.length / 3.8));
    expect(m.blocks[1]).toMatchObject({ body: '1. One\n2. Two\n\nOpen decisions for the user (ask only if you reach them):\n- Colour?', count: 2, included: false });
    expect(m).toMatchObject({ title: 'Shop', mode: 'ai', aiModel: 'm1', updatedAt: 5 });
  });

  it('keeps a part the user wrote, the only one of its kind, and offers the AI’s version beside it', () => {
    const p = pack({ blocks: [local('goal', 'mine', { source: 'user' }), local('notes', 'n')] });
    const m = mergeAiBrief(p, { goal: 'AI goal', state: 'Stopped', title: '' }, 'm');
    expect(m.blocks.map((b) => [b.kind, b.body])).toEqual([['goal', 'mine'], ['notes', 'n'], ['state', 'Stopped']]);
    // Taken, the AI's goal carries the user's text under it as a polish of a chat's goal does.
    expect(m.pendingParts?.map((b) => [b.kind, b.source, b.body])).toEqual([['goal', 'ai', 'AI goal\n\nIn the user’s words:\n\nmine']]);
    expect(m.title).toBe('Old title');
  });

  it.each([
    ['the user’s part and the AI’s of an earlier polish', ['user', 'ai']],
    ['the AI’s part of an earlier polish and the user’s', ['ai', 'user']],
    ['the chat’s part and the user’s', ['local', 'user']],
  ] as const)('a pack holding %s of one kind comes out with one, the user’s', (_what, sources) => {
    const p = pack({ blocks: sources.map((source) => local('rules', `- from ${source}`, { source })) });
    const m = mergeAiBrief(p, { rules: ['New rule'] }, 'm');
    expect(m.blocks.map((b) => [b.kind, b.source, b.body])).toEqual([['rules', 'user', '- from user']]);
    expect(m.pendingParts?.map((b) => [b.kind, b.body])).toEqual([['rules', '- New rule']]);
  });

  it('asks nothing when the AI’s version is the user’s own, and drops an older offer of that kind', () => {
    const older = { ...local('next', '1. from the chat'), source: 'local' as const };
    const p = pack({ blocks: [local('next', '1. Wire the form', { source: 'user' })], pendingParts: [older] });
    const m = mergeAiBrief(p, { next: ['Wire the form'] }, 'm');
    expect(m.blocks.map((b) => [b.kind, b.source])).toEqual([['next', 'user']]);
    expect(m.pendingParts).toBeUndefined();
  });

  it('questions without next steps, gotchas with rules', () => {
    const m = mergeAiBrief(pack(), { questions: ['Q'], rules: ['R'], gotchas: ['G'] }, 'm');
    expect(m.blocks.map((b) => [b.kind, b.body, b.count])).toEqual([
      ['next', 'Open decisions for the user (ask only if you reach them):\n- Q', undefined],
      ['rules', '- R\n\nWatch out for:\n- G', 2],
    ]);
  });

  it('a second polish replaces the first, with the user’s words under it once', () => {
    const first = mergeAiBrief(pack({ blocks: [local('goal', 'words')] }), { goal: 'G1' }, 'm');
    const second = mergeAiBrief(first, { goal: 'G2' }, 'm');
    expect(second.blocks).toHaveLength(1);
    expect(second.blocks[0].body).toBe('G2\n\nIn the user’s words:\n\nwords');
  });

  it('hides a secret the AI wrote, also in its title', () => {
    const m = mergeAiBrief(pack(), { state: 'Use api_key=abcdef123456 to deploy', title: 'Deploy with\npassword=hunter22' }, 'm');
    expect(m.blocks[0]).toMatchObject({ body: 'Use api_key=[REDACTED] to deploy', redactions: 1 });
    expect(m.title).toBe('Deploy with password=[REDACTED]');
  });
});
