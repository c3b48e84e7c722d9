// @vitest-environment jsdom
import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useList, type FilterSpecs, type ListOptions, type ListShape, type PageCache } from "./use_list";

interface Filters {
  status: string;
  tags: string[];
}
interface Query {
  page: number;
  size: number;
  status: string;
  tags: string[];
  search?: string;
}
interface Reply {
  rows: number[];
  page?: number;
  total?: number;
}

const FILTERS: FilterSpecs<Filters> = {
  status: { key: "testStatus", read: (text) => text ?? "open" },
  tags: { key: "testTags", read: (text) => (text ? (JSON.parse(text) as string[]) : []), write: (tags) => JSON.stringify(tags) },
};
const query_of = ({ filters, search, page, page_size }: ListShape<Filters>): Query => ({
  page,
  size: page_size,
  status: filters.status,
  tags: [...filters.tags].sort(),
  ...(search.trim() ? { search: search.trim() } : {}),
});

// A scripted page service: each request waits until the test answers it.
function service() {
  const requests: { query: Query; answer: (reply: Reply) => Promise<void>; fail: (error: unknown) => Promise<void> }[] = [];
  const load = vi.fn(
    (query: Query) =>
      new Promise<Reply>((resolve, reject) => {
        const settle = async (done: () => void) => {
          done();
          await act(async () => {});
        };
        requests.push({ query, answer: (reply) => settle(() => resolve(reply)), fail: (error) => settle(() => reject(error)) });
      }),
  );
  return { load, requests };
}

function list(load: (query: Query) => Promise<Reply>, extra: Partial<ListOptions<Filters, Query, Reply>> = {}, versions: unknown[] = []) {
  return renderHook(
    ({ versions }) =>
      useList<Filters, Query, Reply>({
        name: "test_page",
        filters: FILTERS,
        query: query_of,
        load,
        search_pause_ms: 250,
        versions,
        ...extra,
      }),
    {
      initialProps: { versions },
    },
  );
}

