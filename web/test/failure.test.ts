import { describe, expect, it } from 'vitest';
import { failureMessage, plainFailureText, quietly } from '../src/lib/failure';
import { makeStore } from './helpers';

describe('failure wording', () => {
  const say = (t: string) => `Could not read sessions: ${t}`;
  it.each([
    ['a back-end sentence as it is', 'That folder no longer exists.', {}, 'That folder no longer exists.'],
    ['the page’s own error, plain', new Error('Session not found'), {}, 'Session not found'],
    ['the page’s own error, raw', new Error('Session not found'), { raw: true }, 'Error: Session not found'],
    ['inside a sentence', 'disk full', { say }, 'Could not read sessions: disk full'],
    ['raw inside a sentence', new Error('boom'), { say, raw: true }, 'Could not read sessions: Error: boom'],
    // The back end marks a program's name as code; the page shows the name.
    ['a program named as code', '`codex` is not installed (or not on PATH).', {}, 'codex is not installed (or not on PATH).'],
  ] as const)('%s', (_name, reason, wording, text) => {
    expect(failureMessage(reason, wording)).toBe(text);
  });

  // What the failed-launch sheet shows under "Could not open …".
  it.each([
    ['`codex` is not installed (or not on PATH).', 'codex is not installed (or not on PATH).'],
    ['`cursor-agent` is not installed (or not on PATH).', 'cursor-agent is not installed (or not on PATH).'],
    ['No terminal was found.', 'No terminal was found.'],
    // A lone backquote, or one around words, is the sentence's own.
    ['The folder `my app` is gone.', 'The folder `my app` is gone.'],
    ['It`s gone.', 'It`s gone.'],
  ])('a step’s detail from “%s” reads “%s”', (reason, text) => {
    expect(plainFailureText(reason)).toBe(text);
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
