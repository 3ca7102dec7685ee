import { describe, expect, it } from 'vitest';
import type { SessionEvent } from '../src/api/types';
import {
  commandRuns,
  cutText,
  extractRules,
  fileOps,
  isSimilar,
  isTrivialTurn,
  lastAgentMessage,
  matchingLines,
  mergeAssistantTurns,
  missingPages,
  nextStepLines,
  planItems,
  doneLinePattern,
  quoteLines,
  relativePath,
  wordSet,
} from '../src/lib/analysis';

const ev = (kind: string, text = '', extra: Partial<SessionEvent> = {}): SessionEvent => ({ kind, text, ...extra });

describe('text helpers', () => {
  it.each([
    ['short', 10, 'short'],
    ['hello world', 6, 'hello…'],
    ['abc   def', 5, 'abc…'],
    ['😀😀😀', 3, '😀…'], // a cut never splits a surrogate pair
  ])('cutText(%j, %i) = %j', (text, limit, want) => expect(cutText(text, limit)).toBe(want));

  it('quoteLines quotes every line and drops blank runs', () => {
    expect(quoteLines('  one\n\n\ntwo\r\nthree  ', 100)).toBe('> one\n> two\n> three');
  });

  it.each([
    ['C:\\proj\\src\\a.ts', 'C:\\Proj\\', 'src/a.ts'],
    ['/home/u/p/a.ts', '/home/u/p', 'a.ts'],
    ['/home/u/pp/a.ts', '/home/u/p', '/home/u/pp/a.ts'],
    ['/home/u/p/a.ts', null, '/home/u/p/a.ts'],
  ])('relativePath(%j, %j) = %j', (p, f, want) => expect(relativePath(p, f)).toBe(want));
});

describe('mergeAssistantTurns', () => {
  it('folds consecutive agent turns, keeps them apart across a tool event', () => {
    const merged = mergeAssistantTurns([ev('assistant', 'a'), ev('assistant', 'b'), ev('assistant', 'c'), ev('tool', '', { tool: 'Bash' }), ev('assistant', 'd')]);
    expect(merged.map((e) => e.text)).toEqual(['a\n\nb\n\nc', '', 'd']);
  });
});

describe('planItems', () => {
  const task = (data: unknown) => ev('task', '', { data });
  it.each<[string, SessionEvent[], { content: string; status: string }[]]>([
    [
      'an empty todo list hides the tasks',
      [task({ subject: 'One' }), ev('todo', '', { data: [] })],
      [],
    ],
    [
      'a later todo list replaces an earlier one whole',
      [ev('todo', '', { data: [{ content: 'A' }] }), ev('todo', '', { data: [{ step: 'B', status: 'in_progress' }, { content: '', step: 'C' }] })],
      [{ content: 'B', status: 'in_progress' }],
    ],
    [
      'task id 2 updates the second task',
      [task({ subject: 'One' }), task({ title: 'Two' }), task({ taskId: '2', status: 'completed' })],
      [{ content: 'One', status: 'pending' }, { content: 'Two', status: 'completed' }],
    ],
    [
      'an id beyond the list falls back to the title',
      [task({ subject: 'One' }), task({ subject: 'Two' }), task({ id: 9, subject: 'One', Action: 'marked done' })],
      [{ content: 'One', status: 'completed' }, { content: 'Two', status: 'pending' }],
    ],
    [
      'an unknown id and title update nothing',
      [task({ subject: 'One' }), task({ id: 9, subject: 'Nine', status: 'completed' })],
      [{ content: 'One', status: 'pending' }],
    ],
  ])('%s', (_, events, want) => expect(planItems(events)).toEqual(want));
});

describe('fileOps', () => {
  it('counts, marks created and deleted, skips scratch files, newest first', () => {
    const ops = fileOps(
      [
        ev('tool', '', { tool: 'Read', file: '/p/a.ts' }),
        ev('tool', '', { tool: 'Write', file: '/p/a.ts' }),
        ev('tool', '', { tool: 'write_file', file: '/p/b.ts' }),
        ev('tool', 'Delete', { tool: 'apply_patch', file: '/p/c.ts' }),
        ev('tool', '', { tool: 'Write', file: '/home/u/.claude/plans/plan.md' }),
        ev('tool', '', { tool: 'Edit', file: 'C:\\Users\\u\\AppData\\Local\\Temp\\x.txt' }),
        ev('tool', '', { tool: 'Bash', file: '/p/d.ts' }),
      ],
      '/p',
    );
    expect(ops).toEqual([
      { path: 'c.ts', edits: 1, reads: 0, created: false, deleted: true, last: 3 },
      { path: 'b.ts', edits: 1, reads: 0, created: true, deleted: false, last: 2 },
      { path: 'a.ts', edits: 1, reads: 1, created: false, deleted: false, last: 1 },
    ]);
  });
});

describe('commandRuns', () => {
  it.each([
    [2, true],
    [3, false],
  ])('an error result %i events after the command marks it failed: %s', (gap, failed) => {
    const events = [ev('tool', '', { tool: 'Bash', command: 'npm  test' }), ...Array(gap - 1).fill(ev('note', 'x')), ev('result', 'boom', { is_error: true })];
    expect(commandRuns(events)).toEqual([{ cmd: 'npm test', failed, pos: 0 }]);
  });
  it('keeps the last run of a repeated command, in place', () => {
    const runs = commandRuns([
      ev('tool', '', { command: 'a' }),
      ev('tool', '', { command: 'b' }),
      ev('tool', '', { command: 'a' }),
      ev('result', 'x', { is_error: true }),
      ev('tool', '', { command: 'c' }),
    ]);
    expect(runs.map((r) => [r.cmd, r.failed, r.pos])).toEqual([
      ['b', false, 1],
      ['a', true, 2],
      ['c', false, 4],
    ]);
  });
});

