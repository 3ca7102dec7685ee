// What the page knows of each AI provider, read from its one table.
import { describe, expect, it } from 'vitest';
import table from '../src/lib/providers.json';
import { defaultBaseUrls, keyedProviders, NO_PROVIDER, providerBaseUrl, providerReady, providers } from '../src/lib/providers';

describe('AI providers', () => {
  const address = { ollama: 'http://localhost:11434/v1', custom: 'http://localhost:1234/v1' };

  it.each<[string, Record<string, boolean>, Record<string, string>, boolean]>([
    ['none', {}, {}, false],
    ['anthropic', {}, {}, false],
    ['anthropic', { anthropic: true }, {}, true],
    ['openrouter', { anthropic: true }, {}, false],
    ['ollama', {}, {}, true],
    ['custom', {}, { custom: '  ' }, false],
    ['custom', {}, { custom: 'http://localhost:1234/v1' }, true],
    ['custom', { custom: true }, {}, true],
    ['unknown', { unknown: true }, {}, false],
  ])('%s with keys %j and addresses %j can polish: %s', (id, keys, urls, want) => {
    expect(providerReady(id, keys, urls)).toBe(want);
  });

  it.each([
    ['ollama', address.ollama],
    ['custom', address.custom],
    ['anthropic', undefined],
    ['none', undefined],
  ])('the address sent for %s is %j', (id, want) => {
    expect(providerBaseUrl(id, { ...address, anthropic: 'http://elsewhere', none: 'http://elsewhere' })).toBe(want);
  });

  // The back end sends by the same file (its providers test reads it too):
  // the page offers each of its providers in its order, and no other.
  it('offers the providers the back end sends to, with their keys and addresses', () => {
    expect(providers.filter((p) => p.id !== NO_PROVIDER).map((p) => p.id)).toEqual(table.providers.map((r) => r.id));
    expect(keyedProviders).toEqual(['anthropic', 'openai', 'gemini', 'openrouter', 'custom']);
    expect(defaultBaseUrls).toEqual({ ollama: 'http://localhost:11434/v1', custom: '' });
  });
});
