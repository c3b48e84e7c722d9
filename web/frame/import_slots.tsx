// What the frame hands the offers and returns views from the sync pieces:
// the import account list with its quota hint, the sync progress panel and
// summary banner, and the quota and progress snapshot of each view's import
// (scope "offers" with key "offerSyncProgress", scope "returns" with key
// "returnSyncProgress").
import type { ImportViewSlots } from "../state/import_slots";
import { ImportAccountList, ImportQuotaHint } from "../sync/import_account_list";
import { consume_quota, quota_status, refund_quota, type QuotaScope } from "../sync/import_quota";
import { SyncProgressPanel } from "../sync/progress_panel";
import { OFFER_SYNC_PROGRESS_KEY, RETURN_SYNC_PROGRESS_KEY, read_snapshot, remove_snapshot, write_snapshot } from "../sync/progress_store";
import { SyncSummaryBanner } from "../sync/summary_banner";

interface ImportKind {
  scope: QuotaScope;
  progress_key: string;
  list_class: string;
  empty_text: string;
  button_label: string;
}

function import_slots(kind: ImportKind): ImportViewSlots {
  const { scope, progress_key } = kind;
  return {
    progress_panel: (snapshot) => <SyncProgressPanel snapshot={snapshot} />,
    summary_banner: (summary, on_dismiss) => <SyncSummaryBanner summary={summary} on_dismiss={on_dismiss} />,
    import_list: (props) => (
      <div className={kind.list_class} data-quota-version={props.quota_version}>
        <ImportAccountList
          accounts={props.accounts}
          busy={props.busy}
          importing_key={props.importing_key}
          scope={scope}
          empty_text={kind.empty_text}
          button_label={kind.button_label}
          on_import={(account) => {
            const found = props.accounts.find((entry) => entry === account);
            if (found) props.on_import(found);
          }}
        />
        <ImportQuotaHint />
      </div>
    ),
    import_services: {
      consume: (key) => consume_quota(scope, key),
      refund: (key) => refund_quota(scope, key),
      imports_left: (key) => quota_status(scope, key).remaining,
      write_snapshot: (snapshot) => void write_snapshot(progress_key, snapshot),
      remove_snapshot: () => remove_snapshot(progress_key),
      read_snapshot: () => read_snapshot(progress_key),
    },
  };
}

export function offer_slots(t: (key: string) => string): ImportViewSlots {
  return import_slots({
    scope: "offers",
    progress_key: OFFER_SYNC_PROGRESS_KEY,
    list_class: "ofr-import-list",
    empty_text: t("offer_import_no_accounts"),
    button_label: t("offer_import_account"),
  });
}

export function return_slots(t: (key: string) => string): ImportViewSlots {
  return import_slots({
    scope: "returns",
    progress_key: RETURN_SYNC_PROGRESS_KEY,
    list_class: "ret-import-list",
    empty_text: t("return_import_no_accounts"),
    button_label: t("return_import_account"),
  });
}
