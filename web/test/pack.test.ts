import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  blockKinds,
  editBlock,
  isEditTool,
  isReadTool,
  isWriteTool,
  labelForSource,
  makeBlock,
  newId,
  sourceCatalogue,
  sourceEntry,
  sourceRows,
} from '../src/lib/pack';
import { sameToolTargets } from '../src/state/packActions';
import { mockBackend } from '../src/api/mock';

afterEach(() => vi.restoreAllMocks());

describe('newId', () => {
  it('gives different identifiers in the same millisecond', () => {
    vi.spyOn(Date, 'now').mockReturnValue(1_700_000_000_000);
    vi.spyOn(Math, 'random').mockReturnValue(0.5);
    const a = newId();
    const b = newId();
    expect(a).not.toBe(b);
    expect(a.startsWith(`b${(1_700_000_000_000).toString(36)}`)).toBe(true);
  });

  it('is the prefix, the time, the counter and four random digits in base 36', () => {
    vi.spyOn(Date, 'now').mockReturnValue(36 ** 3); // "1000"
    vi.spyOn(Math, 'random').mockReturnValue(0.123456789);
    const id = newId('p');
    const random = (0.123456789).toString(36).slice(2, 6);
    expect(id).toMatch(new RegExp(`^p1000[0-9a-z]+${random}$`));
    expect(newId('t').startsWith('t1000')).toBe(true);
  });
});

describe('blocks', () => {
  it('the catalogue holds the fourteen kinds in order', () => {
    expect(blockKinds.map((k) => `${k.kind}:${k.code}:${k.priority}`)).toEqual([
      'goal:GOAL:critical',
      'state:STOP:critical',
      'next:NEXT:critical',
      'done:DONE:high',
      'rules:RULE:high',
      'files:FILE:high',
      'errors:ERR:high',
      'artifacts:PLAN:high',
      'history:HIST:high',
      'commands:CMD:normal',
      'project:PROJ:normal',
      'conversation:CHAT:low',
      'activity:ACT:low',
      'notes:NOTE:critical',
    ]);
    expect(blockKinds.find((k) => k.kind === 'done')?.title).toBe('Already done — don’t redo');
    expect(blockKinds.find((k) => k.kind === 'goal')?.title).toBe('Goal — what the user asked for');
  });

  it('makeBlock trims, redacts and counts', () => {
    const b = makeBlock('rules', '  Use pnpm. password=hunter2hunter2  \n', { count: 2 });
    expect(b).toMatchObject({
      kind: 'rules',
      code: 'RULE',
      title: 'Rules & preferences from the user',
      body: 'Use pnpm. password=[REDACTED]',
      tokens: 8,
      priority: 'high',
      included: true,
      source: 'local',
      redactions: 1,
      count: 2,
    });
    expect(b.id.startsWith('b')).toBe(true);
  });

  it('editBlock keeps the user’s text untrimmed and adds only the new secrets', () => {
    const made = makeBlock('goal', 'secret=abcdefgh');
    expect(made.redactions).toBe(1);
    const edited = editBlock(made, ` ${made.body} and token=zyxwvuts `);
    expect(edited.body).toBe(' secret=[REDACTED] and token=zyxwvuts ');
    expect(edited.redactions).toBe(1);
    const again = editBlock(edited, `${edited.body} pwd=qwertyuiop`);
    expect(again.redactions).toBe(2);
    expect(again.tokens).toBe(Math.ceil(again.body.length / 3.8));
    expect(again.id).toBe(made.id);
  });

  it.each([
    ['local', 'user'],
    ['user', 'user'],
    ['ai', 'user'],
  ] as const)('editing a %s block leaves it %s', (from, to) => {
    const b = { ...makeBlock('next', 'x'), source: from };
    expect(editBlock(b, 'y').source).toBe(to);
  });
});

describe('sources', () => {
  it('has sixteen catalogue entries', () => {
    expect(Object.keys(sourceCatalogue)).toHaveLength(16);
    expect(sourceEntry('copilot')).toMatchObject({ name: 'GitHub Copilot Chat', mark: 'Gh', where: 'VS Code’s chat history' });
    expect(sourceEntry('continue').logo).toBeUndefined();
  });

  // The table the back end reads too (sources.json; its own test holds its
  // sources to it): every source it reads has its entry, its name in the
  // list of sources, and its same-tool target, from the one row.
  it('reads every source the back end reads from the one table', async () => {
    expect(sourceRows.map((r) => r.id)).toEqual([
      'claude-code', 'codex', 'antigravity', 'cursor', 'copilot', 'gemini-cli', 'qwen-code', 'cline', 'roo-code',
      'kilo-code', 'opencode', 'continue', 'aider', 'custom',
    ]);
    expect(Object.keys(sourceCatalogue)).toEqual([...sourceRows.map((r) => r.id), 'pasted', 'manual']);
    for (const row of sourceRows) {
      expect(sourceEntry(row.id).name).toBe(row.name);
      expect(sameToolTargets[row.id]).toBe(row.target);
    }
    expect(sameToolTargets).toMatchObject({ copilot: 'vscode', 'claude-code': 'claude-code' });
    expect(Object.keys(sameToolTargets)).not.toContain('custom');
    const listed = await mockBackend.sourcesInfo();
    expect(listed.map(({ id, name }) => [id, name])).toEqual(sourceRows.map(({ id, name }) => [id, name]));
  });

  it('makes up an entry for an unknown id', () => {
    expect(sourceEntry('my-tool')).toEqual({ id: 'my-tool', name: 'My Tool', mark: 'MY', color: '#cbd5e1', where: '' });
  });

  it.each([
    ['pasted', undefined, 'Pasted chat'],
    ['pasted', 'ChatGPT export', 'ChatGPT export'],
    ['pasted', '', ''],
    ['manual', 'anything', 'Manual'],
    ['custom', undefined, 'Chat log'],
    ['custom', 'work-logs', 'work-logs'],
    ['codex', 'ignored', 'Codex'],
    ['my-tool', undefined, 'My Tool'],
  ])('labelForSource(%s, %j) is %j', (id, label, expected) => {
    expect(labelForSource(id, label)).toBe(expected);
  });

  it('the catalogue name of manual differs from its label', () => {
    expect(sourceEntry('manual').name).toBe('Your notes');
  });
});

describe('tool classes', () => {
  it.each([
    ['ReadFile', true, false, false],
    ['read_file', true, false, false],
    ['Read', true, false, false],
    ['view', true, false, false],
    ['read_many_files', true, false, false],
    ['preview_page', false, false, false],
    ['apply_patch', false, true, false],
    ['MultiEdit', false, true, false],
    ['create_file', false, true, true],
    ['Write', false, true, true],
    ['copilot_createFile', false, true, true],
    ['str_replace_editor', false, true, false],
    ['Bash', false, false, false],
  ])('%s: read %s, edit %s, write %s', (name, read, edit, write) => {
    expect([isReadTool(name), isEditTool(name), isWriteTool(name)]).toEqual([read, edit, write]);
  });
});
