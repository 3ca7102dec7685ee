// The targets that can receive a hand-off: 43 built in, plus the user's own.

import type { CustomTarget } from '../state/settings';
import { texts } from '../texts';

export type TargetKind = 'ide' | 'cli' | 'chat' | 'export';

export interface Target {
  id: string;
  name: string;
  kind: TargetKind;
  blurb: string;
  /** Token budget of the chat variant; Infinity when none applies. */
  budget: number;
  url?: string;
  processes?: string[];
  logo?: string;
  mark: string;
  accent: string;
  needsFolder: boolean;
  detect?: string;
  keywords?: string;
  custom?: CustomTarget;
}

export const browserProcesses = [
  'chrome.exe', 'msedge.exe', 'firefox.exe', 'brave.exe', 'opera.exe', 'arc.exe', 'vivaldi.exe', 'zen.exe',
];

export const targetGroupNames: Readonly<Record<TargetKind, string>> = {
  ide: 'Coding apps',
  cli: 'Terminal agents',
  chat: 'Chat & build websites',
  export: 'Anything else',
};

export const targetKinds: readonly TargetKind[] = ['ide', 'cli', 'chat', 'export'];

const ide = (
  id: string, name: string, blurb: string, processes: string[], logo: string | undefined, mark: string,
  accent: string, keywords?: string,
): Target => ({
  id, name, kind: 'ide', blurb, budget: Infinity, processes, ...(logo ? { logo } : {}), mark, accent,
  needsFolder: true, detect: id, ...(keywords ? { keywords } : {}),
});

const cli = (
  id: string, name: string, blurb: string, logo: string | undefined, mark: string, accent: string, keywords?: string,
): Target => ({
  id, name, kind: 'cli', blurb, budget: Infinity, ...(logo ? { logo } : {}), mark, accent, needsFolder: true,
  detect: id, ...(keywords ? { keywords } : {}),
});

/** A web chat: `blurb` null stands for the address's host, `dropWww` for the host without "www.". */
const web = (
  id: string, name: string, budget: number, address: string, blurb: string | null, logo: string, mark: string,
  accent: string, keywords?: string, dropWww = false,
): Target => {
  const host = new URL(address).host;
  return {
    id, name, kind: 'chat', blurb: blurb ?? (dropWww ? host.replace(/^www\./, '') : host), budget, url: address,
    processes: browserProcesses, logo, mark, accent, needsFolder: false, ...(keywords ? { keywords } : {}),
  };
};

