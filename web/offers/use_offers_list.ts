// The offers list's state and loading (shared/list/use_list.ts): the query
// (search, status, accounts, page, page size), the page shown, the spinner
// and the failure. Each query is looked up in the page cache of the
// interface's life first: a fresh entry (under 60 s) is shown and nothing is
// asked; an older one is shown while the page is asked again. A search
// waits 250 ms after the last key (an emptied box at once); a reply to a
// query that has changed since is dropped; a page beyond the reply's last
// moves to the last page instead of being shown.
import { useCallback, useEffect, useMemo, useRef } from "react";
import type { Note } from "../shared/notes";
import { useList, type FilterSpecs, type ListShape, type PageCache } from "../shared/list/use_list";
import { list_offers } from "./api";
import {
  CACHE_FRESH_MS,
  EMPTY_PAGE,
  list_query,
  offer_page_cache,
  page_count,
  type ListState,
  type OfferListQuery,
  type OfferPage,
  type StatusFilter,
} from "./offers_model";

export const SEARCH_PAUSE_MS = 250;

interface OffersFilters {
  status: StatusFilter;
  accounts: readonly string[];
}
// Not stored: the view opens on all offers.
const FILTERS: FilterSpecs<OffersFilters> = {
  status: { read: () => "ALL" },
  accounts: { read: () => [] },
};
const query_of = ({ filters, search, page, page_size }: ListShape<OffersFilters>): OfferListQuery =>
  list_query({ page, page_size, search, status: filters.status, accounts: filters.accounts });
// The accounts in any order are one query.
const key_of = (query: OfferListQuery) =>
  JSON.stringify([query.page, query.pageSize, query.search ?? "", query.status ?? "ALL", [...query.accounts].sort()]);
const settle = (reply: OfferPage, query: OfferListQuery) => {
  const pages = page_count(Number(reply.total) || 0, query.pageSize);
  return query.page > pages ? { page: pages, show: false } : { page: query.page, show: true };
};
const PAGES: PageCache<OfferPage> = offer_page_cache;

export function useOffersList(now: () => number = Date.now) {
  const cache = useMemo(() => ({ pages: PAGES, fresh_ms: CACHE_FRESH_MS, now }), [now]);
  const list = useList<OffersFilters, OfferListQuery, OfferPage>({
    name: "list_offers",
    filters: FILTERS,
    query: query_of,
    key: key_of,
    load: list_offers,
    settle,
    search_pause_ms: SEARCH_PAUSE_MS,
    blank_search_at_once: true,
    cache,
  });
  const { set_filter, reload, set_failure } = list;
  // The banner's message as a Note, worded when shown: the one the view set,
  // or a failure (a failed load, a refused action) as it came.
  const noted = useRef<Note | null>(null);
  const failure = useMemo<Note | null>(
    () => (list.failure === null ? null : list.failure === noted.current ? noted.current : { failure: list.failure }),
    [list.failure],
  );
  const set_failure_note = useCallback(
    (value: Note) => {
      noted.current = value;
      set_failure(value);
    },
    [set_failure],
  );
  const state: ListState = {
    page: list.page,
    page_size: list.page_size,
    search: list.search_input,
    status: list.filters.status,
    accounts: list.filters.accounts,
  };

  const set_status = useCallback((status: StatusFilter) => set_filter("status", status), [set_filter]);
  const set_accounts = useCallback((accounts: string[]) => set_filter("accounts", accounts), [set_filter]);
  // After a change made from the view: every cached page is dropped and the
  // current one asked again.
  const reload_page = useCallback(() => {
    offer_page_cache.clear();
    void reload();
  }, [reload]);
  // Another part of the interface that changed offers (or the speed script)
  // empties the cache with the window event "kx-offers-cache-clear".
  useEffect(() => {
    const clear = () => offer_page_cache.clear();
    window.addEventListener("kx-offers-cache-clear", clear);
    return () => window.removeEventListener("kx-offers-cache-clear", clear);
  }, []);

  return {
    state,
    page: list.reply ?? EMPTY_PAGE,
    loading: list.loading,
    loaded: list.loaded,
    failure,
    set_failure,
    set_failure_note,
    clear_failure: list.clear_failure,
    set_search: list.type_search,
    set_status,
    set_accounts,
    set_page: list.set_page,
    set_page_size: list.set_page_size,
    reload_page,
  };
}

export type OffersList = ReturnType<typeof useOffersList>;
