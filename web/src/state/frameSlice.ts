// The frame's slice of the store: the page shown, the dialogs, the busy line
// and the toasts.

import { failureMessage } from '../lib/failure';
import { newId } from '../lib/pack';
import type { FrameSlice, GetState, SetState, Toast } from './appState';

export const TOAST_MS = 4200;
export const ERR_TOAST_MS = 7000;

export function frameSlice(set: SetState, get: GetState): FrameSlice {
  return {
    page: 'home',
    busy: null,
    continueOpen: false,
    continueTarget: null,
    pasteOpen: false,
    paletteOpen: false,
    importChoices: null,
    toasts: [],

    go: (page) => set({ page, continueOpen: false, paletteOpen: false }),

    toast: (kind, text, action) => {
      const toast: Toast = { id: newId('t'), kind, text, ...(action ? { action } : {}) };
      set((s) => ({ toasts: [...s.toasts.slice(-3), toast] }));
      setTimeout(
        () => set((s) => ({ toasts: s.toasts.filter((t) => t.id !== toast.id) })),
        kind === 'err' ? ERR_TOAST_MS : TOAST_MS,
      );
    },

    dropToast: (id) => set((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) })),

    reportFailure: (reason, wording) => get().toast('err', failureMessage(reason, wording)),
  };
}
