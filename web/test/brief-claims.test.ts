// Claims the session does not back, each from the form a real session holds
// it in (tests/fixtures/briefs/shapes-claims.json, the automatic writer's
// test reads the same shapes): a file a pasted answer names and an applied
// aider edit are finished; a Codex turn answered after its abort was not
// stopped; ticks of the assistant's own to-do list are its claim; sub-tasks'
// reports in Markdown headings are reports; a reply garbled through its code
// fences answers nothing, while an ordinary fenced reply does.

import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import type { SessionDetail, SessionEvent } from '../src/api/types';
import { planTicks } from '../src/lib/analysis';
import { isGarbled, planResults, tickShown } from '../src/lib/briefAnswer';
import { buildLocalPack, type ChatFacts } from '../src/lib/builder';
import { parsePastedChat } from '../src/lib/chatImport';
import type { Pack } from '../src/lib/pack';
import { describeShapes } from './briefShapes';
import { detailOf, NOW } from './fixtures';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');

describeShapes('both brief writers read claims alike', 'shapes-claims.json', 'shapes-claims.facts.json');

interface Shape {
  name: string;
  summary: Partial<SessionDetail['summary']>;
  events: SessionEvent[];
}
const shapes = JSON.parse(readFileSync(join(root, 'tests/fixtures/briefs/shapes-claims.json'), 'utf8')) as Shape[];
const body = (pack: Pack, kind: string) => pack.blocks.find((b) => b.kind === kind)?.body ?? '';

function brief(detail: SessionDetail): { pack: Pack; facts: ChatFacts } {
  let facts: ChatFacts | undefined;
  const pack = buildLocalPack({ detail, now: NOW, onFacts: (f) => (facts = f) });
  return { pack, facts: facts! };
}

function shape(name: string): { pack: Pack; facts: ChatFacts } {
  const s = shapes.find((x) => x.name === name)!;
  return brief(detailOf(s.summary, s.events));
}

describe('finished work is no step under way', () => {
  it.each([
    ['aider-applied-edit', 'add a --tag option to the list command in notes/cli.py', '- `notes/cli.py` — edited'],
  ])('%s', (name, request, file) => {
    const { pack, facts } = shape(name);
    expect(facts.answered).toBe(true);
    expect(body(pack, 'state')).not.toContain('in the middle of');
    expect(body(pack, 'state')).toContain(`The last request was answered: “${request}”.`);
    expect(body(pack, 'files')).toContain(file);
    expect(body(pack, 'files')).not.toContain('was being changed');
  });

  it('a pasted web chat whose answer names the file it wrote', () => {
    const pasted = [
      'You said:',
      'Add a contact form to index.html with name, email and message fields.',
      'ChatGPT said:',
      'Added the form; it posts to /contact.',
      '',
      '```html',
      '<!-- index.html -->',
      '<form action="/contact" method="post">',
      '  <input name="name" required>',
      '  <input name="email" type="email" required>',
      '  <textarea name="message" required></textarea>',
      '  <button>Send</button>',
      '</form>',
      '```',
    ].join('\n');
    const detail = parsePastedChat(pasted, undefined, null, NOW);
    // The shared shape holds what the import makes of this text.
    expect(detail.events).toEqual(shapes.find((x) => x.name === 'pasted-chat-file-named')!.events);
    const { pack, facts } = brief(detail);
    expect(facts.answered).toBe(true);
    expect(body(pack, 'state')).not.toContain('in the middle of');
    expect(body(pack, 'state')).toContain(
      'The last request was answered: “Add a contact form to index.html with name, email and message fields”.',
    );
    expect(body(pack, 'files')).toBe('- `index.html` — created');
  });

  it('a step after which the session could still show its result stays under way', () => {
    const s = shapes.find((x) => x.name === 'aider-applied-edit')!;
    const events = [s.events[0], { kind: 'result', text: 'ok' }, ...s.events.slice(1)];
    const { pack } = brief(detailOf(s.summary, events));
    expect(body(pack, 'state')).toContain('It was in the middle of editing `notes/cli.py`');
  });
});

