// The filter button and its panel: a check box per channel and per account
// of the period, with their order counts. A press anywhere outside the
// button and the panel closes it.
import { useEffect, useRef } from "react";
import type { Facet } from "./stats_model";

export interface FilterPanelProps {
  open: boolean;
  set_open: (open: boolean) => void;
  channels: Facet[];
  accounts: Facet[];
  chosen_channels: ReadonlySet<string>;
  chosen_accounts: ReadonlySet<string>;
  toggle_channel: (value: string) => void;
  toggle_account: (value: string) => void;
  clear: () => void;
  t: (key: string, params?: Record<string, string | number>) => string;
}

function FacetGroup({
  title,
  facets,
  chosen,
  toggle,
}: {
  title: string;
  facets: Facet[];
  chosen: ReadonlySet<string>;
  toggle: (value: string) => void;
}) {
  return (
    <fieldset className="dash-facets">
      <legend>{title}</legend>
      {facets.map((facet) => (
        <label key={facet.value} className="dash-facet">
          <input type="checkbox" checked={chosen.has(facet.value)} onChange={() => toggle(facet.value)} />
          <span className="dash-facet-label">{facet.label}</span>
          <span className="dash-facet-count">{facet.count}</span>
        </label>
      ))}
    </fieldset>
  );
}

export function FilterPanel(props: FilterPanelProps) {
  const { open, set_open, t } = props;
  const box = useRef<HTMLDivElement>(null);
  const chosen = props.chosen_channels.size + props.chosen_accounts.size;

  useEffect(() => {
    if (!open) return;
    const away = (event: MouseEvent) => {
      if (box.current && !box.current.contains(event.target as Node)) set_open(false);
    };
    document.addEventListener("mousedown", away);
    return () => document.removeEventListener("mousedown", away);
  }, [open, set_open]);

  return (
    <div className="dash-filter" ref={box}>
      <button type="button" className="btn btn-secondary" aria-expanded={open} onClick={() => set_open(!open)}>
        {t("dash_filters")}
        {chosen > 0 && <span className="dash-filter-count">{chosen}</span>}
      </button>
      {open && (
        <div className="dash-filter-panel" role="dialog" aria-label={t("dash_filters")}>
          <FacetGroup title={t("dash_by_channel")} facets={props.channels} chosen={props.chosen_channels} toggle={props.toggle_channel} />
          <FacetGroup title={t("dash_by_account")} facets={props.accounts} chosen={props.chosen_accounts} toggle={props.toggle_account} />
          {chosen > 0 && (
            <button type="button" className="btn btn-ghost dash-clear" onClick={props.clear}>
              {t("dash_clear_filters")}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