export const targetCatalogue: readonly Target[] = [
  ide('antigravity', 'Antigravity', 'Google’s agent IDE', ['antigravity.exe'], 'antigravity', 'Ag', '#b3a8ff', 'google gemini'),
  ide('vscode', 'VS Code', 'With Copilot or any agent', ['code.exe'], 'vscode', 'VS', '#8ec0f7', 'visual studio code copilot'),
  ide('cursor', 'Cursor', 'AI code editor', ['cursor.exe'], 'cursor', 'Cu', '#e2e8f0'),
  ide('windsurf', 'Windsurf', 'Cascade agent', ['windsurf.exe'], 'windsurf', 'Ws', '#7ee0c3', 'codeium cascade'),
  ide('cline', 'Cline', 'In VS Code — paste into Cline', ['code.exe'], 'cline', 'Cl', '#e2e8f0'),
  ide('roo-code', 'Roo Code', 'In VS Code — paste into Roo', ['code.exe'], 'roo-code', 'Ro', '#e2e8f0'),
  ide('kilo-code', 'Kilo Code', 'In VS Code — paste into Kilo', ['code.exe'], 'kilo-code', 'Ki', '#f2c27b'),
  ide('trae', 'Trae', 'AI IDE', ['trae.exe'], 'trae', 'Tr', '#7ee0c3'),
  ide('kiro', 'Kiro', 'Spec-driven agent IDE', ['kiro.exe'], 'kiro', 'Ki', '#b3a8ff', 'aws amazon'),
  ide('zed', 'Zed', 'Fast editor with agents', ['zed.exe'], undefined, 'Z', '#8ec0f7'),
  ide(
    'jetbrains', 'JetBrains IDE', 'IntelliJ, PyCharm, WebStorm…',
    ['idea64.exe', 'pycharm64.exe', 'webstorm64.exe', 'phpstorm64.exe', 'goland64.exe', 'rider64.exe', 'clion64.exe'],
    'jetbrains', 'JB', '#f2c27b', 'intellij pycharm webstorm junie ai assistant',
  ),

  cli('claude-code', 'Claude Code', 'Fresh Claude Code session', 'claude-code', 'CC', '#f0a07a', 'anthropic'),
  cli('codex', 'Codex CLI', 'Fresh Codex session', 'codex', 'Cx', '#9fe6b3', 'openai'),
  cli('gemini-cli', 'Gemini CLI', 'Fresh Gemini session', 'gemini-cli', 'Gc', '#8db4f2', 'google'),
  cli('qwen-code', 'Qwen Code', 'Fresh Qwen session', 'qwen-code', 'Qw', '#b3a8ff', 'alibaba'),
  cli('opencode', 'OpenCode', 'Any model, in the terminal', 'opencode', 'Oc', '#e2e8f0'),
  cli('copilot-cli', 'Copilot CLI', 'GitHub Copilot in the terminal', 'copilot', 'Gh', '#e2e8f0', 'github'),
  cli('cursor-agent', 'Cursor CLI', 'Cursor’s terminal agent', 'cursor', 'Cu', '#e2e8f0'),
  cli('aider', 'Aider', 'Reads the handoff as a file', undefined, 'Ai', '#9fe6b3'),

  web('chatgpt', 'ChatGPT', 24_000, 'https://chatgpt.com/', null, 'chatgpt', 'Gp', '#95e2b6', 'openai gpt'),
  web('claude-web', 'Claude', 60_000, 'https://claude.ai/new', null, 'claude', 'Cl', '#f0a07a', 'anthropic'),
  web('gemini-web', 'Gemini', 60_000, 'https://gemini.google.com/app', null, 'gemini', 'Ge', '#8db4f2', 'google bard'),
  web('aistudio', 'AI Studio', 120_000, 'https://aistudio.google.com/prompts/new_chat', 'Long chats, big projects', 'ai-studio', 'AS', '#8ddcf1', 'google gemini'),
  web('perplexity', 'Perplexity', 16_000, 'https://www.perplexity.ai/', null, 'perplexity', 'Px', '#8ddcf1', undefined, true),
  web('deepseek', 'DeepSeek', 30_000, 'https://chat.deepseek.com/', null, 'deepseek', 'Ds', '#8ec0f7'),
  web('grok', 'Grok', 30_000, 'https://grok.com/', null, 'grok', 'Gk', '#e2e8f0', 'xai x twitter'),
  web('mistral', 'Le Chat', 30_000, 'https://chat.mistral.ai/chat', 'Mistral’s chat', 'mistral', 'Mi', '#f2c27b', 'mistral'),
  web('ms-copilot', 'Microsoft Copilot', 10_000, 'https://copilot.microsoft.com/', null, 'ms-copilot', 'Co', '#8ec0f7', 'bing microsoft'),
  web('meta-ai', 'Meta AI', 10_000, 'https://www.meta.ai/', null, 'meta', 'Me', '#8ec0f7', 'llama facebook', true),
  web('kimi', 'Kimi', 60_000, 'https://www.kimi.com/', null, 'kimi', 'Ki', '#e2e8f0', 'moonshot', true),
  web('qwen-chat', 'Qwen Chat', 30_000, 'https://chat.qwen.ai/', null, 'qwen', 'Qw', '#b3a8ff', 'alibaba'),
  web('poe', 'Poe', 20_000, 'https://poe.com/', 'Many models in one place', 'poe', 'Po', '#b3a8ff'),
  web('huggingchat', 'HuggingChat', 16_000, 'https://huggingface.co/chat/', 'Open models', 'huggingface', 'Hf', '#f2c27b', 'hugging face'),
  web('devin', 'Devin', 30_000, 'https://app.devin.ai/', 'Cognition’s AI engineer', 'devin', 'Dv', '#8ddcf1', 'cognition'),
  web('lovable', 'Lovable', 20_000, 'https://lovable.dev/', 'Build apps by chatting', 'lovable', 'Lv', '#ff8f87'),
  web('v0', 'v0', 20_000, 'https://v0.app/', 'Vercel’s app builder', 'v0', 'v0', '#e2e8f0', 'vercel'),
  web('bolt', 'Bolt', 20_000, 'https://bolt.new/', null, 'bolt', 'Bt', '#8ec0f7', 'stackblitz'),
  web('replit', 'Replit', 20_000, 'https://replit.com/', 'Replit Agent', 'replit', 'Rp', '#f2c27b'),
  web('manus', 'Manus', 20_000, 'https://manus.im/', 'General AI agent', 'manus', 'Ma', '#e2e8f0'),

  {
    id: 'claude-desktop', name: 'Claude app', kind: 'chat', blurb: 'Claude desktop app', budget: 60_000,
    processes: ['claude.exe'], logo: 'claude', mark: 'Cd', accent: '#f0a07a', needsFolder: false,
    detect: 'claude-desktop', keywords: 'anthropic desktop',
  },
  {
    id: 'copy', name: 'Copy', kind: 'export', blurb: 'For any other AI — paste it there', budget: Infinity, mark: '⧉',
    accent: '#7ee0c3', needsFolder: false, keywords: 'clipboard any other',
  },
  {
    id: 'file', name: 'Save files', kind: 'export', blurb: 'Write .zelto/ into the project only', budget: Infinity,
    mark: '↓', accent: '#7ee0c3', needsFolder: true, keywords: 'folder disk',
  },
  {
    id: 'blog', name: 'Blog draft', kind: 'export', blurb: 'Article / case study prompt', budget: Infinity, mark: '✍',
    accent: '#f2c27b', needsFolder: false, keywords: 'write post',
  },
];

