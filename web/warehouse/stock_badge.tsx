// The quantity in bold (red when out, amber when low) and its status tag.
import { useLanguage } from "../i18n/language";
import { StatusBadge } from "../shared/commerce/commerce";

export function StockBadge({ qty, low, out }: { qty: number; low: boolean; out: boolean }) {
  const { t } = useLanguage();
  const colour = out ? "#dc2626" : low ? "#ca8a04" : undefined;
  return (
    <span className="wh-badge">
      <strong style={colour ? { color: colour } : undefined}>{qty}</strong>
      {out ? (
        <StatusBadge tone="danger">{t("wh_badge_out")}</StatusBadge>
      ) : low ? (
        <StatusBadge tone="warn">{t("wh_badge_low")}</StatusBadge>
      ) : null}
    </span>
  );
}