describe('an interrupt that a reply follows stopped nothing', () => {
  it('codex-aborted-then-answered', () => {
    const { pack, facts } = shape('codex-aborted-then-answered');
    expect(facts.answered).toBe(true);
    expect(facts.unfinished).toBeNull();
    expect(body(pack, 'state')).not.toContain('interrupted');
  });

  it('with no reply after it, the same interrupt is a stop', () => {
    const s = shapes.find((x) => x.name === 'codex-aborted-then-answered')!;
    const { facts } = brief(detailOf(s.summary, s.events.slice(0, 3)));
    expect(facts.unfinished).toBe('Not finished: the user interrupted it.');
  });
});

describe('to-do ticks are the assistant’s claim', () => {
  it.each<[string, string[], string[], string]>([
    [
      'todo-ticks-claude',
      [],
      ['Design the feature architecture', 'Implement core functionality'],
      'Its to-do list marks these done (not seen in the session): “Design the feature architecture”, “Implement core functionality”.',
    ],
    [
      'todo-ticks-roo',
      ["Lister les journaux d'erreurs", 'Classer les erreurs par fréquence'],
      ['Compiler le rapport final'],
      'Its to-do list marks these done (not seen in the session): “Compiler le rapport final”.',
    ],
  ])('%s', (name, done, ticked, line) => {
    const { pack, facts } = shape(name);
    expect(facts.done).toEqual(done);
    expect(facts.ticked).toEqual(ticked);
    // Work it claims in the last turn and never shows leaves the request open.
    expect(facts.answered).toBe(false);
    expect(facts.unfinished).toBe('Not finished: its to-do list marks work done that the session does not show.');
    expect(body(pack, 'state')).toContain(line);
    for (const t of ticked) expect(body(pack, 'done')).not.toContain(t);
  });
});

describe('sub-tasks’ reports in Markdown headings are no requests', () => {
  it('subtask-reports-markdown', () => {
    const { pack, facts } = shape('subtask-reports-markdown');
    expect(facts.latest).toBeNull();
    expect(body(pack, 'goal')).not.toContain('Most recent request');
    expect(body(pack, 'state')).toContain('The sub-task reported: “# ✅ PHASE 0 STABILISATION ENVIRONNEMENT - SUCCÈS TOTAL');
  });
});

describe('a reply garbled through its fences answers nothing', () => {
  it('garbled-fences', () => {
    const { facts } = shape('garbled-fences');
    expect(facts.answered).toBe(false);
    expect(facts.unfinished).toBe('Not finished: its last reply is garbled.');
  });
  it('fenced-answer', () => expect(shape('fenced-answer').facts.answered).toBe(true));
});

// In a source that records every call's result, a call with none after it
// has not finished, whatever the text before it says; a file only that call
// would have created is not listed.
describe('a call without its result has not finished', () => {
  it.each([
    ['unreturned-write', 'writing'],
    ['unreturned-write-after-read', 'writing'],
    ['unreturned-patch', 'editing'],
  ])('%s', (name, step) => {
    const { pack, facts } = shape(name);
    expect(facts.answered).toBe(false);
    expect(facts.unfinished).toBe('Not finished: a step it started never gave its result.');
    expect(facts.files).toEqual([]);
    expect(body(pack, 'state')).not.toContain('was answered');
    expect(body(pack, 'state')).toContain(`It was in the middle of ${step} \`handlers.ts\` — check whether that step finished.`);
    expect(body(pack, 'files')).not.toContain('handlers.ts');
  });

  it('from a source that never records results, the edit after the text is done', () => {
    const s = shapes.find((x) => x.name === 'unreturned-write')!;
    const events = s.events.map((e, i) => (i === 1 ? { ...e, text: 'Created handlers.ts with every handler of api.ts.' } : e));
    const { pack, facts } = brief(detailOf({ ...s.summary, source: 'pasted' }, events));
    expect(facts.answered).toBe(true);
    expect(body(pack, 'files')).toContain('- `handlers.ts` — created');
  });
});

