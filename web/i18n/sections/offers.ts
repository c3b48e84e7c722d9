// Texts of the prefix offer_ used by the shared pager; the offers view adds
// its own keys here.
export const offers = {
  pl: {
    offer_pagination_info: "Wyświetlanie {from}–{to} z {total}",
    offer_pagination_size: "Na stronie",
    offer_pagination_previous: "Poprzednia strona",
    offer_pagination_next: "Następna strona",
  },
  en: {
    offer_pagination_info: "Showing {from}–{to} of {total}",
    offer_pagination_size: "Per page",
    offer_pagination_previous: "Previous page",
    offer_pagination_next: "Next page",
  },
} as const;
