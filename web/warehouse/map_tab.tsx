// The map tab's place: the map editor's panel is mounted here.
import { useLanguage } from "../i18n/language";

export function WarehouseMapTab(_props: { on_changed: () => void }) {
  const { t } = useLanguage();
  return <div className="card wh-map-pending">{t("wh_map_pending")}</div>;
}