// A Roo orchestrator whose sub-tasks report back: each report backs the item
// under way when its sub-task was called, not the items ticked after it; an
// item marked under way and then ticked with no work between is a claim; the
// sub-task it called last, which never reported, is to be checked rather than
// created again. In the older form of a task the calls are XML in the
// message's text and come back as text ("[update_todo_list] Result:", "Todo
// list updated successfully."), after the message's words: those answers are
// no work either.
describe('an orchestrator’s ticks after its sub-tasks are its claims', () => {
  it.each<[string, string[], string[], string, string]>([
    [
      'orchestrator-french-todos',
      ['Créer la première sous-tâche de test (niveau 1)', 'Créer la deuxième sous-tâche de test (niveau 2)'],
      ['Vérifier et documenter les taskIds créés', 'Compiler le rapport final avec la structure hiérarchique complète'],
      'new_task (code): **COLLECTE DES DONNÉES DE TEST HIÉRARCHIQUE**',
      'Créer une sous-tâche pour copier',
    ],
    [
      'orchestrator-xml-todos',
      ['Create the first test sub-task', 'Create the second test sub-task'],
      ['Check and record the task ids', 'Compile the final report'],
      'new_task (code): COPY THE TEST TASK FOLDERS',
      "Copy the test tasks' folders",
    ],
  ])('%s', (name, done, ticked, subTask, handed) => {
    const { pack, facts } = shape(name);
    expect(facts.done).toEqual(done);
    expect(facts.ticked).toEqual(ticked);
    expect(facts.answered).toBe(false);
    expect(facts.firstStep).toBe(`Check the sub-task it started, which never reported back: “${subTask}”`);
    for (const t of ticked) expect(body(pack, 'done')).not.toContain(t);
    expect(body(pack, 'next')).not.toContain(handed);
    expect(body(pack, 'state')).toContain(
      `Its to-do list marks these done (not seen in the session): ${ticked.map((t) => `“${t}”`).join(', ')}.`,
    );
  });
});

describe('a real woven reply is garbled', () => {
  it('woven-reply', () => {
    const { facts } = shape('woven-reply');
    expect(facts.answered).toBe(false);
    expect(facts.unfinished).toBe('Not finished: its last reply is garbled.');
  });
  // Ordinary replies, with code, lists and tables, are no garble.
  it.each([
    shapes.find((x) => x.name === 'fenced-answer')!.events[1].text ?? '',
    // Cut off inside its code block.
    "Here is the loader.\n\n```python\nimport os\n\ndef load(path):\n    with open(path) as f:\n        return f.read()\n\nfor name in os.listdir('.'):\n    print(name, len(load(name)))\n",
    'The build is green again. What changed:\n\n- `Makefile`: the test target runs the unit tests first, then the end-to-end tests.\n- `ci.yml`: the cache key now includes the lock file, so a new dependency is fetched.\n- `README.md`: the section on running the tests names both targets.\n\n| Target | Time |\n|---|---|\n| unit | 12 s |\n| e2e | 3 min |\n\nThe two flaky tests were waiting on a fixed sleep; they now wait for the server to answer.',
    'Yes, yes: the file is in the folder and the folder is in the path, so the script finds it and the test that checks it passes on every machine that has the folder in the same place as the one on the build server does.',
  ])('%#', (text) => expect(isGarbled(text)).toBe(false));
});

/** A shape whose last reply answers the request: no garble, no fix to make. */
function expectReplyAnswers(name: string): void {
  const { pack, facts } = shape(name);
  expect(facts.answered).toBe(true);
  expect(facts.unfinished).toBeNull();
  for (const b of pack.blocks) {
    expect(b.body).not.toContain('garbled');
    expect(b.body).not.toContain('Fix what the user reported');
  }
  expect(body(pack, 'state')).toContain('The last request was answered');
}

// A list whose two-word lines share a word repeats it every other word, at the
// same place of each line: the answer it is.
describe('a list reply is no woven reply', () => {
  it.each(['list-reply-results', 'list-reply-files', 'list-reply-checklist'])('%s', expectReplyAnswers);
});

// A table without outer pipes, in Markdown or as the test runner prints its
// coverage, repeats its numbers in every row: the answer it is.
describe('a table reply without outer pipes is no woven reply', () => {
  it.each(['table-reply-markdown', 'table-reply-coverage'])('%s', expectReplyAnswers);
});

