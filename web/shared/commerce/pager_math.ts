// The pager's arithmetic, apart from its rendering.
export const PAGE_SIZES = [20, 50, 100] as const;

export interface PagerView {
  pages: number; // at least 1
  shown_page: number; // the page given, at most `pages`
  from: number;
  to: number;
  hidden: boolean; // nothing is shown for a total of 0
  previous_disabled: boolean;
  next_disabled: boolean;
  // The page to move to when the page given is past the last one.
  move_to: number | null;
}

export function pager_view(page: number, page_size: number, total: number): PagerView {
  const pages = Math.max(1, Math.ceil(total / page_size));
  const shown_page = Math.min(page, pages);
  return {
    pages,
    shown_page,
    from: (shown_page - 1) * page_size + 1,
    to: Math.min(shown_page * page_size, total),
    hidden: total === 0,
    previous_disabled: shown_page <= 1,
    next_disabled: shown_page >= pages,
    move_to: page > pages ? pages : null,
  };
}