export const OWN_CHAT_BUDGET = 30_000;

export const customTargetTexts = {
  defaultName: 'My AI',
  app: 'Your app',
  cli: 'Your command',
} as const;

export function customTarget(entry: CustomTarget): Target {
  const name = entry.name || customTargetTexts.defaultName;
  const mark = (entry.name || 'AI').replace(/[^A-Za-z0-9]/g, '').slice(0, 2) || 'AI';
  const base = { id: entry.id, name, mark, accent: '#7ee0c3', custom: entry };
  if (entry.kind === 'chat') {
    const blurb = entry.value.replace(/^https?:\/\//, '').replace(/\/$/, '');
    return {
      ...base, kind: 'chat', blurb, budget: OWN_CHAT_BUDGET, url: entry.value, processes: browserProcesses,
      needsFolder: false,
    };
  }
  if (entry.kind === 'app') return { ...base, kind: 'ide', blurb: customTargetTexts.app, budget: Infinity, needsFolder: true };
  return { ...base, kind: 'cli', blurb: customTargetTexts.cli, budget: Infinity, needsFolder: true };
}

export function targetList(custom: readonly CustomTarget[] = []): Target[] {
  return [...targetCatalogue, ...custom.map(customTarget)];
}

export function findTarget(id: string, custom: readonly CustomTarget[] = []): Target | null {
  return targetList(custom).find((t) => t.id === id) ?? null;
}

const kindWords: Readonly<Record<string, string>> = {
  ide: 'app editor ide coding',
  cli: 'terminal cli command',
  chat: 'chat web website browser',
};

export function matchesTarget(target: Target, query: string): boolean {
  const words = query.toLowerCase().split(/\s+/).filter((w) => w !== '');
  const hay = [target.name, target.blurb, target.keywords ?? '', kindWords[target.kind] ?? 'export copy', target.id]
    .join(' ')
    .toLowerCase();
  return words.every((w) => hay.includes(w));
}

// ---- delivery: how a hand-off reaches a target once its files are written ----

/** One line of the continue run's report. */
export interface DeliveryStep {
  label: string;
  detail?: string;
  state: 'ok' | 'warn' | 'err';
}

/** The ways a hand-off is delivered; each target has one. */
export type Delivery = 'ownApp' | 'ownCommand' | 'app' | 'terminal' | 'chat' | 'copy' | 'blog' | 'files';

/** What a delivery works with. */
export interface DeliveryInput {
  target: Target;
  folder: string | null;
  /** The hand-off folder's name inside the project. */
  dir: string;
  kickoff: string;
  markdown: string;
  packTitle: string;
  /** How many screenshots go with the hand-off. */
  shots: number;
}

/** The outside actions a delivery may take; each fails with the back end's sentence. */
export interface DeliveryTools {
  launchApp(target: string, folder: string | null): Promise<unknown>;
  launchCli(target: string, folder: string, prompt: string): Promise<unknown>;
  launchCustom(kind: string, value: string, folder: string | null, prompt: string): Promise<unknown>;
  copyText(text: string): Promise<unknown>;
  openFolder(path: string): Promise<unknown>;
  openUrl(address: string): Promise<void>;
}

/** The delivery of a target: the user's own app or command, else by kind, else by the export's id. */
export function deliveryOf(target: Target): Delivery | null {
  const own = target.custom?.kind;
  if (own === 'app') return 'ownApp';
  if (own === 'cli') return 'ownCommand';
  if (target.kind === 'ide') return 'app';
  if (target.kind === 'cli') return 'terminal';
  if (target.kind === 'chat') return 'chat';
  if (target.id === 'copy' || target.id === 'blog') return target.id;
  if (target.id === 'file') return 'files';
  return null;
}

/** Only web addresses are handed to the system's opener. */
export function isWebAddress(address: string): boolean {
  try {
    const u = new URL(address);
    return u.protocol === 'https:' || u.protocol === 'http:';
  } catch {
    return false;
  }
}

/** The host of a web address as a person reads it: "chatgpt.com". */
function siteName(address: string): string {
  return new URL(address).host.replace(/^www\./, '');
}

type Deliver = (input: DeliveryInput, tools: DeliveryTools, step: (s: DeliveryStep) => void) => Promise<void>;

const A = texts.packActions;

/** Each delivery's actions, reporting a step after each one that worked; a failure ends it by throwing. */
export const deliveries: Readonly<Record<Delivery, Deliver>> = {
  ownApp: async ({ target, folder, kickoff }, tools, step) => {
    await tools.launchCustom('app', target.custom?.value ?? '', folder, kickoff);
    step({ label: A.opened(target.name), state: 'ok' });
    await tools.copyText(kickoff);
    step({ label: A.startingCopied, detail: A.pasteIfNeeded(target.name), state: 'ok' });
  },
  ownCommand: async ({ target, folder, kickoff }, tools, step) => {
    await tools.launchCustom('cli', target.custom?.value ?? '', folder, kickoff);
    step({ label: A.startedTerminal(target.name), state: 'ok' });
    await tools.copyText(kickoff);
    step({ label: A.startingCopied, detail: A.pasteIfNeeded(target.name), state: 'ok' });
  },
  app: async ({ target, folder, kickoff }, tools, step) => {
    await tools.launchApp(target.detect ?? target.id, folder);
    step({ label: A.opened(target.name), state: 'ok' });
    await tools.copyText(kickoff);
    step({ label: A.startingCopied, detail: A.clickChatBox(target.name), state: 'ok' });
  },
  terminal: async ({ target, folder, kickoff }, tools, step) => {
    if (!folder) throw new Error(A.chooseFolder);
    await tools.launchCli(target.id, folder, kickoff);
    step({ label: A.startedTerminal(target.name), detail: A.readsItself, state: 'ok' });
    await tools.copyText(kickoff);
  },
  chat: async ({ target, markdown, shots }, tools, step) => {
    const name = target.name;
    await tools.copyText(markdown);
    step({ label: A.messageCopied, detail: A.clickMessageBox(name), state: 'ok' });
    if (target.url) {
      if (!isWebAddress(target.url)) throw new Error(A.notWebAddress);
      // The message is already on the clipboard: without a browser the
      // user only needs to know where to paste it, not the system's error.
      const opened = await tools.openUrl(target.url).then(
        () => true,
        () => false,
      );
      step(opened ? { label: A.opened(name), state: 'ok' } : { label: A.noBrowser(name, siteName(target.url)), state: 'err' });
    } else {
      await tools.launchApp(target.detect ?? target.id, null);
      step({ label: A.opened(name), state: 'ok' });
    }
    if (shots > 0) step({ label: A.thenPaste(shots), detail: A.copyEach, state: 'warn' });
  },
  copy: async ({ markdown }, tools, step) => {
    await tools.copyText(markdown);
    step({ label: A.copiedWhole, detail: A.pasteAnywhere, state: 'ok' });
  },
  blog: async ({ packTitle, markdown }, tools, step) => {
    await tools.copyText(A.blogPrompt(packTitle, markdown));
    step({ label: A.copiedBlog, detail: A.pasteAnywhere, state: 'ok' });
  },
  files: async ({ folder, dir }, tools, step) => {
    if (!folder) return;
    const where = `${folder.replace(/[\\/]+$/, '')}/${dir}`;
    try {
      await tools.openFolder(where);
    } catch {
      // The files are saved: a folder no program could show is a note, not a failure.
      step({ label: A.folderNotShown, detail: A.findItIn(where), state: 'warn' });
      return;
    }
    step({ label: A.openedFolder, state: 'ok' });
  },
};
