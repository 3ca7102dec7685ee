// Chats that no local assistant keeps: text pasted from a web chat, and export
// or transcript files. Each becomes a record shaped like a loaded session,
// stored among the pasted chats and opened like any other.

import type { SessionDetail, SessionEvent, SessionSummary } from '../api/types';
import { chatLimitRe } from './limitPhrases';
import { estimateTokens } from './tokens';

export interface ImportedTurn {
  kind: string;
  text: string;
  tool?: string;
  file?: string;
}

export interface ImportedChat {
  title: string;
  created?: number;
  events: ImportedTurn[];
  from: string;
}

export const importSources = {
  chatgpt: 'ChatGPT export',
  claude: 'Claude export',
  transcript: 'Transcript file',
  text: 'Text file',
} as const;

const TURN_MAX = 20_000;
const PROMPT_MAX = 400;
const TITLE_MAX = 80;
const MAX_MENTIONS = 40;


/** Whether a text reads like a chat service's limit message. */
export function limitTest(text: string): boolean {
  return chatLimitRe.test(text);
}

const userMarker = /^(?:you said:?|you:|user:|me:|human:|prompt:|q:)\s*/i;
const assistantMarker =
  /^(?:chatgpt said:?|chatgpt:|assistant:|ai:|claude:|gemini said:|gemini:|copilot:|bot:|answer:|a:|response:)\s*/i;