beforeEach(() => window.localStorage.clear());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("useList", () => {
  it.each([
    { name: "the later reply first, then the earlier", order: [1, 0], shown: [2] },
    { name: "the earlier reply first, then the later", order: [0, 1], shown: [2] },
  ])("shows only the latest request's reply: $name", async ({ order, shown }) => {
    const { load, requests } = service();
    const { result } = list(load);
    act(() => result.current.set_filter("status", "closed"));
    const replies = [
      { rows: [1], page: 1 },
      { rows: [2], page: 1 },
    ];
    for (const index of order) await requests[index].answer(replies[index]);
    expect(result.current.reply?.rows).toEqual(shown);
    expect(result.current.loading).toBe(false);
  });

  it.each([
    { asked: 9, served: 3, page: 3, requests: 2 },
    { asked: 2, served: undefined, page: 2, requests: 2 },
  ])(
    "adopts the served page $served when page $asked was asked, without asking again",
    async ({ asked, served, page, requests: count }) => {
      const { load, requests } = service();
      const { result } = list(load);
      await requests[0].answer({ rows: [], page: 1 });
      act(() => result.current.set_page(asked));
      await requests[1].answer({ rows: [41], page: served });
      expect(result.current.page).toBe(page);
      expect(result.current.reply?.rows).toEqual([41]);
      expect(requests).toHaveLength(count);
    },
  );

  it("moves to the page a refused reply names and shows that page's reply", async () => {
    const { load, requests } = service();
    const settle = (reply: Reply, query: Query) => {
      const last = Math.max(1, Math.ceil((reply.total ?? 0) / query.size));
      return query.page > last ? { page: last, show: false } : { page: query.page, show: true };
    };
    const { result } = list(load, { settle });
    await requests[0].answer({ rows: [1], total: 45 });
    act(() => result.current.set_page(5));
    await requests[1].answer({ rows: [], total: 45 });
    expect(requests.map((request) => request.query.page)).toEqual([1, 5, 3]);
    expect(result.current.reply?.rows).toEqual([1]);
    await requests[2].answer({ rows: [3], total: 45 });
    expect(result.current.reply?.rows).toEqual([3]);
  });

  it("starts from the stored filters, writes each choice back and goes back to page 1", async () => {
    window.localStorage.setItem("testStatus", "closed");
    window.localStorage.setItem("testTags", '["b","a"]');
    const { load, requests } = service();
    const { result } = list(load);
    expect(requests[0].query).toEqual({ page: 1, size: 20, status: "closed", tags: ["a", "b"] });
    act(() => result.current.set_page(4));
    act(() => result.current.set_filter("tags", ["c"]));
    act(() => result.current.set_filter("status", "all"));
    expect(window.localStorage.getItem("testTags")).toBe('["c"]');
    expect(window.localStorage.getItem("testStatus")).toBe("all");
    expect(requests.at(-1)!.query).toEqual({ page: 1, size: 20, status: "all", tags: ["c"] });
    // The same set in another order is the same query.
    const asked = requests.length;
    act(() => result.current.set_filter("tags", ["c"]));
    expect(requests).toHaveLength(asked);
  });

  it.each([
    {
      pause: 250,
      blank_at_once: false,
      typed: ["N", "No", "Nowak "],
      waits: [100, 100, 249],
      searched_after_wait: [],
      searched_after: ["Nowak"],
    },
    { pause: 0, blank_at_once: false, typed: ["N", "No"], waits: [0, 0], searched_after_wait: ["N", "No"], searched_after: ["N", "No"] },
    { pause: 250, blank_at_once: true, typed: ["ku", ""], waits: [250, 0], searched_after_wait: ["ku"], searched_after: ["ku"] },
  ])(
    "searches after a pause of $pause ms (blank at once: $blank_at_once)",
    async ({ pause, blank_at_once, typed, waits, searched_after_wait, searched_after }) => {
      vi.useFakeTimers();
      const { load, requests } = service();
      const { result } = list(load, { search_pause_ms: pause, blank_search_at_once: blank_at_once });
      await requests[0].answer({ rows: [], page: 1 });
      act(() => result.current.set_page(3));
      await requests[1].answer({ rows: [], page: 3 });
      const searched = () =>
        requests
          .slice(2)
          .filter((request) => request.query.search !== undefined)
          .map((request) => request.query.search);
      typed.forEach((text, index) => {
        act(() => result.current.type_search(text));
        expect(result.current.search_input).toBe(text);
        expect(result.current.page).toBe(1);
        act(() => vi.advanceTimersByTime(waits[index]));
      });
      expect(searched()).toEqual(searched_after_wait);
      act(() => vi.advanceTimersByTime(1));
      expect(searched()).toEqual(searched_after);
      expect(requests.at(-1)!.query.search).toBe(typed.at(-1)!.trim() || undefined);
    },
  );

  it("keeps the rows after a failure, shows the failure until the next reply, and asks again when a version changes", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const { load, requests } = service();
    const { result, rerender } = list(load, {}, [0]);
    await requests[0].answer({ rows: [7], page: 1 });
    act(() => result.current.set_page(2));
    await requests[1].fail("i18n:err_backend_database");
    expect(result.current.reply?.rows).toEqual([7]);
    expect(result.current.failure).toBe("i18n:err_backend_database");
    expect(logged).toHaveBeenCalledWith("test_page", "i18n:err_backend_database");
    rerender({ versions: [1] });
    expect(requests).toHaveLength(3);
    expect(requests[2].query).toEqual(requests[1].query);
    await requests[2].answer({ rows: [8], page: 2 });
    expect(result.current.failure).toBeNull();
  });

  it.each([
    { age: 0, asks: false },
    { age: 60_000, asks: true },
  ])("shows a cached page at once; asks again only when it is older than the fresh time (age $age ms)", async ({ age, asks }) => {
    const stored = new Map<string, { page: Reply; stored_at: number }>();
    const pages: PageCache<Reply> = {
      get: (key) => stored.get(key),
      store: (key, page, at) => void stored.set(key, { page, stored_at: at }),
    };
    let clock = 1_000;
    const cache = { pages, fresh_ms: 60_000, now: () => clock };
    const first = service();
    const opened = list(first.load, { cache });
    await first.requests[0].answer({ rows: [5], page: 1 });
    opened.unmount();
    clock += age;
    const second = service();
    const { result } = list(second.load, { cache });
    expect(result.current.reply?.rows).toEqual([5]);
    expect(result.current.loading).toBe(false);
    expect(second.requests).toHaveLength(asks ? 1 : 0);
    // A reload passes the cache by and resolves once its reply is shown.
    let reloaded = false;
    act(() => void result.current.reload().then(() => (reloaded = true)));
    expect(second.requests).toHaveLength(asks ? 2 : 1);
    await second.requests.at(-1)!.answer({ rows: [6], page: 1 });
    expect(reloaded).toBe(true);
    expect(result.current.reply?.rows).toEqual([6]);
  });
});
