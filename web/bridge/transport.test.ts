// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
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