const mentionPattern =
  /(?:^|[\s`])([A-Za-z0-9_./-]*\.(?:html|htm|css|scss|js|jsx|ts|tsx|py|rs|go|java|kt|php|rb|json|md|yml|yaml|vue|svelte|sql))\b/g;

/** The first line of the first user turn, cut; the fallback when there is none. */
function titleFrom(events: ImportedTurn[], fallback: string): string {
  const first = events.find((e) => e.kind === 'user');
  const line = first ? (first.text.split('\n')[0] ?? '').slice(0, TITLE_MAX) : '';
  return line.trim() !== '' ? line : fallback;
}

function fileMentions(events: ImportedTurn[]): string[] {
  const seen = new Set<string>();
  for (const e of events) {
    if (e.kind !== 'assistant') continue;
    for (const m of e.text.matchAll(mentionPattern)) seen.add(m[1]);
  }
  return [...seen];
}

/** Splits pasted text into turns at its speaker lines. */
export function pastedTurns(text: string): ImportedTurn[] {
  const lines = text.replace(/\r/g, '').split('\n');
  const events: ImportedTurn[] = [];
  let speaker: 'user' | 'assistant' | null = null;
  let buffer: string[] = [];
  const endTurn = () => {
    const body = buffer.join('\n').trim();
    if (body !== '' && speaker !== null) events.push({ kind: speaker, text: body });
    buffer = [];
  };
  for (const line of lines) {
    const trimmed = line.trim();
    const user = userMarker.exec(trimmed);
    const assistant = user ? null : assistantMarker.exec(trimmed);
    const marker = user ?? assistant;
    if (marker) {
      endTurn();
      speaker = user ? 'user' : 'assistant';
      buffer = [trimmed.slice(marker[0].length)];
    } else {
      buffer.push(line);
    }
  }
  endTurn();
  if (events.length === 0) events.push({ kind: 'user', text: text.trim() });
  for (const file of fileMentions(events).slice(0, MAX_MENTIONS)) {
    events.push({ kind: 'tool', tool: 'Write', file, text: 'mentioned in a code reply' });
  }
  return events;
}

function pastedId(now: number): string {
  return `pasted|${now}`;
}

function summaryOf(
  events: ImportedTurn[],
  fields: Pick<SessionSummary, 'id' | 'title' | 'cwd' | 'updated' | 'context_tokens' | 'limit_hit' | 'size'> & {
    source_label?: string;
  },
): SessionSummary {
  const users = events.filter((e) => e.kind === 'user');
  const summary: Record<string, unknown> = {
    id: fields.id,
    source: 'pasted',
  };
  if (fields.source_label !== undefined) summary.source_label = fields.source_label;
  Object.assign(summary, {
    path: '',
    title: fields.title,
    cwd: fields.cwd,
    first_prompt: users.length > 0 ? users[0].text.slice(0, PROMPT_MAX) : '',
    last_prompt: users.length > 0 ? users[users.length - 1].text.slice(0, PROMPT_MAX) : '',
    updated: fields.updated,
    user_turns: users.length,
    assistant_turns: events.filter((e) => e.kind === 'assistant').length,
    tool_calls: 0,
    images: 0,
    context_tokens: fields.context_tokens,
    context_window: 0,
    limit_hit: fields.limit_hit,
    limit_note: null,
    size: fields.size,
  });
  return summary as unknown as SessionSummary;
}

/** The stored chat of a pasted text. */
export function parsePastedChat(text: string, name?: string, folder?: string | null, now = Date.now()): SessionDetail {
  const events = pastedTurns(text);
  const given = (name ?? '').trim();
  return {
    summary: summaryOf(events, {
      id: pastedId(now),
      title: given !== '' ? given : titleFrom(events, 'Pasted chat'),
      cwd: folder ?? null,
      updated: now,
      context_tokens: estimateTokens(text),
      limit_hit: limitTest(text.slice(-600)),
      size: text.length,
    }),
    events: events as SessionEvent[],
    artifacts: [],
    images: [],
  };
}

/** The stored chat of one chat found in a file. */
export function importedChat(chat: ImportedChat, folder: string | null, now = Date.now()): SessionDetail {
  const total = chat.events.reduce((n, e) => n + e.text.length, 0);
  const tail = chat.events
    .slice(-3)
    .map((e) => e.text)
    .join('\n');
  return {
    summary: summaryOf(chat.events, {
      id: pastedId(now),
      source_label: chat.from,
      title: chat.title !== '' ? chat.title : 'Imported chat',
      cwd: folder,
      updated: chat.created ?? now,
      context_tokens: Math.ceil(total / 3.8),
      limit_hit: limitTest(tail.slice(-800)),
      size: 0,
    }),
    events: chat.events as SessionEvent[],
    artifacts: [],
    images: [],
  };
}

type Json = unknown;
type JsonObject = Record<string, Json>;

function isObj(v: Json): v is JsonObject {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function present(v: Json): boolean {
  return v !== undefined && v !== null;
}

/** The readable text of any JSON value. */
export function messageText(value: Json, depth = 0): string {
  if (depth > 64) return '';
  if (typeof value === 'string') return value;
  if (Array.isArray(value)) {
    return value
      .map((item) => messageText(item, depth + 1))
      .filter((t) => t.trim() !== '')
      .join('\n');
  }
  if (isObj(value)) {
    for (const key of ['text', 'parts', 'content', 'value', 'message', 'body']) {
      if (!(key in value)) continue;
      const t = messageText(value[key], depth + 1);
      if (t.trim() !== '') return t;
    }
  }
  return '';
}

const userRole = /^(?:user|human|you|me|prompt|question)/;
const assistantRole = /assistant|bot|model|gpt|claude|gemini|agent|copilot|answer|response/;

/** The speaker of a JSON message: user, assistant, result, or none. */
export function messageRole(message: Json): 'user' | 'assistant' | 'result' | null {
  if (!isObj(message)) return null;
  const author = message.author;
  const inner = message.message;
  const candidates: Json[] = [
    message.role,
    isObj(author) ? author.role : undefined,
    typeof author === 'string' ? author : undefined,
    message.sender,
    message.speaker,
    message.from,
    message.type,
    isObj(inner) ? inner.role : undefined,
  ];
  const found = candidates.find((c): c is string => typeof c === 'string' && c !== '');
  if (found === undefined) return null;
  const role = found.toLowerCase();
  if (userRole.test(role)) return 'user';
  if (role.includes('tool') || role.includes('function')) return 'result';
  if (role.includes('system')) return null;
  if (assistantRole.test(role) || role === 'ai') return 'assistant';
  return null;
}

/** Turns of a list of loosely shaped messages. */
export function genericTurns(items: Json[]): ImportedTurn[] {
  const turns: ImportedTurn[] = [];
  for (const item of items) {
    const inner = isObj(item) ? item.message : undefined;
    const record = isObj(inner) && ('role' in inner || 'content' in inner) ? inner : item;
    const kind = messageRole(item) ?? messageRole(record);
    if (kind === null || !isObj(record)) continue;
    const key = ['content', 'text', 'message', 'parts'].find((k) => present(record[k]));
    const text = key === undefined ? '' : messageText(record[key]).trim();
    if (text === '') continue;
    turns.push({ kind, text: text.slice(0, TURN_MAX) });
  }
  return turns;
}

/** Turns of one conversation of a ChatGPT export, walking back from its current node. */
export function chatgptTurns(conversation: Json): ImportedTurn[] {
  if (!isObj(conversation) || !isObj(conversation.mapping)) return [];
  const mapping = conversation.mapping;
  let node: string | undefined =
    typeof conversation.current_node === 'string' ? conversation.current_node : Object.keys(mapping).at(-1);
  const visited = new Set<string>();
  const messages: Json[] = [];
  while (node !== undefined && Object.hasOwn(mapping, node) && !visited.has(node)) {
    visited.add(node);
    const entry = mapping[node];
    if (!isObj(entry)) break;
    if (present(entry.message)) messages.push(entry.message);
    node = typeof entry.parent === 'string' ? entry.parent : undefined;
  }
  messages.reverse();
  const turns: ImportedTurn[] = [];
  for (const m of messages) {
    if (!isObj(m)) continue;
    const role = isObj(m.author) ? m.author.role : undefined;
    if (role !== 'user' && role !== 'assistant') continue;
    const content = isObj(m.content) ? m.content : {};
    if (typeof content.content_type === 'string' && content.content_type.includes('context')) continue;
    if (isObj(m.metadata) && m.metadata.is_visually_hidden_from_conversation) continue;
    const parts = Array.isArray(content.parts) ? content.parts : [];
    let text = parts
      .map((p) => (typeof p === 'string' ? p : messageText(p)))
      .join('\n')
      .trim();
    if (text === '' && typeof content.text === 'string') text = content.text;
    if (text === '') continue;
    turns.push({ kind: role, text: text.slice(0, TURN_MAX) });
  }
  return turns;
}

/** Turns of one conversation of a Claude export. */
export function claudeTurns(conversation: Json): ImportedTurn[] {
  if (!isObj(conversation) || !Array.isArray(conversation.chat_messages)) return [];
  const turns: ImportedTurn[] = [];
  for (const m of conversation.chat_messages) {
    if (!isObj(m)) continue;
    const raw = typeof m.text === 'string' && m.text !== '' ? m.text : messageText(m.content);
    const text = raw.trim();
    if (text === '') continue;
    turns.push({ kind: m.sender === 'human' ? 'user' : 'assistant', text: text.slice(0, TURN_MAX) });
  }
  return turns;
}

/** Unix milliseconds of an export's time value, or nothing. */
export function exportTime(value: Json): number | undefined {
  if (typeof value === 'number' && Number.isFinite(value)) {
    return Math.round(value < 10_000_000_000 ? value * 1000 : value);
  }
  if (typeof value === 'string') {
    const ms = Date.parse(value);
    return Number.isNaN(ms) ? undefined : ms;
  }
  return undefined;
}

function nonEmptyText(v: Json): string | null {
  return typeof v === 'string' && v !== '' ? v : null;
}

function readJson(text: string): { ok: true; value: Json } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) as Json };
  } catch {
    return { ok: false };
  }
}

/** Every chat found in a file's text: exports, transcripts, or the text itself. */
export function parseChatFile(file: string, path: string): ImportedChat[] {
  // Editors on some systems save a byte-order mark first; it belongs to no format.
  const text = file.startsWith('\uFEFF') ? file.slice(1) : file;
  const base = path.split(/[/\\]/).at(-1) ?? '';
  const dot = base.lastIndexOf('.');
  const fallback = dot > 0 ? base.slice(0, dot) : base;
  const lower = path.toLowerCase();

  if (lower.endsWith('.jsonl')) {
    const values: Json[] = [];
    for (const line of text.split('\n')) {
      if (line.trim() === '') continue;
      const read = readJson(line);
      if (read.ok && read.value) values.push(read.value);
    }
    const events = genericTurns(values);
    return events.length > 0 ? [{ title: titleFrom(events, fallback), events, from: importSources.transcript }] : [];
  }

  const head = text.trimStart();
  if (lower.endsWith('.json') || head.startsWith('[') || head.startsWith('{')) {
    const read = readJson(text);
    if (read.ok) {
      const value = read.value;
      const items = Array.isArray(value) ? value : [value];
      const chats: ImportedChat[] = [];
      for (const item of items) {
        if (!isObj(item)) continue;
        if ('mapping' in item) {
          const events = chatgptTurns(item);
          if (events.length === 0) continue;
          chats.push({
            title: nonEmptyText(item.title) ?? titleFrom(events, fallback),
            created: exportTime(present(item.update_time) ? item.update_time : item.create_time),
            events,
            from: importSources.chatgpt,
          });
        } else if ('chat_messages' in item) {
          const events = claudeTurns(item);
          if (events.length === 0) continue;
          chats.push({
            title: nonEmptyText(item.name) ?? titleFrom(events, fallback),
            created: exportTime(present(item.updated_at) ? item.updated_at : item.created_at),
            events,
            from: importSources.claude,
          });
        }
      }
      if (chats.length > 0) return sortNewestFirst(chats);

      let list: Json[] = [];
      if (Array.isArray(value)) list = value;
      else if (isObj(value)) {
        const key = ['messages', 'history', 'conversation', 'turns', 'items'].find((k) => present(value[k]));
        const found = key === undefined ? undefined : value[key];
        list = Array.isArray(found) ? found : [];
      }
      const events = genericTurns(list);
      if (events.length === 0) return [];
      const title = isObj(value) ? nonEmptyText(value.title) : null;
      return [{ title: title ?? titleFrom(events, fallback), events, from: importSources.transcript }];
    }
  }

  const pasted = parsePastedChat(text, fallback);
  return [{ title: pasted.summary.title, events: pasted.events as ImportedTurn[], from: importSources.text }];
}

/** Chats ordered newest first; those without a time count as 0, ties keep their order. */
export function sortNewestFirst<T extends { created?: number }>(chats: T[]): T[] {
  return chats
    .map((c, i) => ({ c, i }))
    .sort((a, b) => (b.c.created ?? 0) - (a.c.created ?? 0) || a.i - b.i)
    .map((x) => x.c);
}
