// The frame's screens in place of the main layout (loading) or over it
// (services unavailable, covering the whole window), and the stand-in of a
// view whose screen is not built yet.
import { useLanguage } from "../i18n/language";
import { EmptyState } from "../shared/commerce/commerce";
import type { ViewKey } from "./frame_model";

export function LoadingScreen() {
  const { t } = useLanguage();
  return (
    <div className="frame-centre frame-loading" role="status">
      {t("common_loading")}
    </div>
  );
}

export function ServicesDown({ on_retry, on_logout, retrying }: { on_retry: () => void; on_logout: () => void; retrying: boolean }) {
  const { t } = useLanguage();
  return (
    <div className="frame-centre frame-down">
      <div className="frame-card" role="region" aria-label={t("down_title")}>
        <h2>{t("down_title")}</h2>
        <p>{t("down_desc")}</p>
        <button type="button" className="btn btn-primary frame-wide" disabled={retrying} onClick={on_retry}>
          {retrying ? t("down_connecting") : t("down_retry")}
        </button>
        <button type="button" className="auth-link" onClick={on_logout}>
          {t("menu_logout")}
        </button>
      </div>
    </div>
  );
}

// A view whose own screen is not part of the interface yet.
export function PendingView({ view }: { view: ViewKey }) {
  const { t } = useLanguage();
  return (
    <div className="frame-view-pending" data-view={view}>
      <EmptyState title={t("frame_view_pending")} detail={t("frame_view_pending_detail")} />
    </div>
  );
}
