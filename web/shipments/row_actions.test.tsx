// @vitest-environment jsdom
import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { translate } from "../i18n/dictionary";
import { note_text } from "../shared/notes";

const calls: { command: string; args: unknown }[] = [];
let release: () => void = () => {};
vi.mock("./api", () => ({
  open_url: async (url: string) => void calls.push({ command: "open_url", args: url }),
  open_file: async (path: string) => void calls.push({ command: "open_file", args: path }),
  get_label: async (request: unknown) => (calls.push({ command: "get_label", args: request }), "/labels/fetched.pdf"),
  print_label: (path: string) => {
    calls.push({ command: "print_label", args: path });
    return new Promise<void>((resolve) => (release = resolve));
  },
}));

const { useRowActions } = await import("./row_actions");
// The words a message shows in Polish.
const shown = (message: { note: Parameters<typeof note_text>[0] } | null) =>
  message ? note_text(message.note, (key, params) => translate("pl", key, params)) : null;

afterEach(() => {
  cleanup();
  calls.length = 0;
});

describe("row actions", () => {
  it("a second print of a row while the first runs prints nothing; the row is busy until it ends", async () => {
    const { result } = renderHook(() => useRowActions());
    const row = { key: "r1", order: { id: 1 }, shipment: { labelPath: "/labels/a.pdf" } };
    act(() => {
      result.current.handlers.print(row);
      result.current.handlers.print(row);
    });
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    expect(result.current.busy.has("r1")).toBe(true);
    await act(async () => release());
    expect(result.current.busy.has("r1")).toBe(false);
    expect(calls).toEqual([{ command: "print_label", args: "/labels/a.pdf" }]);
  });

  it.each([
    [
      { provider: "allegro_wza", id: "0123456789" },
      [
        { command: "get_label", args: { login: "sklep", shipmentIds: ["0123456789"], pageSize: "A6", fileName: "X1_01234567" } },
        { command: "open_file", args: "/labels/fetched.pdf" },
      ],
      null,
    ],
    [{ provider: "erli" }, [], "Operacja nie powiodła się: Dla tej przesyłki nie ma jeszcze etykiety do otwarcia."],
  ])("the label of %j", async (shipment, expected, message) => {
    const { result } = renderHook(() => useRowActions());
    await act(async () =>
      result.current.handlers.open_label({ key: "r2", order: { id: 2, accountName: "sklep", externalOrderId: "X1" }, shipment }),
    );
    expect(calls).toEqual(expected);
    expect(shown(result.current.message)).toBe(message);
  });

  it("tracking without a link says so and opens nothing", () => {
    const { result } = renderHook(() => useRowActions());
    act(() => result.current.handlers.track({ key: "r3", order: { id: 3 }, shipment: {} }, null));
    expect(calls).toEqual([]);
    expect(result.current.message?.tone).toBe("error");
    expect(shown(result.current.message)).toBe("Brak linku śledzenia dla tego przewoźnika");
  });
});