describe('isTrivialTurn', () => {
  it.each([
    ['ok!', true],
    ['Thanks you.', true],
    ['no', true],
    ['  LGTM !!', true],
    ['okay then', false],
    ['Build the footer', false],
  ])('%j → %s', (t, want) => expect(isTrivialTurn(t)).toBe(want));
});

describe('extractRules', () => {
  it.each<[string, string[]]>([
    ['Never do.', []], // 11 units
    ['Use Tailwind for styling.', ['Use Tailwind for styling']],
    ['Please continue with the same approach', []],
    ['Keep the same style as the header. And so on', ['Keep the same style as the header']],
    ["Don't touch the API!\nAlways run tests before you commit", ["Don't touch the API", 'Always run tests before you commit']],
  ])('%j', (text, want) => expect(extractRules([text])).toEqual(want));
  it('drops sentences whose first 80 units repeat', () => {
    const long = `Always ${'x'.repeat(80)}`;
    expect(extractRules([`${long} one.`, `${long} two.`])).toEqual([`${long} one`]);
  });
  it('keeps the newest 24 rules and leaves the older ones out', () => {
    const said = Array.from({ length: 26 }, (_, i) => `Always run check number ${i + 1} before you commit.`);
    const rules = said.map((s) => s.slice(0, -1));
    expect(extractRules(said.slice(0, 24))).toEqual(rules.slice(0, 24));
    expect(extractRules(said)).toEqual(rules.slice(2));
  });
});

describe('nextStepLines', () => {
  it.each<[string, string[]]>([
    ['## Next steps\n- one\n* two\n\n3. three\nA paragraph\n- not listed', ['one', 'two', 'three']],
    ['TODO: fix the tests\n- write them', ['write them']],
    ['- [ ] add docs\nnext: ship\nstill need a logo', ['[ ] add docs', 'next: ship', 'still need a logo']],
  ])('%j', (text, want) => expect(nextStepLines([text])).toEqual(want));
});

describe('matchingLines with the done-line pattern', () => {
  it('keeps marked lines, removes bullets and repeats, skips long lines', () => {
    const text = `- Added the footer\n* [x] wrote tests\n✅ Tests pass\nAdded the footer\nAddedness\nnothing here\nFixed ${'x'.repeat(230)}`;
    expect(matchingLines([text], doneLinePattern)).toEqual(['Added the footer', '[x] wrote tests', '✅ Tests pass']);
  });
});

describe('missingPages', () => {
  const edited = [{ path: 'pricing.html', edits: 1, reads: 0, created: true, deleted: false, last: 0 }];
  it.each<[string, typeof edited, string[], string[]]>([
    ['Build a pricing page', edited, [], []],
    ['Build a pricing page', [], [], ['pricing']],
    ['Make a home and login page', [], ['I wrote index.html and the auth flow'], []],
    ['Make a homepage with contact', [], [], ['homepage', 'contact']],
    // "about" is a page only when it is named as one.
    ['write a haiku about merge conflicts', [], [], []],
    ['Tell me about the login flow', [], [], ['login']],
    ['Add an about page', [], [], ['about']],
    ['Build the About-Us section', [], [], ['about']],
    ['Make home, about and contact pages', [], [], ['home', 'about', 'contact']],
    ['Pages: home / about / contact', [], [], ['home', 'about', 'contact']],
    ['Link the footer to about', [], [], ['about', 'footer']],
  ])('%j', (req, ops, texts, want) => expect(missingPages(req, ops, texts)).toEqual(want));
});

describe('similarity', () => {
  it.each([
    ['Add the login form', 'Build login form', true],
    ['Fix header', 'Fix footer', false],
    ['the page', 'a file', false],
  ])('%j ~ %j = %s', (a, b, want) => expect(isSimilar(a, b)).toBe(want));
  it('wordSet drops a plural s, digits and stop words', () => {
    expect([...wordSet('This pages has 12 forms of v2')]).toEqual(['thi', 'has', 'form', 'v2']);
  });
});

describe('lastAgentMessage', () => {
  it('skips a message that only reports the usage limit', () => {
    const events = [ev('assistant', 'Built the page.\nNext: tests'), ev('user', 'go'), ev('assistant', 'Claude usage limit reached. Resets at 5pm')];
    expect(lastAgentMessage(events, [])).toBe('Built the page.\nNext: tests');
  });
  it('skips a message whose lines name any shared limit phrase', () => {
    const events = [ev('assistant', 'Built the page.'), ev('assistant', 'Your credit balance is too low.\nResets at 5pm')];
    expect(lastAgentMessage(events, [])).toBe('Built the page.');
  });
  it('drops plan lines, headings and list lines similar to a plan text', () => {
    const events = [ev('assistant', 'Done with it.\n## Next steps\n- Add the login form\n- Write release notes\n\n\n\nBye')];
    expect(lastAgentMessage(events, ['Build login form'])).toBe('Done with it.\n- Write release notes\n\nBye');
  });
});
