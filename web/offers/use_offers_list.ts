// The offers list's state and loading: the query (search, status, accounts,
// page, page size), the page shown, the spinner and the failure. Each query
// is looked up in the page cache of the interface's life first: a fresh
// entry (under 60 s) is shown and nothing is asked; an older one is shown
// while the page is asked again. A search waits 250 ms after the last key; a
// reply to a query that has changed since is dropped; a page beyond the
// reply's last moves to the last page instead of being shown.
import { useCallback, useEffect, useRef, useState } from "react";
import { list_offers } from "./api";
import {
  CACHE_FRESH_MS,
  EMPTY_PAGE,
  cache_key,
  list_query,
  offer_page_cache,
  page_count,
  type ListState,
  type OfferPage,
  type StatusFilter,
} from "./offers_model";

export const SEARCH_PAUSE_MS = 250;

export function useOffersList(now: () => number = Date.now) {
  const [state, set_state] = useState<ListState>({ page: 1, page_size: 20, search: "", status: "ALL", accounts: [] });
  const [reload, set_reload] = useState(0);
  const [shown, set_shown] = useState<OfferPage>(EMPTY_PAGE);
  const [loading, set_loading] = useState(false);
  const [loaded, set_loaded] = useState(false);
  const [failure, set_failure] = useState<unknown>(null);
  const generation = useRef(0);

  useEffect(() => {
    const mine = ++generation.current;
    const key = cache_key(state);
    const cached = offer_page_cache.get(key);
    if (cached) {
      set_shown(cached.page);
      set_loaded(true);
      set_loading(false);
      if (now() - cached.stored_at < CACHE_FRESH_MS) return;
    }
    const send = () => {
      if (mine !== generation.current) return;
      if (!cached) set_loading(true);
      list_offers(list_query(state)).then(
        (reply) => {
          if (mine !== generation.current) return;
          const pages = page_count(Number(reply.total) || 0, state.page_size);
          if (state.page > pages) {
            set_state((current) => ({ ...current, page: pages }));
            return;
          }
          offer_page_cache.store(key, reply, now());
          set_shown(reply);
          set_loaded(true);
          set_loading(false);
        },
        (error: unknown) => {
          if (mine !== generation.current) return;
          set_failure(error);
          set_loading(false);
        },
      );
    };
    if (state.search.trim() !== "") {
      const timer = setTimeout(send, SEARCH_PAUSE_MS);
      return () => clearTimeout(timer);
    }
    send();
    return undefined;
  }, [state, reload, now]);

  const set_search = useCallback((search: string) => set_state((current) => ({ ...current, search, page: 1 })), []);
  const set_status = useCallback((status: StatusFilter) => set_state((current) => ({ ...current, status, page: 1 })), []);
  const set_accounts = useCallback((accounts: string[]) => set_state((current) => ({ ...current, accounts, page: 1 })), []);
  const set_page = useCallback((page: number) => set_state((current) => (current.page === page ? current : { ...current, page })), []);
  const set_page_size = useCallback((page_size: number) => set_state((current) => ({ ...current, page_size, page: 1 })), []);
  // After a change made from the view: every cached page is dropped and the
  // current one asked again.
  const reload_page = useCallback(() => {
    offer_page_cache.clear();
    set_reload((count) => count + 1);
  }, []);
  const clear_failure = useCallback(() => set_failure(null), []);
  // Another part of the interface that changed offers (or the speed script)
  // empties the cache with the window event "kx-offers-cache-clear".
  useEffect(() => {
    const clear = () => offer_page_cache.clear();
    window.addEventListener("kx-offers-cache-clear", clear);
    return () => window.removeEventListener("kx-offers-cache-clear", clear);
  }, []);

  return {
    state,
    page: shown,
    loading,
    loaded,
    failure,
    set_failure,
    clear_failure,
    set_search,
    set_status,
    set_accounts,
    set_page,
    set_page_size,
    reload_page,
  };
}

export type OffersList = ReturnType<typeof useOffersList>;
