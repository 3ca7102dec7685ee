// The only way the page talks to the back end: the program's commands, its
// named events, screenshot addresses, the URL opener and the file dialogs.
// Inside the Zelto program the shell injects `window.__ZELTO__` before the page
// runs. In a development build without it, a mock answers with sample data;
// a release build without it refuses every call (the frame says why).

import { texts } from '../texts';
import type {
  AiReq,
  AutosaveEntry,
  AttentionState,
  CompletionReply,
  DataPaths,
  DetectedTarget,
  DockState,
  Item,
  OutFile,
  PendingReply,
  ProjectSnapshot,
  SearchHit,
  SessionDetail,
  SessionSummary,
  ShellInfo,
  Shot,
  SourceInfo,
  UsageLimit,
} from './types';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface ZeltoBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  openDialog(opts: { directory?: boolean; title?: string; filters?: DialogFilter[] }): Promise<string | null>;
  openUrl(url: string): Promise<void>;
  shotUrl(path: string): string;
}

declare global {
  interface Window {
    __ZELTO__?: ZeltoBridge;
  }
}

export type Args = Record<string, unknown>;
export type Call = (cmd: string, args?: Args) => Promise<unknown>;
export type Listen = (event: string, handler: (payload: unknown) => void) => () => void;

function findBridge(): ZeltoBridge | null {
  if (typeof window === 'undefined') return null;
  return window.__ZELTO__ ?? null;
}

const bridge = findBridge();

/** Whether the page runs inside the Zelto program, decided once at load. */
export const insideShell: boolean = bridge !== null;

/** A release build opened outside the program has nothing to talk to. */
export const withoutBackend: boolean = !insideShell && !import.meta.env.DEV;

/** Sends one command over the shell's bridge; outside the program it refuses. */
export function callBackend(cmd: string, args?: Args): Promise<unknown> {
  if (bridge) return bridge.invoke(cmd, args ?? {});
  return Promise.reject(texts.frame.noShellShort);
}

export function onBackendEvent(event: string, handler: (payload: unknown) => void): () => void {
  if (!bridge) return () => {};
  return bridge.listen(event, handler);
}

export function shotUrl(path: string): string {
  if (!bridge || path.startsWith('data:')) return path;
  return bridge.shotUrl(path);
}

export function openExternal(address: string): Promise<void> {
  if (bridge) return bridge.openUrl(address);
  window.open(address, '_blank', 'noopener');
  return Promise.resolve();
}

function oneText(answer: unknown): string | null {
  return typeof answer === 'string' ? answer : null;
}

/** Sample answers of the dialogs outside the program, in development builds. */
export const samplePaths = {
  projectFolder: '/home/you/Projects/demo-site',
  chatFile: '/home/you/Downloads/conversations.json',
  appFile: '/opt/myai/myai',
};

export async function pickProjectFolder(): Promise<string | null> {
  if (!bridge) return import.meta.env.DEV ? samplePaths.projectFolder : null;
  return oneText(await bridge.openDialog({ directory: true, title: texts.dialogs.projectFolder }));
}

export async function pickChatFile(): Promise<string | null> {
  if (!bridge) return import.meta.env.DEV ? samplePaths.chatFile : null;
  return oneText(
    await bridge.openDialog({
      title: texts.dialogs.chatFile,
      filters: [{ name: texts.dialogs.chatFilter, extensions: ['json', 'jsonl', 'md', 'txt', 'log', 'markdown'] }],
    }),
  );
}

// Linux programs carry no file extension, so the app chooser offers no filter.
export async function pickAppFile(): Promise<string | null> {
  if (!bridge) return import.meta.env.DEV ? samplePaths.appFile : null;
  return oneText(await bridge.openDialog({ title: texts.dialogs.appFile }));
}

/** The argument object without the keys whose value is undefined. */
function args(values: Args): Args {
  const out: Args = {};
  for (const [k, v] of Object.entries(values)) if (v !== undefined) out[k] = v;
  return out;
}