// A plan update's own answer ("Plan updated", "Todos have been modified…")
// shows no work, however many calls before it went unanswered: a Codex patch
// is one `tool` event per file with one result, and a call may have none.
describe('a plan update’s answer is no work behind a tick', () => {
  const report = (status: string): SessionEvent => ({
    kind: 'todo',
    text: '',
    tool: 'update_plan',
    data: [{ content: 'Write the report', status }],
  });
  const todos = (status: string): SessionEvent => ({
    kind: 'todo',
    text: '',
    tool: 'TodoWrite',
    data: [{ content: 'Write the report', status, activeForm: 'Writing the report' }],
  });
  const todosDone: SessionEvent = {
    kind: 'result',
    text: 'Todos have been modified successfully. Ensure that you continue to use the todo list to track your progress. Please proceed with the current tasks if applicable',
  };
  it.each<[string, Partial<SessionDetail['summary']>, SessionEvent[]]>([
    [
      'codex patch of two files',
      { source: 'codex' },
      [
        { kind: 'user', text: 'Fix the totals in a.py and b.py, then write the report.' },
        { kind: 'tool', text: 'Update', tool: 'apply_patch', file: '/home/ana/cafe/a.py' },
        { kind: 'tool', text: 'Update', tool: 'apply_patch', file: '/home/ana/cafe/b.py' },
        { kind: 'result', text: 'Success. Updated the following files:\nM a.py\nM b.py' },
        report('in_progress'),
        { kind: 'result', text: 'Plan updated' },
        report('completed'),
        { kind: 'result', text: 'Plan updated' },
      ],
    ],
    [
      'claude code call without its result',
      {},
      [
        { kind: 'user', text: 'Read a.py, then write the report.' },
        { kind: 'tool', text: '', tool: 'Read', file: '/home/ana/cafe/a.py' },
        todos('in_progress'),
        todosDone,
        todos('completed'),
        todosDone,
      ],
    ],
  ])('%s', (_name, summary, events) => {
    const tick = planTicks(events).get('Write the report')!;
    expect(tickShown(events, planResults(events), tick, 'Write the report')).toBe(false);
    const { pack, facts } = brief(detailOf(summary, events));
    expect(facts.ticked).toEqual(['Write the report']);
    expect(body(pack, 'done')).not.toContain('Write the report');
  });
});

// A task whose calls are XML in the message's text reads the message's words
// before its calls, so the answers come after an assistant message. The
// plan's own answers, named for it by the reader, are no work there; the
// answer to a sub-task's call that comes back after its report is the
// sub-task's. A real step's answer in the same place is work.
describe('answers after the message’s text keep their call', () => {
  const list = (first: string, second: string): SessionEvent => ({
    kind: 'todo',
    text: '',
    tool: 'update_todo_list',
    data: [
      { content: 'Build the demo pages', status: first },
      { content: 'Check the links', status: second },
    ],
  });
  const answer = (text: string, tool?: string): SessionEvent => (tool ? { kind: 'result', text, tool } : { kind: 'result', text });
  const plan = 'update_todo_list';
  const planned: SessionEvent[] = [
    { kind: 'user', text: 'Build the two demo pages, then check their links.' },
    list('in_progress', 'pending'),
    { kind: 'assistant', text: "I'll plan the work first." },
    answer('[update_todo_list] Result:', plan),
    answer('Todo list updated successfully.', plan),
    { kind: 'tool', text: 'new_task (code): Build the demo pages', tool: 'new_task' },
    { kind: 'assistant', text: 'A Code sub-task will build both pages.' },
    answer('Built demo/a.html and demo/b.html.', 'new_task'),
  ];
  const ticked: SessionEvent[] = [
    list('completed', 'completed'),
    { kind: 'assistant', text: 'Both pages are built.' },
    answer('[update_todo_list] Result:', plan),
    answer('Todo list updated successfully.', plan),
  ];
  it.each<[string, SessionEvent[], string[], string[]]>([
    [
      'the call’s answer after its report',
      [
        answer("[new_task in 💻 Code mode: 'Build the demo pages'] Result:"),
        answer('Successfully created new task in 💻 Code mode with message: Build the demo pages'),
      ],
      ['Build the demo pages'],
      ['Check the links'],
    ],
    [
      'a link check after its message',
      [
        { kind: 'tool', text: '', tool: 'execute_command', command: 'npx linkinator demo/' },
        { kind: 'assistant', text: "I'll check the links." },
        answer("[execute_command for 'npx linkinator demo/'] Result:"),
        answer('Command executed in terminal. Exit code: 0\nOutput:\n✓ 12 links, 0 broken'),
      ],
      ['Build the demo pages', 'Check the links'],
      [],
    ],
  ])('%s', (_name, between, done, claimed) => {
    const events = [...planned, ...between, ...ticked];
    expect(planResults(events)).toEqual(events.map((e) => e.kind === 'result' && e.tool === plan));
    const { facts } = brief(detailOf({ source: 'roo-code' }, events));
    expect(facts.done).toEqual(done);
    expect(facts.ticked).toEqual(claimed);
  });
});

