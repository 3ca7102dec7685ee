import { describe, expect, it } from 'vitest';
import { failureMessage, quietly } from '../src/lib/failure';
import { makeStore } from './helpers';

describe('failure wording', () => {
  const say = (t: string) => `Could not read sessions: ${t}`;
  it.each([
    ['a back-end sentence as it is', 'That folder no longer exists.', {}, 'That folder no longer exists.'],
    ['the page’s own error, plain', new Error('Session not found'), {}, 'Session not found'],
    ['the page’s own error, raw', new Error('Session not found'), { raw: true }, 'Error: Session not found'],
    ['inside a sentence', 'disk full', { say }, 'Could not read sessions: disk full'],
    ['raw inside a sentence', new Error('boom'), { say, raw: true }, 'Could not read sessions: Error: boom'],
  ] as const)('%s', (_name, reason, wording, text) => {
    expect(failureMessage(reason, wording)).toBe(text);
  });

  it('reports through one error toast', () => {
    const { store } = makeStore();
    store.getState().reportFailure(new Error('boom'), { say: (t) => `Could not: ${t}` });
    expect(store.getState().toasts.map((t) => [t.kind, t.text])).toEqual([['err', 'Could not: boom']]);
  });

  it('a quiet failure answers undefined, a success its value', async () => {
    expect(await quietly(Promise.reject('no'), 'fallback')).toBeUndefined();
    expect(await quietly(Promise.resolve(3), 'fallback')).toBe(3);
  });
});
