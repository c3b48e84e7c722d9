// The integrations page: connected marketplace accounts and carriers.
import { useLanguage } from "../i18n/language";
import { EmptyState } from "../shared/commerce/commerce";

export function IntegrationsView() {
  const { t } = useLanguage();
  return (
    <div className="frame-view-pending" data-view="integracje">
      <EmptyState title={t("frame_view_pending")} detail={t("frame_view_pending_detail")} />
    </div>
  );
}
