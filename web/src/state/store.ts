// The app store: the page's single source of state. Views read its keys and
// call its actions; nothing else keeps shared state. It is made of slices:
// the frame (frameSlice), the chats and their warnings (sessionsSlice), the
// packs and the hand-off (packActions), and here the settings, the dock, the
// activity, the start and the chats brought in from outside.

import { create } from 'zustand';
import type { Backend, Listen } from '../api/backend';
import type { AttentionState, AutosaveEvent, DockState, Item } from '../api/types';
import { importedChat, parseChatFile, parsePastedChat } from '../lib/chatImport';
import { quietly } from '../lib/failure';
import { isObject, parseJson } from '../lib/json';
import type { Pack } from '../lib/pack';
import { keyedProviders } from '../lib/providers';
import { texts } from '../texts';
import type { AppState, PastedChat } from './appState';
import { frameSlice } from './frameSlice';
import type { LocalStore } from './localStore';
import { packActions } from './packActions';
import { localKeys, sessionsSlice } from './sessionsSlice';
import { applySettingsChange, defaultSettings, loadSettings, type Settings } from './settings';

export type { AppState, Page, PastedChat, Toast, ToastKind } from './appState';

export { localKeys } from './sessionsSlice';
export { ERR_TOAST_MS, TOAST_MS } from './frameSlice';
export const SAVE_DELAY_MS = 400;
const MAX_PACKS = 40;
const MAX_PASTED = 30;
const MAX_ACTIVITY = 600;

export interface StoreDeps {
  backend: Backend;
  listen: Listen;
  local: LocalStore;
  /** Locale for the reset times in toasts; the system's when absent. */
  locale?: string;
  /** Opens a web address in the user's browser. */
  openUrl?: (address: string) => Promise<void>;
  /** The clock of the pack actions; the system's when absent. */
  now?: () => number;
  /** The file dialogs; absent ones return null, as when nothing was chosen. */
  pickChatFile?: () => Promise<string | null>;
  pickProjectFolder?: () => Promise<string | null>;
  pickAppFile?: () => Promise<string | null>;
  /** The address a screenshot's file is shown at; the path itself when absent. */
  shotUrl?: (path: string) => string;
  /** Whether the page runs inside the program (false when absent). */
  insideShell?: boolean;
  /** Whether there is no back end at all to talk to (false when absent). */
  withoutBackend?: boolean;
}

/** What the pages reach outside themselves, through the store they are given. */
export interface Outside {
  backend: Backend;
  listen: Listen;
  openUrl: (address: string) => Promise<void>;
  pickChatFile: () => Promise<string | null>;
  pickProjectFolder: () => Promise<string | null>;
  pickAppFile: () => Promise<string | null>;
  shotUrl: (path: string) => string;
  insideShell: boolean;
  withoutBackend: boolean;
}

const nothingChosen = () => Promise.resolve(null);

function outsideOf(deps: StoreDeps): Outside {
  return {
    backend: deps.backend,
    listen: deps.listen,
    openUrl: deps.openUrl ?? (() => Promise.reject(new Error('No web browser to open the address with.'))),
    pickChatFile: deps.pickChatFile ?? nothingChosen,
    pickProjectFolder: deps.pickProjectFolder ?? nothingChosen,
    pickAppFile: deps.pickAppFile ?? nothingChosen,
    shotUrl: deps.shotUrl ?? ((path) => path),
    insideShell: deps.insideShell ?? false,
    withoutBackend: deps.withoutBackend ?? false,
  };
}