// Claude Code's usual ending: the last item of its list is the summary it
// writes to the user, ticked just before (or after) that reply.
describe('a summary item is shown by the summary', () => {
  const list = (...statuses: string[]): SessionEvent => ({
    kind: 'todo',
    text: '',
    tool: 'TodoWrite',
    data: [
      { content: 'Skip empty rows in the CSV export', status: statuses[0], activeForm: 'Skipping empty rows in the CSV export' },
      { content: 'Run the test suite', status: statuses[1], activeForm: 'Running the test suite' },
      { content: 'Summarize the changes for the user', status: statuses[2], activeForm: 'Summarizing the changes for the user' },
    ],
  });
  const listed: SessionEvent = {
    kind: 'result',
    text: 'Todos have been modified successfully. Ensure that you continue to use the todo list to track your progress. Please proceed with the current tasks if applicable',
  };
  const summary: SessionEvent = {
    kind: 'assistant',
    text: 'Summary of the changes:\n\n- `export.py`: rows whose cells are all empty are no longer written to the CSV.\n- `test_export.py`: a test for a sheet with empty rows.\n\nAll 12 tests pass.',
  };
  const work: SessionEvent[] = [
    { kind: 'user', text: 'Make the CSV export skip empty rows and run the tests.' },
    list('in_progress', 'pending', 'pending'),
    listed,
    { kind: 'tool', text: '', tool: 'Edit', file: '/home/ana/cafe/export.py' },
    { kind: 'result', text: 'The file /home/ana/cafe/export.py has been updated. Here\'s the result of running `cat -n` on a snippet of the edited file:' },
    { kind: 'tool', text: '', tool: 'Edit', file: '/home/ana/cafe/test_export.py' },
    { kind: 'result', text: 'The file /home/ana/cafe/test_export.py has been updated. Here\'s the result of running `cat -n` on a snippet of the edited file:' },
    list('completed', 'in_progress', 'pending'),
    listed,
    { kind: 'tool', text: 'Run the test suite', tool: 'Bash', command: 'python -m pytest -q' },
    { kind: 'result', text: '............                                                             [100%]\n12 passed in 0.41s' },
    list('completed', 'completed', 'in_progress'),
    listed,
  ];
  it.each<[string, SessionEvent[]]>([
    ['ticked before the summary', [...work, list('completed', 'completed', 'completed'), listed, summary]],
    ['ticked after the summary', [...work, summary, list('completed', 'completed', 'completed'), listed]],
  ])('%s', (_name, events) => {
    const { pack, facts } = brief(detailOf({}, events));
    expect(facts.answered).toBe(true);
    expect(facts.unfinished).toBeNull();
    expect(facts.ticked).toEqual([]);
    expect(body(pack, 'state')).toContain('The last request was answered: “Make the CSV export skip empty rows and run the tests”.');
    expect(body(pack, 'next')).not.toContain('Finish the last request');
  });
});

// A to-do list of thousands of items, ticked after thousands of messages that
// each announce other work, is weighed in about the time of a short one.
describe('a huge to-do list ticked after many messages', () => {
  it('is weighed in bounded time, the newest ticks listed', () => {
    const list = (status: string): SessionEvent => ({
      kind: 'todo',
      text: '',
      tool: 'TodoWrite',
      data: Array.from({ length: 20_000 }, (_, i) => ({ content: `Build part ${i} of the parser`, status })),
    });
    const said = Array.from({ length: 40 }, (_, k) => `I'll now check the server log number ${k}. `).join('');
    const events: SessionEvent[] = [
      { kind: 'user', text: 'Write the report.' },
      list('pending'),
      { kind: 'tool', text: '', tool: 'Bash', command: 'ls reports' },
      { kind: 'result', text: 'draft.md' },
      ...Array.from({ length: 5_000 }, (): SessionEvent => ({ kind: 'assistant', text: said })),
      list('completed'),
    ];
    const { facts } = brief(detailOf({ source: 'claude-code' }, events));
    expect(facts.ticked).toEqual([]);
    expect(facts.done.at(-1)).toBe('Build part 19999 of the parser');
  });
});
