// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { Channel } from "./channel";
import { http_transport, test_host_key, window_transport } from "./transport";

function fake_fetch(status: number, body: string, seen: { url?: string; init?: RequestInit }) {
  return (async (url: string, init: RequestInit) => {
    seen.url = url;
    seen.init = init;
    return new Response(body, { status });
  }) as unknown as typeof fetch;
}

describe("http transport", () => {
  it("posts the arguments with the key and reads the reply by status", async () => {
    const seen: { url?: string; init?: RequestInit } = {};
    await expect(http_transport("K", fake_fetch(200, '{"a":1}', seen)).invoke("plugin:app|version", { x: 1 })).resolves.toEqual({ a: 1 });
    expect(seen.url).toBe("/ipc/plugin%3Aapp%7Cversion");
    expect((seen.init?.headers as Record<string, string>)["X-Kartonix-Key"]).toBe("K");
    expect(seen.init?.body).toBe('{"x":1}');
    await expect(http_transport("K", fake_fetch(400, '"i18n:err_server_unavailable"', seen)).invoke("c", {})).rejects.toBe(
      "i18n:err_server_unavailable",
    );
    await expect(http_transport("K", fake_fetch(403, "forbidden", seen)).invoke("c", {})).rejects.toBe("HTTP 403");
  });

  it("fetches a channel argument's messages while the call runs and once more when it has settled", async () => {
    const requests: string[] = [];
    // The host queues the channel's messages before it replies; the first
    // long poll finds two, the last look after the reply the rest.
    let reply_sent = false;
    let first_poll_answered = false;
    const fetcher = (async (url: string, init: RequestInit) => {
      const headers = init.headers as Record<string, string>;
      requests.push(`${url} ${headers["X-Kartonix-Page"]}`);
      if (url.startsWith("/ipc/")) {
        expect(init.body).toMatch(/^\{"onEvent":"__CHANNEL__:\d+","rid":3\}$/);
        await new Promise((resolve) => setTimeout(resolve, 20));
        reply_sent = true;
        return new Response('"i18n:err_update_signature_invalid"', { status: 400 });
      }
      // A long poll: it answers after a while, with what arrived meanwhile.
      await new Promise((resolve) => setTimeout(resolve, 5));
      if (!reply_sent && !first_poll_answered) {
        first_poll_answered = true;
        return new Response('[{"index":1,"message":"b"},{"index":0,"message":"a"}]', { status: 200 });
      }
      if (!reply_sent) return new Response("[]", { status: 200 });
      return new Response('[{"index":2,"message":"c"},{"index":2,"end":true}]', { status: 200 });
    }) as unknown as typeof fetch;
    const seen: string[] = [];
    const channel = new Channel<string>((message) => seen.push(message));
    await expect(
      http_transport("K", fetcher, "page-1").invoke("plugin:updater|download_and_install", { onEvent: channel, rid: 3 }),
    ).rejects.toBe("i18n:err_update_signature_invalid");
    expect(seen).toEqual(["a", "b", "c"]);
    expect(channel.registered).toBe(false);
    expect(requests).toContain(`/ipc-channel/${channel.id}?wait=0 page-1`);
    expect(requests.every((request) => request.endsWith(" page-1"))).toBe(true);
  });

  it("takes the key from the address fragment once and keeps it for the session", () => {
    const storage = window.sessionStorage;
    storage.clear();
    window.history.replaceState(null, "", "/index.html#key=a%3Db");
    expect(test_host_key(window.location, storage, window.history)).toBe("a=b");
    expect(window.location.hash).toBe("");
    expect(test_host_key(window.location, storage, window.history)).toBe("a=b");
  });
});

describe("window transport", () => {
  it("posts the message with the injected key and unwraps the reply envelope", async () => {
    const posted: unknown[] = [];
    const replies = ['{"ok":true,"value":[1]}', '{"ok":false,"error":"i18n:err_desktop_operation"}'];
    const transport = window_transport({
      __KARTONIX__: { key: "K", handler: "kartonix" },
      webkit: { messageHandlers: { kartonix: { postMessage: async (message) => (posted.push(message), replies.shift()) } } },
    });
    expect(transport?.kind).toBe("window");
    await expect(transport!.invoke("a", { b: 1 })).resolves.toEqual([1]);
    await expect(transport!.invoke("c", new Uint8Array([1, 2]))).rejects.toBe("i18n:err_desktop_operation");
    expect(posted).toEqual(['{"key":"K","cmd":"a","args":{"b":1}}', '{"key":"K","cmd":"c","bytes":[1,2]}']);
    expect(window_transport({})).toBeNull();
  });
});
