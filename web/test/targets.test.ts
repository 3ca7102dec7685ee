import { describe, expect, it } from 'vitest';
import {
  browserProcesses,
  customTarget,
  deliveries,
  deliveryOf,
  findTarget,
  matchesTarget,
  targetCatalogue,
  targetList,
  type DeliveryStep,
} from '../src/lib/targets';

const builtIn = (q: string) => targetCatalogue.filter((t) => matchesTarget(t, q)).map((t) => t.id);

describe('the catalogue', () => {
  it('holds 43 targets: 11 apps, 8 agents, 21 chats and 3 exports, ids unique', () => {
    const count = (k: string) => targetCatalogue.filter((t) => t.kind === k).length;
    expect([targetCatalogue.length, count('ide'), count('cli'), count('chat'), count('export')]).toEqual([43, 11, 8, 21, 3]);
    expect(new Set(targetCatalogue.map((t) => t.id)).size).toBe(43);
  });
  it('only chats carry a budget; every web chat opens a secure address', () => {
    for (const t of targetCatalogue) {
      expect(Number.isFinite(t.budget)).toBe(t.kind === 'chat');
      if (t.url) expect(t.url.startsWith('https://')).toBe(true);
    }
    expect(findTarget('claude-desktop')?.url).toBeUndefined();
  });
  it('detection ids are the twenty targets the back end checks', () => {
    expect(targetCatalogue.filter((t) => t.detect).map((t) => t.detect)).toHaveLength(20);
  });
});

describe('matchesTarget', () => {
  it.each<[string, string[]]>([
    ['gpt', ['chatgpt']],
    ['google', ['antigravity', 'gemini-cli', 'gemini-web', 'aistudio']],
    ['terminal', ['claude-code', 'codex', 'gemini-cli', 'qwen-code', 'opencode', 'copilot-cli', 'cursor-agent', 'aider']],
    ['CURSOR  agent', ['cursor-agent']],
    ['vs cod', ['vscode', 'cline', 'roo-code', 'kilo-code']],
    ['anthropic desk', ['claude-desktop']],
    ['', targetCatalogue.map((t) => t.id)],
    ['nothing-like-this', []],
  ])('%j', (q, ids) => expect(builtIn(q)).toEqual(ids));
});

describe('customTarget', () => {
  it.each([
    [{ id: 'own1', name: 'Team chat', kind: 'chat' as const, value: 'https://chat.example.org/chat/' }, { kind: 'chat', blurb: 'chat.example.org/chat', budget: 30000, url: 'https://chat.example.org/chat/', processes: browserProcesses, needsFolder: false, mark: 'Te' }],
    [{ id: 'own2', name: '', kind: 'app' as const, value: '/opt/ai/ai' }, { kind: 'ide', name: 'My AI', blurb: 'Your app', budget: Infinity, needsFolder: true, mark: 'AI' }],
    [{ id: 'own3', name: 'Ünïcode 9bot', kind: 'cli' as const, value: 'bot {prompt}' }, { kind: 'cli', blurb: 'Your command', mark: 'nc', needsFolder: true }],
    [{ id: 'own4', name: '日本語', kind: 'cli' as const, value: 'x' }, { mark: 'AI' }],
  ])('%j', (entry, want) => {
    const t = customTarget(entry);
    expect(t).toMatchObject({ id: entry.id, accent: '#7ee0c3', custom: entry, ...want });
    if (entry.kind !== 'chat') expect(t.processes).toBeUndefined();
    expect(t.logo).toBeUndefined();
  });

  it('own targets follow the catalogue; findTarget finds them and nothing else', () => {
    const own = [{ id: 'own9', name: 'Mine', kind: 'cli' as const, value: 'mine' }];
    expect(targetList(own).map((t) => t.id).slice(-2)).toEqual(['blog', 'own9']);
    expect(findTarget('own9', own)?.name).toBe('Mine');
    expect(findTarget('own9')).toBeNull();
  });
});

describe('delivery per target', () => {
  const own = (kind: 'app' | 'cli' | 'chat') => customTarget({ id: `own-${kind}`, name: 'Mine', kind, value: kind === 'chat' ? 'https://chat.example.com' : '/opt/x' });
  it.each([
    ['own app', own('app'), 'ownApp'],
    ['own command', own('cli'), 'ownCommand'],
    ['own chat site', own('chat'), 'chat'],
    ['coding app', findTarget('vscode'), 'app'],
    ['terminal agent', findTarget('codex'), 'terminal'],
    ['web chat', findTarget('chatgpt'), 'chat'],
    ['desktop chat app', findTarget('claude-desktop'), 'chat'],
    ['copy', findTarget('copy'), 'copy'],
    ['blog', findTarget('blog'), 'blog'],
    ['files', findTarget('file'), 'files'],
  ] as const)('%s', (_name, target, delivery) => {
    expect(deliveryOf(target!)).toBe(delivery);
  });

  it('every built-in target has a delivery', () => {
    expect(targetCatalogue.filter((t) => deliveryOf(t) === null).map((t) => t.id)).toEqual([]);
  });

  it('a chat opens only web addresses, and reports a missing browser as a step', async () => {
    const calls: string[] = [];
    const tools = {
      launchApp: async () => calls.push('launchApp'),
      launchCli: async () => calls.push('launchCli'),
      launchCustom: async () => calls.push('launchCustom'),
      copyText: async () => calls.push('copyText'),
      openFolder: async () => calls.push('openFolder'),
      openUrl: () => Promise.reject(new Error('no browser')),
    };
    const input = { folder: null, dir: '.zelto', kickoff: 'k', markdown: 'm', packTitle: 'P', shots: 0 };
    const steps: DeliveryStep[] = [];
    await deliveries.chat({ ...input, target: findTarget('chatgpt')! }, tools, (s) => steps.push(s));
    expect(steps.map((s) => s.state)).toEqual(['ok', 'err']);
    const bad = { ...own('chat'), url: 'javascript:alert(1)' };
    await expect(deliveries.chat({ ...input, target: bad }, tools, () => undefined)).rejects.toThrow();
    expect(calls).toEqual(['copyText', 'copyText']);
  });
});
