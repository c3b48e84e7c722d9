// The state of the returns list (shared/list/use_list.ts): the whole list of
// the seller's cases, shown from the cache of the window's life when it is
// under 60 s old; the filters (text, status, account) and the page, applied
// here to the list; the figures, the counts and the account options.
//
// Invariants (the shared list's): only the reply of the latest request is
// applied; a failed load keeps the list and shows its failure; the page
// shown is the chosen one limited to the last.
import { useMemo } from "react";
import type { useLanguage } from "../i18n/language";
import { short_platform_name } from "../shared/channels";
import { useList, type FilterSpecs, type ListShape } from "../shared/list/use_list";
import { list_returns, type ReturnCase } from "./api";
import { utc_today } from "./return_format";
import {
  LIST_FRESH_MS,
  account_counts,
  account_options,
  figures,
  filter_cases,
  list_page_cache,
  no_filter,
  page_slice,
  status_counts,
  type StatusFilter,
} from "./returns_model";

interface ReturnsFilters {
  status: StatusFilter;
  accounts: readonly string[];
}
// Not stored: the view opens on every case.
const FILTERS: FilterSpecs<ReturnsFilters> = {
  status: { read: () => "ALL" },
  accounts: { read: () => [] },
};
// One request for the whole list; the filters and the page apply here.
const query_of = ({ page }: ListShape<ReturnsFilters>) => ({ page });
const one_key = () => "returns";
const load = () => list_returns().then((reply) => (Array.isArray(reply) ? reply : []));
const NO_CASES: ReturnCase[] = [];

export function useReturnsList({ now, t, locale }: { now: () => number; t: ReturnType<typeof useLanguage>["t"]; locale: string }) {
  const cache = useMemo(() => ({ pages: list_page_cache, fresh_ms: LIST_FRESH_MS, now }), [now]);
  const list = useList<ReturnsFilters, { page: number }, ReturnCase[]>({
    name: "list_returns",
    filters: FILTERS,
    query: query_of,
    key: one_key,
    load,
    search_pause_ms: 0,
    cache,
  });
  const cases = list.reply ?? NO_CASES;
  const { search_input: search } = list;
  const { status, accounts } = list.filters;
  const filters = useMemo(() => ({ search, status, accounts }), [search, status, accounts]);
  const listed = useMemo(() => filter_cases(cases, filters), [cases, filters]);
  const by_status = useMemo(() => status_counts(cases, filters), [cases, filters]);
  const options = useMemo(() => account_options(cases, account_counts(cases, filters), t, short_platform_name), [cases, filters, t]);
  const today = utc_today(now());

  return {
    cases,
    // Only the first load shows the spinner; a reload after an action keeps
    // the table on screen until the new list replaces it.
    loading: list.loading && list.reply === null,
    failure: list.failure,
    reload: list.reload,
    filters,
    unfiltered: no_filter(filters),
    set_search: list.type_search,
    set_status: (next: StatusFilter) => list.set_filter("status", next),
    set_accounts: (next: string[]) => list.set_filter("accounts", next),
    listed,
    by_status,
    options,
    shown: page_slice(listed, list.page, list.page_size),
    page_size: list.page_size,
    set_page: list.set_page,
    set_page_size: list.set_page_size,
    today,
    numbers: figures(cases, today, locale),
  };
}

export type ReturnsList = ReturnType<typeof useReturnsList>;
