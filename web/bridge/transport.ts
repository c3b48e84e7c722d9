// How a command reaches the application. Two transports, one contract: a
// call resolves with the reply's JSON value, or rejects with the failure
// value unchanged (the application's failures are texts such as
// "i18n:err_server_unavailable").
//   - window: the shell's script message handler with reply; the channel key
//     comes from the shell's user script (window.__KARTONIX__);
//   - test host: POST /ipc/{command} on the loopback test host
//     (`kartonix serve`), the key in the header X-Kartonix-Key; the page
//     learns the key from the address fragment "#key=..." once and keeps it
//     for the session. Messages of channel arguments (Channel) are fetched
//     from POST /ipc-channel/{id} (long-polled) while the call runs, and once
//     more, without waiting, when it has settled; the call returns once all
//     of them are delivered. The header X-Kartonix-Page
//     tells this page's channels from those of other pages.
import { Channel, deliver_to_channel } from "./channel";

export type CommandArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

export interface Transport {
  readonly kind: "window" | "http";
  invoke(command: string, args: CommandArgs): Promise<unknown>;
}

interface ShellBridgeGlobals {
  __KARTONIX__?: { key: string; handler: string };
  webkit?: { messageHandlers?: Record<string, { postMessage(message: unknown): Promise<unknown> }> };
}

type Envelope = { ok: true; value: unknown } | { ok: false; error: unknown };

function as_bytes(args: CommandArgs): Uint8Array | null {
  if (args instanceof Uint8Array) return args;
  if (args instanceof ArrayBuffer) return new Uint8Array(args);
  return null;
}

export function window_transport(globals: ShellBridgeGlobals): Transport | null {
  const bridge = globals.__KARTONIX__;
  const handler = bridge && globals.webkit?.messageHandlers?.[bridge.handler];
  if (!bridge || !handler) return null;
  return {
    kind: "window",
    async invoke(command, args) {
      const bytes = as_bytes(args);
      const message = bytes ? { key: bridge.key, cmd: command, bytes: Array.from(bytes) } : { key: bridge.key, cmd: command, args };
      const reply = await handler.postMessage(JSON.stringify(message));
      const envelope = JSON.parse(String(reply)) as Envelope;
      if (envelope.ok) return envelope.value;
      throw envelope.error;
    },
  };
}

const KEY_STORAGE = "kartonixKey";

// Reads "#key=..." from the address (and removes it), else the stored key.
export function test_host_key(location: Location, storage: Storage, history: History): string {
  const match = /(?:^#|&)key=([^&]*)/.exec(location.hash);
  if (match) {
    const key = decodeURIComponent(match[1]);
    storage.setItem(KEY_STORAGE, key);
    history.replaceState(null, "", location.pathname + location.search);
    return key;
  }
  return storage.getItem(KEY_STORAGE) ?? "";
}

function page_id(): string {
  const random = globalThis.crypto?.randomUUID?.();
  return random ?? `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

function channels_in(args: CommandArgs): Channel[] {
  if (as_bytes(args) || args === null || typeof args !== "object") return [];
  return Object.values(args).filter((value): value is Channel => value instanceof Channel);
}

export function http_transport(key: string, fetcher: typeof fetch = fetch, page: string = page_id()): Transport {
  const headers = { "X-Kartonix-Key": key, "X-Kartonix-Page": page };

  // One look at a channel's waiting messages; false when the host refused.
  async function poll(channel: Channel, wait: boolean): Promise<boolean> {
    const response = await fetcher(`/ipc-channel/${channel.id}${wait ? "" : "?wait=0"}`, { method: "POST", headers });
    if (response.status !== 200) return false;
    const messages = (await response.json()) as unknown[];
    for (const message of messages) deliver_to_channel(channel.id, message);
    return true;
  }

  async function follow(channel: Channel, settled: () => boolean): Promise<void> {
    try {
      while (channel.registered && !settled()) {
        if (!(await poll(channel, true))) return;
      }
    } catch {
      // The last look after the call settles still delivers what is left.
    }
  }

  return {
    kind: "http",
    async invoke(command, args) {
      const bytes = as_bytes(args);
      const channels = channels_in(args);
      let settled = false;
      const following = channels.map((channel) => follow(channel, () => settled));
      try {
        const response = await fetcher(`/ipc/${encodeURIComponent(command)}`, {
          method: "POST",
          headers: { ...headers, "Content-Type": bytes ? "application/octet-stream" : "application/json" },
          body: bytes ? (bytes as BodyInit) : JSON.stringify(args ?? {}),
        });
        const text = await response.text();
        if (response.status === 200) return text === "" ? null : JSON.parse(text);
        if (response.status === 400) throw JSON.parse(text);
        throw `HTTP ${response.status}`;
      } finally {
        settled = true;
        // The host queued every message before it replied: a last look takes
        // what is left and ends the waiting polls, whose messages are
        // delivered before the call returns.
        await Promise.all([
          ...channels.map((channel) => (channel.registered ? poll(channel, false).catch(() => false) : true)),
          ...following,
        ]);
      }
    },
  };
}

let current: Transport | null = null;

// The transport of this page: the window's when the shell injected its
// bridge, otherwise the test host's.
export function transport(): Transport {
  if (!current) {
    current =
      window_transport(window as unknown as ShellBridgeGlobals) ??
      http_transport(test_host_key(window.location, window.sessionStorage, window.history));
  }
  return current;
}

// For tests: replace the transport.
export function set_transport_for_test(replacement: Transport | null): void {
  current = replacement;
}
