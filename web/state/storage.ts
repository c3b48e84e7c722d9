// The one way to the browser's local and session storage. Every stored
// choice of the interface goes through here; each key and the text stored
// under it belong to the module that owns the choice (the language `lang`,
// the orders filters, the sync progress snapshots, ...).
//
// Storage can be missing (no window in unit tests), refused (a locked-down
// profile throws on access) or full (a write throws). None of that is worth
// a failure of what the user is doing, so:
//   (a) a read that cannot be made reads as null (no value stored);
//   (b) a write or removal that cannot be made is dropped and answers false,
//       and the value still applies for the life of the page;
//   (c) a JSON read of text that does not parse reads as null.

export type StorageArea = Pick<Storage, "getItem" | "setItem" | "removeItem">;

// The local storage, or null where it cannot be reached.
export function local_area(): StorageArea | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

// The session storage (this window only), or null where it cannot be reached.
export function session_area(): StorageArea | null {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

export function read_key(key: string, area: StorageArea | null = local_area()): string | null {
  if (!area) return null;
  try {
    return area.getItem(key);
  } catch {
    return null;
  }
}

export function write_key(key: string, value: string, area: StorageArea | null = local_area()): boolean {
  if (!area) return false;
  try {
    area.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function remove_key(key: string, area: StorageArea | null = local_area()): boolean {
  if (!area) return false;
  try {
    area.removeItem(key);
    return true;
  } catch {
    return false;
  }
}

// The parsed value under a key; null when absent, unreadable or not JSON.
export function read_json(key: string, area: StorageArea | null = local_area()): unknown {
  const text = read_key(key, area);
  if (text === null) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

export function write_json(key: string, value: unknown, area: StorageArea | null = local_area()): boolean {
  return write_key(key, JSON.stringify(value), area);
}
