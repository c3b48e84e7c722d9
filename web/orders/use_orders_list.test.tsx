// @vitest-environment jsdom
import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { OrdersPageReply, OrdersQuery } from "./orders_model";
import { useOrdersList } from "./use_orders_list";

const t = (key: string) => key;

// A scripted page service: each request waits until the test answers it.
function service() {
  const requests: { query: OrdersQuery; answer: (reply: OrdersPageReply) => Promise<void> }[] = [];
  const load = vi.fn(
    (query: OrdersQuery) =>
      new Promise<OrdersPageReply>((resolve) => {
        requests.push({
          query,
          answer: async (reply) => {
            resolve(reply);
            await act(async () => {});
          },
        });
      }),
  );
  return { load, requests };
}

beforeEach(() => window.localStorage.clear());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("useOrdersList", () => {
  it("starts from the stored filters and writes each choice back", async () => {
    window.localStorage.setItem("orderStatusFilter", "bogus");
    window.localStorage.setItem("orderChannelFilter", "allegro::shop1");
    window.localStorage.setItem("orderCourierFilter", "dpd");
    const { load, requests } = service();
    const { result } = renderHook(() => useOrdersList({ load, data_version: 0, t }));
    expect(requests[0].query).toEqual({ page: 1, pageSize: 20, status: "do_wyslania", channels: ["allegro::shop1"], carriers: ["DPD"] });
    act(() => result.current.set_status("all"));
    act(() => result.current.set_channels(["erli::b", "allegro::a"]));
    act(() => result.current.set_courier("all"));
    act(() => result.current.toggle_icon_col("shipment"));
    expect(window.localStorage.getItem("orderStatusFilter")).toBe("all");
    expect(window.localStorage.getItem("orderChannelFilter")).toBe('["erli::b","allegro::a"]');
    expect(window.localStorage.getItem("orderCourierFilter")).toBe("all");
    expect(JSON.parse(window.localStorage.getItem("orderIconCols")!)).toEqual({ paid: true, shipment: false, invoice: true });
    expect(requests.at(-1)!.query).toEqual({ page: 1, pageSize: 20, channels: ["allegro::a", "erli::b"] });
  });

  it("asks again only when the channel set really changes", () => {
    const { load } = service();
    const { result } = renderHook(() => useOrdersList({ load, data_version: 0, t }));
    act(() => result.current.set_channels(["b", "a"]));
    const calls = load.mock.calls.length;
    act(() => result.current.set_channels(["a", "b"]));
    expect(load.mock.calls.length).toBe(calls);
  });

  it("adopts the page the service served without asking again", async () => {
    const { load, requests } = service();
    const { result } = renderHook(() => useOrdersList({ load, data_version: 0, t }));
    await requests[0].answer({ orders: [], total: 50, page: 1 });
    act(() => result.current.set_page(9));
    expect(requests[1].query.page).toBe(9);
    await requests[1].answer({ orders: [{ id: 41 }], total: 50, page: 3 });
    expect(result.current.page).toBe(3);
    expect(result.current.rows).toEqual([{ id: 41 }]);
    expect(requests).toHaveLength(2);
  });

  it("drops an earlier reply that arrives after a later one; a failure keeps the rows", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const { load, requests } = service();
    const { result } = renderHook(() => useOrdersList({ load, data_version: 0, t }));
    act(() => result.current.set_status("wyslane"));
    await requests[1].answer({ orders: [{ id: 2 }], total: 1, page: 1, statusCounts: { wyslane: 1 } });
    await requests[0].answer({ orders: [{ id: 1 }], total: 1, page: 1 });
    expect(result.current.rows).toEqual([{ id: 2 }]);
    expect(result.current.status_counts).toEqual({ wyslane: 1 });
    load.mockImplementationOnce(() => Promise.reject("i18n:err_backend_database"));
    act(() => result.current.set_page(2));
    await act(async () => {});
    expect(result.current.rows).toEqual([{ id: 2 }]);
    expect(logged).toHaveBeenCalledWith("get_orders_page", "i18n:err_backend_database");
  });

  it("returns to page 1 at the first keystroke and searches once, 250 ms after the last", async () => {
    vi.useFakeTimers();
    const { load, requests } = service();
    const { result } = renderHook(() => useOrdersList({ load, data_version: 0, t }));
    await requests[0].answer({ orders: [], total: 100, page: 1 });
    act(() => result.current.set_page(4));
    await requests[1].answer({ orders: [], total: 100, page: 4 });
    act(() => result.current.type_search("N"));
    expect(result.current.page).toBe(1);
    act(() => vi.advanceTimersByTime(100));
    act(() => result.current.type_search("No"));
    act(() => vi.advanceTimersByTime(100));
    act(() => result.current.type_search("Nowak "));
    act(() => vi.advanceTimersByTime(249));
    expect(requests.filter((request) => request.query.search !== undefined)).toHaveLength(0);
    act(() => vi.advanceTimersByTime(1));
    const searched = requests.filter((request) => request.query.search !== undefined);
    expect(searched.map((request) => request.query)).toEqual([{ page: 1, pageSize: 20, status: "do_wyslania", search: "Nowak" }]);
  });

  it("asks again when the data version rises; a new page size returns to page 1", async () => {
    const { load, requests } = service();
    const { result, rerender } = renderHook(({ version }) => useOrdersList({ load, data_version: version, t }), {
      initialProps: { version: 0 },
    });
    await requests[0].answer({ orders: [], total: 100, page: 1 });
    rerender({ version: 1 });
    expect(requests).toHaveLength(2);
    expect(requests[1].query).toEqual(requests[0].query);
    act(() => result.current.set_page(3));
    act(() => result.current.set_page_size(50));
    expect(requests.at(-1)!.query).toMatchObject({ page: 1, pageSize: 50 });
  });
});
