// Tolerant reading of stored JSON: a missing, broken or unexpected text gives
// the caller's fallback instead of an exception.

export type JsonObject = Record<string, unknown>;

/** A JSON object: neither null nor a list. */
export function isObject(v: unknown): v is JsonObject {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** The parsed text when `accept` takes it, else the fallback. */
export function parseJson<T>(text: string | null | undefined, accept: (v: unknown) => boolean, fallback: T): T {
  if (!text) return fallback;
  try {
    const v: unknown = JSON.parse(text);
    return accept(v) ? (v as T) : fallback;
  } catch {
    return fallback;
  }
}
