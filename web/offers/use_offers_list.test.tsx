// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { set_transport_for_test } from "../bridge/transport";
import { translate } from "../i18n/dictionary";
import { note, note_text } from "../shared/notes";
import { EMPTY_PAGE, offer_page_cache, type OfferListQuery } from "./offers_model";
import { SEARCH_PAUSE_MS, useOffersList } from "./use_offers_list";

let sent: OfferListQuery[] = [];
let total = 45;

beforeEach(() => {
  vi.useFakeTimers();
  offer_page_cache.clear();
  sent = [];
  total = 45;
  set_transport_for_test({
    kind: "http",
    invoke: async (command, args) => {
      if (command !== "list_offers") throw new Error(command);
      const query = (args as { query: OfferListQuery }).query;
      sent.push(query);
      return { ...EMPTY_PAGE, total, page: query.page, pageSize: query.pageSize };
    },
  });
});

afterEach(() => {
  vi.useRealTimers();
});

async function flush() {
  await act(async () => {
    await Promise.resolve();
    await Promise.resolve();
  });
}

describe("offers list loading", () => {
  it("sends a search once, 250 ms after the last key, and a cleared search at once", async () => {
    const { result } = renderHook(() => useOffersList());
    await flush();
    expect(sent).toHaveLength(1);
    act(() => result.current.set_search("k"));
    act(() => vi.advanceTimersByTime(100));
    act(() => result.current.set_search("ku"));
    act(() => vi.advanceTimersByTime(SEARCH_PAUSE_MS - 1));
    expect(sent).toHaveLength(1);
    act(() => vi.advanceTimersByTime(1));
    await flush();
    expect(sent.map((query) => query.search)).toEqual([null, "ku"]);
    // Back to the blank search: the first page is in the cache and fresh.
    act(() => result.current.set_search(""));
    await flush();
    expect(sent).toHaveLength(2);
    act(() => result.current.set_status("DRAFT"));
    await flush();
    expect(sent.at(-1)).toMatchObject({ status: "DRAFT", search: null });
  });

  it("shows a cached page at once and asks again only once it is older than 60 s", async () => {
    const first = renderHook(() => useOffersList());
    await flush();
    first.unmount();
    const second = renderHook(() => useOffersList());
    await flush();
    expect(sent).toHaveLength(1);
    expect(second.result.current.loaded).toBe(true);
    second.unmount();
    act(() => vi.advanceTimersByTime(60_000));
    const third = renderHook(() => useOffersList());
    expect(third.result.current.loading).toBe(false);
    await flush();
    expect(sent).toHaveLength(2);
  });

  it("moves a page beyond the last to the last page and loads it", async () => {
    const { result } = renderHook(() => useOffersList());
    await flush();
    act(() => result.current.set_page(5));
    await flush();
    await flush();
    expect(result.current.state.page).toBe(3);
    expect(sent.map((query) => query.page)).toEqual([1, 5, 3]);
    expect(offer_page_cache.keys()).toHaveLength(2);
  });

  it("keeps the banner's message as a value and words it in the language it is shown in", async () => {
    const { result } = renderHook(() => useOffersList());
    await flush();
    const cases: [() => void, string, string][] = [
      [
        () => result.current.set_failure_note(note("offer_push_refused", { platform: "Erli", title: "Kubek" })),
        "Platforma Erli odrzuciła zmianę oferty „Kubek”.",
        "Erli refused the change to the offer “Kubek”.",
      ],
      [
        () => result.current.set_failure(new Error("i18n:err_marketplace_unavailable")),
        "Nie udało się połączyć z marketplace.",
        "Could not connect to the marketplace.",
      ],
    ];
    for (const [set, polish, english] of cases) {
      act(set);
      const words = (language: "pl" | "en") => note_text(result.current.failure, (key, params) => translate(language, key, params));
      expect([words("pl").startsWith(polish), words("en").startsWith(english)]).toEqual([true, true]);
    }
    act(() => result.current.clear_failure());
    expect(result.current.failure).toBeNull();
  });
});
