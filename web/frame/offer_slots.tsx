// What the frame hands the offers view from the sync pieces: the import
// account list with its quota hint, the sync progress panel and summary
// banner, and the quota and progress snapshot of the offer import (scope
// "offers", key "offerSyncProgress").
import type { OfferViewSlots } from "../offers/slots";
import { ImportAccountList, ImportQuotaHint } from "../sync/import_account_list";
import { consume_quota, quota_status, refund_quota } from "../sync/import_quota";
import { SyncProgressPanel } from "../sync/progress_panel";
import { OFFER_SYNC_PROGRESS_KEY, read_snapshot, remove_snapshot, write_snapshot } from "../sync/progress_store";
import { SyncSummaryBanner } from "../sync/summary_banner";

export function offer_slots(t: (key: string) => string): OfferViewSlots {
  return {
    progress_panel: (snapshot) => <SyncProgressPanel snapshot={snapshot} />,
    summary_banner: (summary, on_dismiss) => <SyncSummaryBanner summary={summary} on_dismiss={on_dismiss} />,
    import_list: (props) => (
      <div className="ofr-import-list" data-quota-version={props.quota_version}>
        <ImportAccountList
          accounts={props.accounts}
          busy={props.busy}
          importing_key={props.importing_key}
          scope="offers"
          empty_text={t("offer_import_no_accounts")}
          button_label={t("offer_import_account")}
          on_import={(account) => {
            const found = props.accounts.find((entry) => entry === account);
            if (found) props.on_import(found);
          }}
        />
        <ImportQuotaHint />
      </div>
    ),
    import_services: {
      consume: (key) => consume_quota("offers", key),
      refund: (key) => refund_quota("offers", key),
      imports_left: (key) => quota_status("offers", key).remaining,
      write_snapshot: (snapshot) => void write_snapshot(OFFER_SYNC_PROGRESS_KEY, snapshot),
      remove_snapshot: () => remove_snapshot(OFFER_SYNC_PROGRESS_KEY),
      read_snapshot: () => read_snapshot(OFFER_SYNC_PROGRESS_KEY),
    },
  };
}
