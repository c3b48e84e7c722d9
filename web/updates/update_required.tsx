// The screen laid over the whole window while the running version is below
// the minimum the account server still supports. Nothing under it can be
// used; it goes only when a later check no longer reports updateRequired.
import { useLanguage } from "../i18n/language";
import { note_text } from "../shared/notes";
import type { Updates } from "./use_updates";
import "./updates.css";

export function UpdateRequiredOverlay({ updates }: { updates: Updates }) {
  const { t } = useLanguage();
  const update = updates.update;
  if (!update?.updateRequired) return null;
  const label = updates.installing ? `${t("set_installing")}${updates.percent > 0 ? ` ${updates.percent}%` : ""}` : t("set_install_update");
  return (
    <div className="update-required-layer" role="presentation">
      <div className="card update-required-card" role="alertdialog" aria-modal="true" aria-labelledby="update-required-title">
        <h2 id="update-required-title">{t("upd_required_title")}</h2>
        <p>
          {t("upd_required_body", {
            cur: update.currentVersion ?? "",
            latest: update.latestVersion ?? "",
            min: update.minimumRequiredVersion ?? "",
          })}
        </p>
        <button type="button" className="btn btn-primary btn-block" disabled={updates.installing} onClick={() => void updates.install()}>
          {label}
        </button>
        {updates.install_error && <div className="auth-error update-required-error">{note_text(updates.install_error, t)}</div>}
      </div>
    </div>
  );
}
