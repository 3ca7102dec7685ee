import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import {
  exportTime,
  importedChat,
  messageRole,
  parseChatFile,
  parsePastedChat,
  pastedTurns,
} from '../src/lib/chatImport';

const turns = (text: string) => pastedTurns(text).map((t) => [t.kind, t.text]);

describe('parsePastedChat: speaker lines', () => {
  it.each([
    [
      'web chat markers; text above the first speaker is dropped',
      'Share\nYou said:\nBuild a page\nChatGPT said:\nSure.\nDone.',
      [
        ['user', 'Build a page'],
        ['assistant', 'Sure.\nDone.'],
      ],
    ],
    [
      'marker and text on one line, upper case, carriage returns',
      'USER: hello there\r\nClaude:   hi\r\n  with indent',
      [
        ['user', 'hello there'],
        ['assistant', 'hi\n  with indent'],
      ],
    ],
    [
      '"Gemini said:" and "gemini:" start turns; "gemini said" without a colon does not',
      'me: q1\nGemini said: a1\nyou: q2\ngemini: a2\ngemini said nothing',
      [
        ['user', 'q1'],
        ['assistant', 'a1'],
        ['user', 'q2'],
        ['assistant', 'a2\ngemini said nothing'],
      ],
    ],
    [
      'short markers q: and a:, "you said" without a colon',
      'q: why\na: because\nyou said\nok then',
      [
        ['user', 'why'],
        ['assistant', 'because'],
        ['user', 'ok then'],
      ],
    ],
    ['no markers: the whole text is one user turn', '  just some notes\nmore  ', [['user', 'just some notes\nmore']]],
    ['a marker with nothing after it makes no turn', 'You said:\n\nAssistant: yes', [['assistant', 'yes']]],
  ])('%s', (_name, text, expected) => {
    expect(turns(text)).toEqual(expected);
  });

  it('adds one Write turn per file the assistant mentioned, in order of first mention', () => {
    const events = pastedTurns(
      'You: make it\nAssistant: edit src/app.tsx then `index.html`\nYou: and?\nAssistant: again src/app.tsx, not word.tsxy',
    );
    expect(events.filter((e) => e.kind === 'tool')).toEqual([
      { kind: 'tool', tool: 'Write', file: 'src/app.tsx', text: 'mentioned in a code reply' },
      { kind: 'tool', tool: 'Write', file: 'index.html', text: 'mentioned in a code reply' },
    ]);
  });

  it('mentions in user turns are not files the AI wrote', () => {
    expect(pastedTurns('You: see main.py\nAI: fine').some((e) => e.kind === 'tool')).toBe(false);
  });

  it.each([
    ['limit words at the end', `${'x'.repeat(2000)}\nChatGPT said: You have reached your limit.`, true],
    ['"try again in" and a digit', `${'x'.repeat(700)} Please try again in 5 hours`, true],
    ['"try again in" without a digit', 'try again in a while', false],
    ['limit words more than 600 characters before the end', `usage limit ${'y'.repeat(600)}`, false],
    ['limit words inside the last 600 characters', `usage limit ${'y'.repeat(580)}`, true],
    ['"conversation is too long", any case', 'The Conversation Is Too Long', true],
    ['a limit phrase every reader shares', `${'x'.repeat(700)}\nClaude said: Your credit balance is too low.`, true],
  ])('limit test: %s', (_name, text, hit) => {
    expect(parsePastedChat(text).summary.limit_hit).toBe(hit);
  });

  it('builds the stored record', () => {
    const text = 'You said:\nFirst line of the ask\nsecond\nChatGPT said:\nok\nYou said: last one';
    const chat = parsePastedChat(text, '', '/p', 1_700_000_000_123);
    expect(chat.summary).toMatchObject({
      id: 'pasted|1700000000123',
      source: 'pasted',
      path: '',
      title: 'First line of the ask',
      cwd: '/p',
      first_prompt: 'First line of the ask\nsecond',
      last_prompt: 'last one',
      updated: 1_700_000_000_123,
      user_turns: 2,
      assistant_turns: 1,
      tool_calls: 0,
      context_tokens: Math.ceil(text.length / 3.8),
      context_window: 0,
      limit_note: null,
      size: text.length,
    });
    expect('source_label' in chat.summary).toBe(false);
    expect(parsePastedChat(text, '  My name ').summary.title).toBe('My name');
    expect(parsePastedChat('Assistant: only me').summary.title).toBe('Pasted chat');
    expect(parsePastedChat(`You: ${'t'.repeat(500)}`).summary.title).toHaveLength(80);
    expect(parsePastedChat(`You: ${'t'.repeat(500)}`).summary.first_prompt).toHaveLength(400);
  });
});

