// A recording fake of the back end: canned replies per command, failures,
// the log of calls in order, and events that a test can emit.

import { makeBackend, type Args } from '../src/api/backend';
import type { SessionSummary } from '../src/api/types';
import { h, type ComponentChildren } from 'preact';
import { StoreContext } from '../src/state/context';
import { memoryLocalStore } from '../src/state/localStore';
import { createAppStore, type AppStore, type StoreDeps } from '../src/state/store';

export class Failure {
  constructor(readonly text: string) {}
}

export type Reply = ((args: Args | undefined) => unknown) | Failure | string | number | boolean | object | null | undefined;

export interface Call {
  cmd: string;
  args: Args | undefined;
}

export function fakeBackend(replies: Record<string, Reply> = {}) {
  const calls: Call[] = [];
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const subscriptions: string[] = [];
  const call = async (cmd: string, args?: Args) => {
    calls.push({ cmd, args });
    const reply = replies[cmd];
    const value = typeof reply === 'function' ? (reply as (a: Args | undefined) => unknown)(args) : reply;
    const settled = await value;
    if (settled instanceof Failure) throw settled.text;
    return settled === undefined ? null : settled;
  };
  const listen = (event: string, handler: (payload: unknown) => void) => {
    subscriptions.push(event);
    if (!handlers.has(event)) handlers.set(event, new Set());
    handlers.get(event)!.add(handler);
    return () => void handlers.get(event)?.delete(handler);
  };
  const emit = (event: string, payload?: unknown) => {
    for (const h of handlers.get(event) ?? []) h(payload);
  };
  return {
    backend: makeBackend(call),
    replies,
    calls,
    names: () => calls.map((c) => c.cmd),
    listen,
    emit,
    subscriptions,
  };
}

export function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

/** The extra outside pieces a test may give the store: dialogs, browser, shell flags. */
export type OutsideDeps = Omit<StoreDeps, 'backend' | 'listen' | 'local'>;

export function makeStore(replies: Record<string, Reply> = {}, local: Record<string, string> = {}, extra: OutsideDeps = {}) {
  const fake = fakeBackend(replies);
  const storage = memoryLocalStore(local);
  const store = createAppStore({ backend: fake.backend, listen: fake.listen, local: storage, locale: 'en-US', ...extra });
  return { ...fake, store, storage };
}

/** A wrapper for render() that gives the pages `store` in place of the program's. */
export function withStore(store: AppStore) {
  return ({ children }: { children: ComponentChildren }) => h(StoreContext.Provider, { value: store }, children);
}

/** Lets every pending promise callback run. */
export async function flush(times = 10): Promise<void> {
  for (let i = 0; i < times; i++) await Promise.resolve();
}

export function summary(p: Partial<SessionSummary> & Pick<SessionSummary, 'id'>): SessionSummary {
  return {
    source: 'claude-code',
    path: '/p',
    title: `Chat ${p.id}`,
    cwd: '/home/u/proj',
    first_prompt: null,
    last_prompt: null,
    updated: 0,
    user_turns: 1,
    assistant_turns: 1,
    tool_calls: 0,
    images: 0,
    context_tokens: 0,
    context_window: 200_000,
    model: null,
    limit_hit: false,
    limit_note: null,
    resets_at: null,
    size: 1,
    ...p,
  };
}