export function createAppStore(deps: StoreDeps) {
  const { backend, listen, local } = deps;
  const outside = outsideOf(deps);
  let initStarted = false;
  let settingsQueue: Promise<unknown> = Promise.resolve();
  let saveTimer: ReturnType<typeof setTimeout> | null = null;

  const store = create<AppState>()((set, get) => {
    /** Writes the settings document after any write already under way. */
    const writeSettings = (settings: Settings): Promise<unknown> => {
      const text = JSON.stringify(settings);
      const run = settingsQueue.then(() => backend.save('settings', text));
      // The next write waits for this one, not for its success.
      settingsQueue = quietly(run, 'bookkeeping');
      return run;
    };

    /** Puts a brought-in chat first among the pasted chats and opens it. */
    const storeOutsideChat = async (chat: PastedChat, closed: Partial<AppState>) => {
      set((s) => ({ pasted: [chat, ...s.pasted], ...closed }));
      scheduleSave();
      await get().openSession(chat.summary.id);
    };

    return {
      ...frameSlice(set, get),
      ...sessionsSlice(set, get, { backend, local, locale: deps.locale }),
      ready: false,
      settings: defaultSettings as Settings,
      pasted: [],
      packs: [],
      currentPackId: null,
      activity: [],
      targets: [],
      keys: {},
      keysUnanswered: {},
      keyringMissing: false,
      dock: null,

      refreshActivity: async () => {
        const activity = await backend.activity(400);
        set({ activity: activity ?? [] });
      },

      refreshKeys: async () => {
        // Each flag as its answer comes. A keyring that does not answer (a
        // locked one waits up to its time limit) leaves the flag unset and
        // marks it as not answered.
        await Promise.all(
          keyedProviders.map(async (name) => {
            let has = false;
            let unanswered = false;
            let missing = false;
            try {
              has = (await backend.keyHas(name)) === true;
            } catch (e) {
              // No keyring on this computer is not a keyring that is slow.
              missing = e === texts.settings.noKeyring;
              unanswered = !missing;
            }
            set((s) => ({
              keys: { ...s.keys, [name]: has },
              keysUnanswered: { ...s.keysUnanswered, [name]: unanswered },
              keyringMissing: missing,
            }));
          }),
        );
      },

      current: () => {
        const { packs, currentPackId } = get();
        return packs.find((p) => p.id === currentPackId) ?? null;
      },

      setSettings: async (partial) => {
        const next = applySettingsChange(get().settings, partial);
        set({ settings: next });
        try {
          await writeSettings(next);
        } catch {
          // The change holds in memory for the rest of the run.
          return false;
        }
        try {
          if (partial.watch !== undefined) {
            await backend.activityConfig(next.watch.window, next.watch.clipboard, next.watch.exclude);
          }
          if (partial.edgeTab !== undefined) await backend.tabRefresh();
        } catch {
          // The back end keeps its previous recorder and tab settings.
        }
        return true;
      },

      setDock: async (partial) => {
        const dock = { ...get().settings.dock, ...partial };
        await get().setSettings({ dock });
        try {
          set({ dock: await backend.dock(dock.side, dock.width) });
        } catch (e) {
          get().reportFailure(e, { raw: true });
        }
      },

      init: async () => {
        if (initStarted) return;
        initStarted = true;
        const orNull = async <T>(p: Promise<T>) => (await quietly(p, 'fallback')) ?? null;
        const [settingsText, packsText, pastedText, dockState] = await Promise.all([
          orNull(backend.load('settings')),
          orNull(backend.load('packs')),
          orNull(backend.load('pasted')),
          orNull(backend.dockState()),
        ]);
        const { settings, dockChanged } = loadSettings(settingsText, dockState);
        const packs = parseJson<Pack[]>(packsText, Array.isArray, []);
        const pasted = parseJson<PastedChat[]>(pastedText, Array.isArray, []);
        const storedPack = local.get(localKeys.currentPack);
        const currentPackId = packs.some((p) => p.id === storedPack) ? storedPack : null;
        const alerted = parseJson<Record<string, boolean>>(local.get(localKeys.alerted), isObject, {});
        const dismissed = parseJson<Record<string, boolean>>(local.get(localKeys.dismissed), isObject, {});
        set({ settings, dock: dockState ?? null, packs, pasted, currentPackId, alerted, dismissed });

        if (dockChanged) await quietly(writeSettings(settings), 'bookkeeping');

        const a = get();
        // The key flags come when the keyring answers; nothing waits for them.
        void a.refreshKeys();
        await Promise.all([
          a.refreshSessions(),
          quietly(a.refreshActivity(), 'fallback'),
          a.refreshSources(),
          quietly(backend.targets(), 'fallback').then((targets) => set({ targets: targets ?? [] })),
        ]);
        set({ ready: true });

        listen('sessions-changed', () => void get().refreshSessions());
        listen('attention', (payload) => set({ attention: payload as AttentionState }));
        // The automatic hand-off's news of a chat: a write, or why its folder
        // got none (kept until a later write).
        listen('autosaved', (payload) => {
          const { id, path, ts, refused } = payload as AutosaveEvent;
          set((s) => ({ autosaved: { ...s.autosaved, [id]: refused ? { path, refused, ts } : { path, ts } } }));
        });

        void quietly(backend.attention(), 'fallback').then((state) => {
          if (state !== null && state !== undefined) set({ attention: state });
        });
        void quietly(backend.autosaveStatus(), 'fallback').then((map) => {
          if (map !== undefined) set({ autosaved: map ?? {} });
        });

        listen('activity', (payload) =>
          set((s) => ({ activity: [...s.activity.slice(-(MAX_ACTIVITY - 1)), payload as Item] })),
        );
        listen('dock-changed', (payload) => {
          const reported = payload as DockState;
          set({ dock: reported });
          const mine = get().settings.dock;
          if (mine.side !== reported.side || mine.width !== reported.width) {
            void get().setSettings({ dock: { side: reported.side, width: reported.width } });
          }
        });
        listen('pending', () => void get().handlePending());
        await get().handlePending();
      },

      handlePending: async () => {
        let reply;
        try {
          reply = await backend.takePending();
        } catch {
          // Nothing could be taken: nothing is pending as far as the page can act.
          return;
        }
        for (const shot of reply?.shots ?? []) await get().attachShot(shot);
        if (reply?.action === 'zelto') {
          if (get().currentPackId === null) {
            const first = get().sessions[0];
            if (first) await get().openSession(first.id);
          }
          if (get().current() !== null) set({ page: 'handoff', continueOpen: true });
        }
      },

      addPasted: (text, name, folder) =>
        storeOutsideChat(parsePastedChat(text, name, folder, (deps.now ?? Date.now)()), { pasteOpen: false }),

      importFile: async () => {
        const path = await outside.pickChatFile().catch((e: unknown) => {
          get().reportFailure(e);
          return null;
        });
        if (!path) return;
        set({ busy: texts.chatImport.reading });
        try {
          const chats = parseChatFile(await backend.readChatFile(path), path);
          set({ busy: null });
          if (chats.length === 0) get().toast('warn', texts.chatImport.noChat);
          else if (chats.length === 1) await get().addImported(chats[0], get().settings.projects[0] ?? null);
          else set({ importChoices: chats });
        } catch (e) {
          get().reportFailure(e);
        } finally {
          set({ busy: null });
        }
      },

      addImported: (chat, folder) =>
        storeOutsideChat(importedChat(chat, folder, (deps.now ?? Date.now)()), { importChoices: null }),

      ...packActions(set, get, {
        backend,
        openUrl: outside.openUrl,
        saveSoon: () => scheduleSave(),
        now: deps.now,
      }),
    };
  });

  /** Saves packs, pasted chats and the open pack 400 ms after the last call. */
  const scheduleSave = () => {
    if (saveTimer !== null) clearTimeout(saveTimer);
    saveTimer = setTimeout(() => {
      saveTimer = null;
      const { packs, pasted, currentPackId } = store.getState();
      void quietly(backend.save('packs', JSON.stringify(packs.slice(0, MAX_PACKS))), 'bookkeeping');
      void quietly(backend.save('pasted', JSON.stringify(pasted.slice(0, MAX_PASTED))), 'bookkeeping');
      local.set(localKeys.currentPack, currentPackId ?? '');
    }, SAVE_DELAY_MS);
  };

  return Object.assign(store, { scheduleSave, outside });
}

export type AppStore = ReturnType<typeof createAppStore>;