describe('messageRole', () => {
  it.each([
    [{ role: 'model' }, 'assistant'],
    [{ role: 'Human' }, 'user'],
    [{ author: { role: 'tool' } }, 'result'],
    [{ author: 'ai' }, 'assistant'],
    [{ sender: 'function_call' }, 'result'],
    [{ role: 'system' }, null],
    [{ type: 'message' }, 'user'],
    [{ role: '', speaker: 'bot' }, 'assistant'],
    [{ message: { role: 'assistant' } }, 'assistant'],
    [{ role: 'narrator' }, null],
    [{}, null],
  ])('%j → %s', (message, role) => {
    expect(messageRole(message)).toBe(role);
  });
});

describe('exportTime', () => {
  it.each([
    [1_700_000_000, 1_700_000_000_000],
    [1_700_000_000_000, 1_700_000_000_000],
    ['2024-01-02T03:04:05Z', Date.UTC(2024, 0, 2, 3, 4, 5)],
    ['not a date', undefined],
    [null, undefined],
    // Exports give seconds with a fraction; the time is kept in whole milliseconds.
    [1_700_000_000.1234567, 1_700_000_000_123],
    [1_700_000_000.9996, 1_700_000_001_000],
    [1_700_000_000_000.6, 1_700_000_000_001],
  ])('%j → %j', (value, ms) => {
    expect(exportTime(value)).toBe(ms);
    if (ms !== undefined) expect(Number.isInteger(exportTime(value))).toBe(true);
  });
});

const node = (id: string, parent: string | null, role: string | null, text: string, extra: object = {}) => ({
  [id]: {
    id,
    parent,
    message: role === null ? null : { author: { role }, content: { content_type: 'text', parts: [text] }, ...extra },
  },
});

