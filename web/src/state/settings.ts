// The settings document: every choice the user makes, owned by the page and
// written whole to the named store "settings" after each change. The back end
// only reads single values from it.

import type { DockState } from '../api/types';
import { isObject, parseJson, type JsonObject } from '../lib/json';
import { defaultBaseUrls, defaultModels, NO_PROVIDER } from '../lib/providers';

export interface CustomSource {
  id: string;
  name: string;
  path: string;
}

export interface CustomTarget {
  id: string;
  name: string;
  kind: 'chat' | 'app' | 'cli';
  value: string;
}

export interface Settings {
  onboarded: boolean;
  detail: 'simple' | 'advanced';
  edgeTab: boolean;
  dock: { side: 'left' | 'right'; width: number };
  watch: { window: boolean; clipboard: boolean; exclude: string[]; sources: Record<string, boolean> };
  ai: { provider: string; models: Record<string, string>; baseUrls: Record<string, string>; auto: boolean };
  handoff: {
    dir: string;
    includeShots: boolean;
    autoPaste: boolean;
    pasteDelay: number;
    length: 'lean' | 'complete';
    autoSave: boolean;
  };
  alerts: { contextPct: number; popOnLimit: boolean; resetReminder: boolean };
  favorite: string | null;
  projects: string[];
  customSources: CustomSource[];
  customTargets: CustomTarget[];
}

export const DEFAULT_WIDTH = 440;

export function makeDefaultSettings(): Settings {
  return {
    onboarded: false,
    detail: 'simple',
    edgeTab: true,
    dock: { side: 'right', width: DEFAULT_WIDTH },
    watch: { window: true, clipboard: true, exclude: [], sources: { 'claude-code': true, codex: true, antigravity: true } },
    ai: { provider: NO_PROVIDER, models: { ...defaultModels }, baseUrls: { ...defaultBaseUrls }, auto: false },
    handoff: { dir: '.zelto', includeShots: true, autoPaste: false, pasteDelay: 2500, length: 'lean', autoSave: true },
    alerts: { contextPct: 80, popOnLimit: true, resetReminder: true },
    favorite: null,
    projects: [],
    customSources: [],
    customTargets: [],
  };
}

export const defaultSettings: Readonly<Settings> = makeDefaultSettings();

/** "array", "object", "null" or the typeof name. */
function kindOf(v: unknown): string {
  if (v === null) return 'null';
  if (Array.isArray(v)) return 'array';
  return typeof v;
}

/**
 * Whether a stored value may take the place of a default. A value of another
 * kind (a text where a list belongs, say) would break the pages that read it,
 * so the default stays. `favorite` is a text or null.
 */
function fits(key: string, stored: unknown, fallback: unknown): boolean {
  if (stored === undefined) return false;
  if (key === 'favorite') return stored === null || typeof stored === 'string';
  return kindOf(stored) === kindOf(fallback);
}

/** The default object with each fitting stored key laid over it. */
function layOver<T extends object>(fallback: T, stored: unknown): T {
  const out = { ...fallback } as JsonObject;
  if (!isObject(stored)) return out as T;
  for (const [k, v] of Object.entries(stored)) {
    if (!(k in out) || fits(k, v, out[k])) out[k] = v;
  }
  return out as T;
}

export interface LoadedSettings {
  settings: Settings;
  /** The loaded dock differs from the stored one: save the document at once. */
  dockChanged: boolean;
}

/** Lays the stored document over the defaults; the back end's dock state wins. */
export function loadSettings(storedText: string | null | undefined, dockState: DockState | null): LoadedSettings {
  const stored = parseJson<JsonObject>(storedText, isObject, {});
  const defaults = makeDefaultSettings();
  const settings = layOver(defaults, stored);

  const storedDock = isObject(stored.dock) ? stored.dock : {};
  const side: 'left' | 'right' = dockState ? dockState.side : storedDock.side === 'left' ? 'left' : 'right';
  const width = dockState
    ? dockState.width
    : typeof storedDock.width === 'number'
      ? storedDock.width
      : DEFAULT_WIDTH;
  settings.dock = { side, width };

  const watch = layOver(defaults.watch, stored.watch);
  watch.sources = layOver(defaults.watch.sources, isObject(stored.watch) ? stored.watch.sources : undefined);
  settings.watch = watch;

  const storedAi = isObject(stored.ai) ? stored.ai : {};
  const ai = layOver(defaults.ai, storedAi);
  ai.models = layOver(defaults.ai.models, storedAi.models);
  ai.baseUrls = layOver(defaults.ai.baseUrls, storedAi.baseUrls);
  settings.ai = ai;

  settings.handoff = layOver(defaults.handoff, stored.handoff);
  settings.alerts = layOver(defaults.alerts, stored.alerts);

  const dockChanged = storedDock.side !== side || storedDock.width !== width;
  return { settings, dockChanged };
}

/** The document after a change: each given top-level key replaces the old one whole. */
export function applySettingsChange(current: Settings, partial: Partial<Settings>): Settings {
  const next = { ...current };
  for (const [k, v] of Object.entries(partial)) {
    if (v !== undefined) (next as JsonObject)[k] = v;
  }
  return next;
}
