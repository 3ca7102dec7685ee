// The program's one store, made with the real back end, events, dialogs and
// browser. This is the only module that reaches the back end's module; pages
// are given this store through the store context.

import {
  backend,
  insideShell,
  onBackendEvent,
  openExternal,
  pickAppFile,
  pickChatFile,
  pickProjectFolder,
  shotUrl,
  withoutBackend,
} from '../api/backend';
import { localStore } from './localStore';
import { createAppStore, type AppStore } from './store';

export const appStore: AppStore = createAppStore({
  backend,
  listen: onBackendEvent,
  local: localStore,
  openUrl: openExternal,
  pickChatFile,
  pickProjectFolder,
  pickAppFile,
  shotUrl,
  insideShell,
  withoutBackend,
});
