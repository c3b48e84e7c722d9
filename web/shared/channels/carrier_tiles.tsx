// The carrier filter: an "all" tile, then one tile per catalogue entry with
// orders, each with its logo (or the label's first three letters) and count.
// The selected carrier keeps its tile and count even at 0 orders (it still
// filters the list), with a clear button beside it; pressing the selected
// tile again clears it too.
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
  selected: string; // a catalogue id or "all"
  counts: Record<string, number>;
  on_change: (id: string) => void;
  label?: string;
}

export function CarrierTiles({ selected, counts, on_change, label }: CarrierTilesProps) {
  const { t } = useLanguage();
  const entries = CARRIER_CATALOGUE.filter((entry) => entry.id === selected || (counts[entry.id] ?? 0) > 0);
  return (
    <div className="kx-carrier-tiles" role="group" aria-label={label}>
      <button type="button" className="kx-tile" aria-pressed={selected === "all"} onClick={() => on_change("all")}>
        <span className="kx-tile-label">{t("ord_courier_all")}</span>
        <span className="kx-count">{counts.all ?? 0}</span>
      </button>
      {entries.map((entry) => {
        const name = entry.id === "other" ? t("carrier_other") : entry.label;
        const pressed = selected === entry.id;
        return (
          <span key={entry.id} className={`kx-tile-slot${pressed ? " kx-tile-slot-pressed" : ""}`}>
            <button
              type="button"
              className="kx-tile"
              aria-pressed={pressed}
              title={name}
              onClick={() => on_change(pressed ? "all" : entry.id)}
            >
              <CarrierLogo entry={entry} />
              <span className="kx-tile-label">{name}</span>
              <span className="kx-count">{counts[entry.id] ?? 0}</span>
            </button>
            {pressed && (
              <button
                type="button"
                className="kx-clear"
                aria-label={t("common_clear_filter")}
                title={t("common_clear_filter")}
                onClick={() => on_change("all")}
              >
                ×
              </button>
            )}
          </span>
        );
      })}
    </div>
  );
}
