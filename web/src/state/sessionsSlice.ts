// The sessions' slice of the store: the chats found on this machine, the
// usage limits, the sources, and the warnings raised about them.

import type { Backend } from '../api/backend';
import { chatAlerts, limitAlerts, type Alert, type AlertContext } from '../lib/alerts';
import { quietly } from '../lib/failure';
import { nextResetAt } from '../lib/home';
import { texts } from '../texts';
import type { GetState, SessionsSlice, SetState } from './appState';
import type { LocalStore } from './localStore';

/** Keys of the values kept in the webview's local storage. */
export const localKeys = {
  currentPack: 'zelto.currentPack',
  alerted: 'zelto.alerted',
  dismissed: 'zelto.dismissed',
} as const;

export interface SessionsDeps {
  backend: Backend;
  local: LocalStore;
  /** Locale of the reset times in the warnings; the system's when absent. */
  locale?: string;
}

// The list is read again this long after a reset time, so that the back
// end's clock has passed it too.
const AFTER_RESET_MS = 1000;
// The longest wait a timer takes.
const LONGEST_TIMER_MS = 2_147_483_647;

export function sessionsSlice(set: SetState, get: GetState, deps: SessionsDeps): SessionsSlice {
  const { backend, local } = deps;
  let refreshing = false;
  let resetTimer: ReturnType<typeof setTimeout> | null = null;

  // A limit ends at its reset time with no file changing, so nothing tells
  // the page: it reads the chats and the limits again then by itself.
  const refreshAtNextReset = () => {
    if (resetTimer !== null) clearTimeout(resetTimer);
    resetTimer = null;
    const now = Date.now();
    const at = nextResetAt(get().sessions, get().limits, now);
    if (at === null) return;
    resetTimer = setTimeout(() => {
      resetTimer = null;
      void get().refreshSessions();
    }, Math.min(at - now + AFTER_RESET_MS, LONGEST_TIMER_MS));
  };

  const alertContext = (): AlertContext => {
    const { settings, alerted } = get();
    return {
      onboarded: settings.onboarded,
      thresholdPct: settings.alerts.contextPct,
      alerted,
      now: Date.now(),
      locale: deps.locale,
    };
  };

  /** Shows each warning once and remembers its key across runs. */
  const raiseAlerts = (alerts: Alert[]) => {
    for (const alert of alerts) {
      const alerted = { ...get().alerted, [alert.key]: true };
      set({ alerted });
      local.set(localKeys.alerted, JSON.stringify(alerted));
      // A warning about another chat than the one on the Hand-off page stands
      // over that page's Continue bar: its button opens the chat it is about.
      const id = alert.sessionId;
      const shown = get().page === 'handoff' && get().current()?.sessionId === id;
      get().toast('warn', alert.text, id && !shown ? { label: texts.alerts.openChat, run: () => void get().reviewSession(id) } : undefined);
    }
  };

  return {
    sessions: [],
    limits: [],
    sourcesInfo: [],
    attention: { level: 'none' },
    autosaved: {},
    alerted: {},
    dismissed: {},

    refreshSessions: async () => {
      if (refreshing) return;
      refreshing = true;
      try {
        const listed = await backend.sessions();
        const sources = get().settings.watch.sources;
        const sessions = listed.filter((s) => s.source === 'pasted' || sources[s.source] !== false);
        set({ sessions });

        raiseAlerts(chatAlerts(sessions, alertContext()));

        // Without usage limits the list still stands: the limits read as none.
        const limits = (await quietly(backend.usageLimits(), 'fallback')) ?? [];
        set({ limits });
        raiseAlerts(limitAlerts(limits, alertContext()));
      } catch (e) {
        get().reportFailure(e, { raw: true, say: texts.alerts.readSessionsFailed });
      } finally {
        refreshing = false;
        refreshAtNextReset();
      }
    },

    refreshSources: async () => {
      set({ sourcesInfo: (await quietly(backend.sourcesInfo(), 'fallback')) ?? [] });
    },

    dismiss: (id) => {
      const dismissed = { ...get().dismissed, [id]: true };
      set({ dismissed });
      local.set(localKeys.dismissed, JSON.stringify(dismissed));
    },
  };
}
