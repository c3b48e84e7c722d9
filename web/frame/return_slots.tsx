// What the frame hands the returns view from the sync pieces: the import
// account list with its quota hint, the sync progress panel and summary
// banner, and the quota and progress snapshot of the return import (scope
// "returns", key "returnSyncProgress").
import type { ReturnViewSlots } from "../returns/slots";
import { ImportAccountList, ImportQuotaHint } from "../sync/import_account_list";
import { consume_quota, quota_status, refund_quota } from "../sync/import_quota";
import { SyncProgressPanel } from "../sync/progress_panel";
import { RETURN_SYNC_PROGRESS_KEY, read_snapshot, remove_snapshot, write_snapshot } from "../sync/progress_store";
import { SyncSummaryBanner } from "../sync/summary_banner";

export function return_slots(t: (key: string) => string): ReturnViewSlots {
  return {
    progress_panel: (snapshot) => <SyncProgressPanel snapshot={snapshot} />,
    summary_banner: (summary, on_dismiss) => <SyncSummaryBanner summary={summary} on_dismiss={on_dismiss} />,
    import_list: (props) => (
      <div className="ret-import-list" data-quota-version={props.quota_version}>
        <ImportAccountList
          accounts={props.accounts}
          busy={props.busy}
          importing_key={props.importing_key}
          scope="returns"
          empty_text={t("return_import_no_accounts")}
          button_label={t("return_import_account")}
          on_import={(account) => {
            const found = props.accounts.find((entry) => entry === account);
            if (found) props.on_import(found);
          }}
        />
        <ImportQuotaHint />
      </div>
    ),
    import_services: {
      consume: (key) => consume_quota("returns", key),
      refund: (key) => refund_quota("returns", key),
      imports_left: (key) => quota_status("returns", key).remaining,
      write_snapshot: (snapshot) => void write_snapshot(RETURN_SYNC_PROGRESS_KEY, snapshot),
      remove_snapshot: () => remove_snapshot(RETURN_SYNC_PROGRESS_KEY),
      read_snapshot: () => read_snapshot(RETURN_SYNC_PROGRESS_KEY),
    },
  };
}
