// The carrier filter: an "all" tile, then one tile per catalogue entry with
// orders, each with its logo (or the label's first three letters) and count.
import { useLanguage } from "../../i18n/language";
import { CARRIER_CATALOGUE, type CarrierEntry } from "./carriers";
import { LogoImage } from "./platform_logo";

export function CarrierLogo({ entry, size = 22 }: { entry: CarrierEntry; size?: number }) {
  return (
    <LogoImage
      sources={entry.logo ? [entry.logo] : []}
      fallback={entry.label.slice(0, 3).toUpperCase()}
      size={size}
      className="kx-carrier-logo"
    />
  );
}

export interface CarrierTilesProps {
  selected: string;  // a catalogue id or "all"
  counts: Record<string, number>;
  on_change: (id: string) => void;
  label?: string;
}

export function CarrierTiles({ selected, counts, on_change, label }: CarrierTilesProps) {
  const { t } = useLanguage();
  const entries = CARRIER_CATALOGUE.filter((entry) => (counts[entry.id] ?? 0) > 0);
  return (
    <div className="kx-carrier-tiles" role="group" aria-label={label}>
      <button type="button" className="kx-tile" aria-pressed={selected === "all"} onClick={() => on_change("all")}>
        <span className="kx-tile-label">{t("ord_courier_all")}</span>
        <span className="kx-count">{counts.all ?? 0}</span>
      </button>
      {entries.map((entry) => (
        <button
          key={entry.id}
          type="button"
          className="kx-tile"
          aria-pressed={selected === entry.id}
          title={entry.id === "other" ? t("carrier_other") : entry.label}
          onClick={() => on_change(entry.id)}
        >
          <CarrierLogo entry={entry} />
          <span className="kx-tile-label">{entry.id === "other" ? t("carrier_other") : entry.label}</span>
          <span className="kx-count">{counts[entry.id]}</span>
        </button>
      ))}
    </div>
  );
}
