// The webview's local storage, for the few values kept beside the settings.
// Reads return null when storage is unavailable; failed writes are ignored.

export interface LocalStore {
  get(key: string): string | null;
  set(key: string, value: string): void;
}

export const localStore: LocalStore = {
  get(key) {
    try {
      return window.localStorage.getItem(key);
    } catch {
      return null;
    }
  },
  set(key, value) {
    try {
      window.localStorage.setItem(key, value);
    } catch {
      // Storage full or unavailable: the value lives for this run only.
    }
  },
};

/** An in-memory store with the same behaviour, for tests and tools. */
export function memoryLocalStore(initial: Record<string, string> = {}): LocalStore & { data: Map<string, string> } {
  const data = new Map(Object.entries(initial));
  return {
    data,
    get: (key) => data.get(key) ?? null,
    set: (key, value) => void data.set(key, value),
  };
}