/** One wrapper per command; each passes failures on unchanged. */
export function makeBackend(call: Call) {
  const c = <T>(cmd: string, a?: Args) => call(cmd, a === undefined ? undefined : args(a)) as Promise<T>;
  return {
    sessions: () => c<SessionSummary[]>('sessions_list'),
    session: (id: string, withImages = true) => c<SessionDetail>('session_load', { id, withImages }),
    search: (query: string) => c<SearchHit[]>('sessions_search', { query }),
    snapshot: (path: string) => c<ProjectSnapshot>('project_snapshot', { path }),
    pathExists: (path: string) => c<boolean>('path_exists', { path }),
    load: (name: string) => c<string | null>('store_load', { name }),
    save: (name: string, text: string) => c<null>('store_save', { name, text }),
    paths: () => c<DataPaths>('data_paths'),
    openFolder: (path: string) => c<null>('open_folder', { path }),
    keySet: (name: string, value: string) => c<null>('secret_set', { name, value }),
    keyHas: (name: string) => c<boolean>('secret_has', { name }),
    keyDelete: (name: string) => c<null>('secret_delete', { name }),
    dock: (side: string, width: number) => c<DockState>('dock_set', { side, width }),
    dockState: () => c<DockState>('dock_state'),
    capture: (scope = 'screen') => c<Shot>('capture_screen', { scope }),
    clipboardImage: () => c<Shot | null>('clipboard_image_save'),
    copyImage: (path: string) => c<null>('clipboard_copy_image', { path }),
    copyText: (text: string) => c<null>('clipboard_write_text', { text }),
    readText: () => c<string>('clipboard_read_text'),
    activity: (limit = 400) => c<Item[]>('activity_recent', { limit }),
    activityConfig: (window: boolean, clipboard: boolean, exclude: string[]) =>
      c<null>('activity_config', { window, clipboard, exclude }),
    activityClear: () => c<null>('activity_clear'),
    note: (kind: string, title: string, text = '') => c<null>('activity_note', { kind, title, text }),
    targets: () => c<DetectedTarget[]>('targets_detect'),
    handoff: (folder: string, dir: string, files: OutFile[], shots: string[]) =>
      c<string[]>('handoff_write', { folder, dir, files, shots }),
    launchApp: (target: string, folder: string | null) => c<null>('launch_app', { target, folder }),
    launchCli: (target: string, folder: string, prompt: string) => c<null>('launch_cli', { target, folder, prompt }),
    launchCustom: (kind: string, value: string, folder: string | null, prompt: string) =>
      c<null>('launch_custom', { kind, value, folder, prompt }),
    readChatFile: (path: string) => c<string>('read_chat_file', { path }),
    sourcesInfo: () => c<SourceInfo[]>('sources_info'),
    autoPaste: (processes: string[], timeoutMs: number, delayMs: number) =>
      c<boolean>('auto_paste', { processes, timeoutMs, delayMs, enter: false }),
    ai: (req: AiReq) => c<CompletionReply>('ai_complete', { req: args(req as unknown as Args) }),
    aiModels: (provider: string, baseUrl?: string) => c<string[]>('ai_models', { provider, baseUrl }),
    aiTest: (provider: string, model: string, baseUrl?: string) => c<unknown>('ai_test', { provider, model, baseUrl }),
    hide: () => c<null>('panel_hide'),
    tabRefresh: () => c<null>('tab_refresh'),
    takePending: () => c<PendingReply>('take_pending'),
    attention: () => c<AttentionState | null>('attention_state'),
    autosaveStatus: () => c<Record<string, AutosaveEntry>>('autosave_status'),
    usageLimits: () => c<UsageLimit[]>('usage_limits'),
    quit: () => c<null>('quit_app'),
    shell: () => c<ShellInfo>('shell_info'),
    autostart: () => c<boolean>('autostart_enabled'),
    setAutostart: (enabled: boolean) => c<null>('set_autostart', { enabled }),
    shortcut: () => c<null>('create_desktop_shortcut'),
    shortcutExists: () => c<boolean>('desktop_shortcut_exists'),
  };
}

export type Backend = ReturnType<typeof makeBackend>;

/** A back end whose every method waits for the one `load` returns, then calls the same method of it. */
function loadedLater(load: () => Promise<Backend>): Backend {
  const names = Object.keys(makeBackend(callBackend)) as (keyof Backend)[];
  const forward = (name: keyof Backend) => (...a: unknown[]) =>
    load().then((b) => (b[name] as (...x: unknown[]) => Promise<unknown>)(...a));
  return Object.fromEntries(names.map((name) => [name, forward(name)])) as Backend;
}

/** The program's back end; a development build outside it talks to the sample one. */
export const backend: Backend =
  !bridge && import.meta.env.DEV ? loadedLater(() => import('./mock').then((m) => m.mockBackend)) : makeBackend(callBackend);
