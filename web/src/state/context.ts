// Pages and the frame reach the store, and through it the back end, only by
// this context: the program gives its own store, a test gives one made with a
// fake back end.

import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import { useStore } from 'zustand';
import { appStore } from './appStore';
import type { AppState } from './appState';
import type { AppStore, Outside } from './store';

export const StoreContext = createContext<AppStore>(appStore);

/** The store of the page being drawn. */
export function useAppStoreApi(): AppStore {
  return useContext(StoreContext);
}

/** A value chosen from the store's state; the component draws again when it changes. */
export function useAppState<T>(selector: (s: AppState) => T): T {
  return useStore(useAppStoreApi(), selector);
}

/** The back end, the events, the dialogs and the browser of the page being drawn. */
export function useOutside(): Outside {
  return useAppStoreApi().outside;
}
