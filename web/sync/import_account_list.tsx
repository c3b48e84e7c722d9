// One import button per marketplace account with its remaining allowance
// (import_quota.ts). The quota is read afresh at every draw; the views that
// use the list raise a version number after each import to redraw it.
import { useLanguage } from "../i18n/language";
import { QUOTA_MAX, QUOTA_WINDOW_MS, quota_status, type QuotaScope } from "./import_quota";
import { PlatformLogo, short_platform_name } from "./platforms";
import "./sync.css";
import { count_key } from "../i18n/dictionary";

export interface ImportAccount {
  id?: string | number | null;
  platform: string;
  accountKey?: string | null;
  accountName?: string | null;
  status?: string | null;
}

export function import_account_key(account: ImportAccount): string {
  return account.accountKey || account.accountName || "";
}

export function ImportAccountList(props: {
  accounts: ImportAccount[];
  busy: boolean;
  importing_key: string | null;
  scope: QuotaScope;
  empty_text: string;
  button_label: string;
  on_import: (account: ImportAccount) => void;
  now?: number;
}) {
  const { locale, t } = useLanguage();
  if (props.accounts.length === 0) return <p className="sync-hint">{props.empty_text}</p>;
  const now = props.now ?? Date.now();
  const time = (at: number) => new Date(at).toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit" });
  return (
    <ul className="sync-import-list">
      {props.accounts.map((account) => {
        const key = import_account_key(account);
        const quota = quota_status(props.scope, key, now);
        const short = short_platform_name(account.platform);
        const in_error = account.status === "ERROR";
        const state = in_error
          ? t("offer_import_account_error")
          : quota.lastAt !== null
            ? t("offer_import_last", { time: time(quota.lastAt) })
            : t("offer_import_never");
        const spent = quota.remaining === 0 && quota.nextAvailableAt !== null;
        const blocked = props.busy || in_error || quota.remaining === 0;
        return (
          <li key={`${account.platform}::${key || String(account.id ?? "")}`} className={`sync-import-row${blocked ? " blocked" : ""}`}>
            <PlatformLogo platform={account.platform} fallback={short} />
            <div className="sync-import-name">
              <strong>{account.accountName || key}</strong>
              <span className="sync-hint">
                {short} · {state}
              </span>
            </div>
            <span className={`sync-quota${spent ? " spent" : ""}`}>
              {spent
                ? t("offer_import_quota_spent", { time: time(quota.nextAvailableAt as number) })
                : t("offer_import_quota", { n: quota.remaining, max: QUOTA_MAX })}
            </span>
            <button type="button" className="btn btn-secondary" disabled={blocked} onClick={() => props.on_import(account)}>
              <span className={props.importing_key === key ? "spin" : undefined} aria-hidden="true">
                ↻
              </span>
              {props.button_label}
            </button>
          </li>
        );
      })}
    </ul>
  );
}

export function ImportQuotaHint() {
  const { t } = useLanguage();
  return (
    <p className="sync-hint">
      {t(count_key("offer_import_quota_hint", QUOTA_MAX), { max: QUOTA_MAX, hours: QUOTA_WINDOW_MS / 3_600_000 })}
    </p>
  );
}
