// The orders view.
import { useLanguage } from "../i18n/language";
import { EmptyState } from "../shared/commerce/commerce";

export function OrdersView() {
  const { t } = useLanguage();
  return (
    <div className="frame-view-pending" data-view="orders">
      <EmptyState title={t("frame_view_pending")} detail={t("frame_view_pending_detail")} />
    </div>
  );
}