describe('parseChatFile', () => {
  it('reads JSON Lines transcripts; lines that are not JSON are dropped', () => {
    const text = [
      '{"type":"user","message":{"role":"user","content":"Fix the login"}}',
      'not json',
      'null',
      '',
      '{"role":"assistant","content":[{"type":"text","text":"Done."}]}',
      '{"role":"system","content":"hidden"}',
      '{"role":"tool","content":"exit 0"}',
    ].join('\n');
    const chats = parseChatFile(text, '/tmp/Run.JSONL');
    expect(chats).toEqual([
      {
        title: 'Fix the login',
        events: [
          { kind: 'user', text: 'Fix the login' },
          { kind: 'assistant', text: 'Done.' },
          { kind: 'result', text: 'exit 0' },
        ],
        from: 'Transcript file',
      },
    ]);
  });

  it('a .jsonl file without JSON lines gives no chat, even though it reads as text', () => {
    expect(parseChatFile('You: hi\nAI: hello', 'chat.jsonl')).toEqual([]);
  });

  it('walks a ChatGPT mapping from its current node and stops where the parent links loop', () => {
    const conversation = {
      title: 'Loop',
      update_time: 1_700_000_000,
      current_node: 'd',
      mapping: {
        ...node('a', 'd', 'user', 'first'), // points back at the last node: a cycle
        ...node('b', 'a', 'assistant', 'second'),
        ...node('c', 'b', 'system', 'system prompt'),
        ...node('d', 'c', 'user', 'third'),
      },
    };
    const [chat] = parseChatFile(JSON.stringify([conversation]), 'conversations.json');
    expect(chat.events).toEqual([
      { kind: 'user', text: 'first' },
      { kind: 'assistant', text: 'second' },
      { kind: 'user', text: 'third' },
    ]);
    expect(chat).toMatchObject({ title: 'Loop', created: 1_700_000_000_000, from: 'ChatGPT export' });
  });

  it('reads one conversation of an export with a side branch: the branch that ends at the current node, as the back end does', () => {
    // The back end's reader test reads the same fixture and turns.
    const dir = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'tests', 'fixtures', 'readers', 'chat-export');
    const text = readFileSync(join(dir, 'side-branch.json'), 'utf8');
    const turns = JSON.parse(readFileSync(join(dir, 'side-branch.turns.json'), 'utf8')) as unknown;
    const chats = parseChatFile(text, 'side-branch.json');
    expect(chats).toHaveLength(1);
    expect(chats[0].events).toEqual(turns);
    expect(chats[0]).toMatchObject({ title: 'Trip plan', from: 'ChatGPT export' });
  });

  it('a node whose parent is itself ends the walk', () => {
    const conversation = { mapping: node('a', 'a', 'user', 'alone') };
    expect(parseChatFile(JSON.stringify(conversation), 'x.json')[0].events).toEqual([{ kind: 'user', text: 'alone' }]);
  });

  it('orders ChatGPT conversations newest first and skips hidden and context-only ones', () => {
    const conv = (title: string, t: number | null, mapping: object) => ({ title, update_time: t, create_time: 5, mapping });
    const list = [
      conv('old', 100, node('x', null, 'user', 'a')),
      conv('new', 300, node('x', null, 'assistant', 'b')),
      conv('hidden', 900, {
        ...node('x', null, 'user', 'h', { metadata: { is_visually_hidden_from_conversation: true } }),
        ...node('y', 'x', 'user', 'ctx', { content: { content_type: 'user_editable_context', parts: ['ctx'] } }),
      }),
      conv('created only', null, node('x', null, 'user', 'c')),
    ];
    const chats = parseChatFile(JSON.stringify(list), 'conversations.json');
    expect(chats.map((c) => [c.title, c.created])).toEqual([
      ['new', 300_000],
      ['old', 100_000],
      ['created only', 5000],
    ]);
  });

  it('reads a Claude export list', () => {
    const list = [
      {
        name: '',
        created_at: '2024-05-01T10:00:00Z',
        chat_messages: [
          { sender: 'human', text: 'Make a menu\nwith links' },
          { sender: 'assistant', text: '', content: [{ type: 'text', text: 'Here it is.' }] },
          { sender: 'assistant', text: '   ' },
        ],
      },
      { name: 'Empty', chat_messages: [] },
    ];
    expect(parseChatFile(JSON.stringify(list), 'export.json')).toEqual([
      {
        title: 'Make a menu',
        created: Date.UTC(2024, 4, 1, 10),
        events: [
          { kind: 'user', text: 'Make a menu\nwith links' },
          { kind: 'assistant', text: 'Here it is.' },
        ],
        from: 'Claude export',
      },
    ]);
  });

  it('reads a generic transcript object with Gemini-style parts', () => {
    const value = {
      title: 'Gem',
      messages: [
        { role: 'user', parts: [{ text: 'hello' }] },
        { role: 'model', parts: [{ text: 'hi' }, { text: '' }, { text: 'there' }] },
        { text: 'no role' },
      ],
    };
    expect(parseChatFile(JSON.stringify(value), 'g.json')).toEqual([
      {
        title: 'Gem',
        events: [
          { kind: 'user', text: 'hello' },
          { kind: 'assistant', text: 'hi\nthere' },
        ],
        from: 'Transcript file',
      },
    ]);
  });

  it('a JSON file without turns gives no chat', () => {
    expect(parseChatFile('{"settings": {"a": 1}}', 'data.json')).toEqual([]);
  });

  it.each([
    ['plain text with markers takes the file name', 'notes.md', 'You: plan it\nAI: ok', 'notes'],
    ['text starting with "{" that is not JSON', 'C:\\Users\\me\\notes.txt', '{ not json }\nmore', 'notes'],
    ['no extension', '/home/me/chat', 'Just words', 'chat'],
  ])('plain text: %s', (_name, path, text, title) => {
    const chats = parseChatFile(text, path);
    expect(chats).toHaveLength(1);
    expect(chats[0].from).toBe('Text file');
    expect(chats[0].title).toBe(title);
  });

  describe('a file saved with a byte-order mark reads as the same file without it', () => {
    const BOM = '\uFEFF';
    const chatgpt = JSON.stringify([{ title: 'Menu', update_time: 1_700_000_000, mapping: node('a', null, 'user', 'Plan the menu') }]);
    const jsonl = ['{"role":"user","content":"First ask"}', '{"role":"assistant","content":"Answer"}'].join('\n');
    it.each([
      ['a ChatGPT export', chatgpt, 'conversations.json'],
      ['a ChatGPT export in a file without a JSON name', chatgpt, 'export.txt'],
      ['a generic transcript', JSON.stringify({ messages: [{ role: 'user', content: 'hello' }] }), 'g.json'],
      ['JSON Lines, the first line kept', jsonl, 'run.jsonl'],
      ['plain text', 'You: plan it\nAI: ok', 'notes.md'],
    ])('%s', (_name, text, path) => {
      const withMark = parseChatFile(BOM + text, path);
      expect(withMark).toEqual(parseChatFile(text, path));
      expect(JSON.stringify(withMark)).not.toContain(BOM);
    });
  });

  it('cuts every turn to 20,000 characters', () => {
    const long = 'z'.repeat(25_000);
    const [chat] = parseChatFile(JSON.stringify({ messages: [{ role: 'user', content: long }] }), 'a.json');
    expect(chat.events[0].text).toHaveLength(20_000);
  });
});

describe('importedChat', () => {
  it('builds the stored record from a found chat', () => {
    const chat = {
      title: '',
      created: 1234,
      from: 'Claude export',
      events: [
        { kind: 'user', text: 'abc' },
        { kind: 'assistant', text: 'You have hit the rate limit' },
      ],
    };
    const rec = importedChat(chat, null, 99);
    expect(rec.summary).toMatchObject({
      id: 'pasted|99',
      source: 'pasted',
      source_label: 'Claude export',
      title: 'Imported chat',
      cwd: null,
      updated: 1234,
      user_turns: 1,
      assistant_turns: 1,
      context_tokens: Math.ceil(30 / 3.8),
      limit_hit: true,
      size: 0,
    });
    expect(rec.events).toBe(chat.events);
    expect(importedChat({ ...chat, created: undefined }, '/f', 77).summary.updated).toBe(77);
  });
});
