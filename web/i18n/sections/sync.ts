// Texts of the order synchronisation run, its progress panel and summary
// banner, and the import account list with its per-account quota.
export const sync = {
  pl: {
    sync_orders_title: "Pobieram zamówienia",
    sync_nothing_title: "Brak kont do synchronizacji",
    sync_failed_title: "Synchronizacja zakończona z błędami",
    sync_done_title: "Synchronizacja zakończona",
    sync_done_detail: "{accounts} kont · pobrano {fetched} · zapisano {saved}",
    sync_fetched: "pobrano {n}",
    sync_saved: "zapisano {n}",
    offer_import_account_error: "Konto wymaga ponownego połączenia",
    offer_import_last: "Ostatnio: {time}",
    offer_import_never: "Nigdy nie pobierane",
    offer_import_quota_spent: "Limit wyczerpany — kolejne o {time}",
    offer_import_quota: "Pozostało {n} z {max}",
    offer_import_quota_hint: "{max} pobrania na konto co {hours} h",
  },
  en: {
    sync_orders_title: "Fetching orders",
    sync_nothing_title: "No accounts to sync",
    sync_failed_title: "Sync finished with errors",
    sync_done_title: "Sync finished",
    sync_done_detail: "{accounts} accounts · fetched {fetched} · saved {saved}",
    sync_fetched: "fetched {n}",
    sync_saved: "saved {n}",
    offer_import_account_error: "The account needs reconnecting",
    offer_import_last: "Last: {time}",
    offer_import_never: "Never imported",
    offer_import_quota_spent: "Limit used up — next at {time}",
    offer_import_quota: "{n} of {max} left",
    offer_import_quota_hint: "{max} imports per account every {hours} h",
  },
} as const;
