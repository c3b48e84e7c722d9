// One paged list of a view (orders, shipments, offers, returns): its
// filters, each kept in storage under its own key or for the life of the
// view; the search with its pause; page and page size; the last reply, the
// loading flag and the load failure. A page is asked for whenever the query
// changes, and again whenever one of `versions` changes or `reload` is
// called.
//
// Invariants:
//   1. Only the reply of the latest request is applied; a slower earlier
//      one is dropped, so quick clicks never show an older page last.
//   2. When the service serves another page than the one asked for (it
//      clamps past the last page), the list adopts the served page without
//      asking again. A reply that `settle` does not show (a page past the
//      last that the service did not clamp) moves the list to the page it
//      names, which is then asked for.
//   3. A failed request keeps what was shown; the failure is kept (and
//      logged under the list's name) until the next reply.
//   4. With a cache, the entry of a query is shown at once, without the
//      loading flag; a fresh entry asks nothing. `reload` passes the cache
//      by.
//   5. A filter choice is written to its storage key at once and sends the
//      list back to its first page; a choice that cannot be stored still
//      applies now.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { read_key, write_key } from "../../state/storage";
import { usePausedSearch } from "./paused_search";

export interface StoredFilter<T> {
  key?: string; // the storage key; none: kept for the life of the view
  read: (text: string | null) => T; // the value of the stored text (null: none stored)
  write?: (value: T) => string; // the text stored; String(value) when omitted
}
export type FilterSpecs<F> = { readonly [K in keyof F]: StoredFilter<F[K]> };

export interface PageCache<R> {
  get(key: string): { page: R; stored_at: number } | undefined;
  store(key: string, page: R, now: number): void;
}

export interface ListShape<F> {
  filters: F;
  search: string;
  page: number;
  page_size: number;
}

export interface Settled {
  page: number; // the page the reply holds
  show: boolean;
}

export interface ListOptions<F, Q extends { page: number }, R> {
  name: string; // a failure is logged under it
  filters: FilterSpecs<F>;
  // The request's query for the list's shape and the reply shown.
  query: (shape: ListShape<F>, shown: R | null) => Q;
  load: (query: Q) => Promise<R>;
  key?: (query: Q) => string;
  settle?: (reply: R, query: Q) => Settled;
  versions?: readonly unknown[];
  search_pause_ms: number;
  blank_search_at_once?: boolean;
  cache?: { pages: PageCache<R>; fresh_ms: number; now: () => number };
  page_size?: number;
}

const json_key = (query: unknown) => JSON.stringify(query);

// The page a reply holds: its own page number where it names one.
export function served_page(reply: unknown, asked: number): number {
  const page = (reply as { page?: unknown } | null)?.page;
  return typeof page === "number" && page >= 1 ? page : asked;
}
const settle_served = (reply: unknown, query: { page: number }): Settled => ({ page: served_page(reply, query.page), show: true });

function read_filters<F>(specs: FilterSpecs<F>): F {
  const values = {} as F;
  for (const name of Object.keys(specs) as (keyof F)[]) {
    const spec = specs[name];
    values[name] = spec.read(spec.key ? read_key(spec.key) : null);
  }
  return values;
}

export function useList<F, Q extends { page: number }, R>(options: ListOptions<F, Q, R>) {
  const { name, filters: specs, load, cache } = options;
  const key_of = options.key ?? json_key;
  const settle = options.settle ?? settle_served;
  const [filters, set_filters] = useState<F>(() => read_filters(specs));
  const [page, set_page] = useState(1);
  const { search_input, search, type_search } = usePausedSearch(options.search_pause_ms, set_page, options.blank_search_at_once);
  const [page_size, set_page_size_state] = useState(options.page_size ?? 20);
  const [reload_count, set_reload_count] = useState(0);
  const [failure, set_failure] = useState<unknown>(null);

  const [reply, set_reply] = useState<R | null>(
    () => cache?.pages.get(key_of(options.query({ filters, search, page, page_size }, null)))?.page ?? null,
  );
  const [loading, set_loading] = useState(() => reply === null);

  const query = options.query({ filters, search, page, page_size }, reply);
  const key = key_of(query);
  const refresh = `${JSON.stringify(options.versions ?? [])}|${reload_count}`;
  // `query` is fully described by `key`.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const stable_query = useMemo(() => query, [key]);

  const sequence = useRef(0);
  const shown = useRef<string | null>(null);
  const forced = useRef(false);
  const waiting = useRef<(() => void)[]>([]);
  const settled = useCallback(() => {
    const done = waiting.current;
    waiting.current = [];
    for (const resolve of done) resolve();
  }, []);
  // A reload still waited for when the list goes resolves all the same.
  useEffect(() => () => settled(), [settled]);
  // A layout effect: the request leaves in the same task as the click that
  // changed the query, not after the next frame.
  useLayoutEffect(() => {
    const request = `${key}|${refresh}`;
    if (shown.current === request) return;
    const number = ++sequence.current;
    const entry = forced.current ? undefined : cache?.pages.get(key);
    forced.current = false;
    if (entry) {
      set_reply(entry.page);
      set_loading(false);
      if (cache && cache.now() - entry.stored_at < cache.fresh_ms) {
        shown.current = request;
        settled();
        return;
      }
    } else set_loading(true);
    load(stable_query).then(
      (answer) => {
        if (number !== sequence.current) return;
        const served = settle(answer, stable_query);
        if (!served.show) {
          set_page(served.page);
          return;
        }
        const served_key = key_of({ ...stable_query, page: served.page });
        shown.current = `${served_key}|${refresh}`;
        cache?.pages.store(served_key, answer, cache.now());
        set_reply(answer ?? ({} as R));
        set_failure(null);
        set_loading(false);
        if (served.page !== stable_query.page) set_page(served.page);
        settled();
      },
      (error: unknown) => {
        if (number !== sequence.current) return;
        console.error(name, error);
        set_failure(error ?? "");
        set_loading(false);
        settled();
      },
    );
    // The options are the view's constants; `stable_query` is described by `key`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, refresh, load]);

  const set_filter = useCallback(
    <K extends keyof F>(filter: K, value: F[K]) => {
      const spec = specs[filter];
      if (spec.key) write_key(spec.key, spec.write ? spec.write(value) : String(value));
      set_filters((current) => ({ ...current, [filter]: value }));
      set_page(1);
    },
    [specs],
  );
  const set_page_size = useCallback((size: number) => {
    set_page_size_state(size);
    set_page(1);
  }, []);
  // Asks the current page again, past the cache; resolves once its reply
  // (or a later one, or a failure) is applied.
  const reload = useCallback(
    () =>
      new Promise<void>((resolve) => {
        waiting.current.push(resolve);
        forced.current = true;
        set_reload_count((count) => count + 1);
      }),
    [],
  );
  const clear_failure = useCallback(() => set_failure(null), []);

  return {
    filters,
    set_filter,
    search_input,
    search,
    type_search,
    page,
    set_page,
    page_size,
    set_page_size,
    reply,
    loaded: reply !== null,
    loading,
    failure,
    set_failure,
    clear_failure,
    reload,
  };
}
