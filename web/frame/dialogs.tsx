// The frame's own dialogs besides support (support_dialog.tsx): the logout
// confirmation, shown from the account menu, the settings view and the
// services-unavailable screen.
import { useLanguage } from "../i18n/language";
import { CommerceModal } from "../shared/commerce/commerce";

export function LogoutDialog({ email, on_cancel, on_confirm }: { email: string; on_cancel: () => void; on_confirm: () => void }) {
  const { t } = useLanguage();
  return (
    <CommerceModal title={t("set_logout_confirm_title")} on_close={on_cancel}>
      <div className="frame-logout">
        <div className="frame-logout-icon" aria-hidden="true">
          ⚠
        </div>
        <h3>{t("set_logout_confirm_title")}</h3>
        <p>{t("logout_confirm", { email })}</p>
        <p className="auth-muted">{t("set_logout_confirm_body")}</p>
        <div className="frame-logout-actions">
          <button type="button" className="btn" onClick={on_cancel}>
            {t("common_cancel")}
          </button>
          <button type="button" className="btn btn-danger" onClick={on_confirm}>
            {t("menu_logout")}
          </button>
        </div>
      </div>
    </CommerceModal>
  );
}
