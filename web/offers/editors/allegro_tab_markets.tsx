// The markets tab of the Allegro offer editor: the prices on Allegro's
// additional marketplaces.
import { useState } from "react";
import { useLanguage } from "../../i18n/language";
import { marketplaces_in_use } from "./allegro_extras";
import { CURRENCIES, with_stored } from "./allegro_model";
import type { AllegroTabProps } from "./allegro_tab_fields";
import { as_record, get_path, set_path, text_at, type Json } from "./payload";

export function MarketsTab({ tab }: { tab: AllegroTabProps }) {
  const { payload, set, context } = tab;
  return <MarketsEditor payload={payload} context={context} on_change={(value) => set(["additionalMarketplaces"], value)} />;
}

function MarketsEditor({
  payload,
  context,
  on_change,
}: {
  payload: Json;
  context: Record<string, unknown>;
  on_change: (value: Record<string, unknown>) => void;
}) {
  const { t } = useLanguage();
  const stored = as_record(get_path(payload, ["additionalMarketplaces"]));
  const { options, in_use } = marketplaces_in_use(stored, context);
  const free = options.filter((option) => !in_use.includes(option.id));
  const [adding, set_adding] = useState("");
  const pick = free.some((option) => option.id === adding) ? adding : (free[0]?.id ?? "");
  const kept = () => Object.fromEntries(in_use.map((id) => [id, stored[id]]));
  return (
    <section className="ofr-group">
      <h4 className="ofr-section-title">{t("offer_additional_marketplaces")}</h4>
      {in_use.map((id) => {
        const option = options.find((entry) => entry.id === id);
        const entry = as_record(stored[id]);
        return (
          <div key={id} className="ofr-inline ofr-market" data-market={id}>
            <span className="ofr-market-label">
              {option?.label ?? t("offer_selected_in_allegro")}{" "}
              <span className="ofr-sub">{text_at(entry, ["sellingMode", "price", "currency"]) || option?.currency || "PLN"}</span>
            </span>
            <input
              type="number"
              min={0}
              step={0.01}
              value={text_at(entry, ["sellingMode", "price", "amount"])}
              onChange={(event) => on_change({ ...stored, [id]: set_path(entry, ["sellingMode", "price", "amount"], event.target.value) })}
            />
            <select
              value={text_at(entry, ["sellingMode", "price", "currency"])}
              onChange={(event) =>
                on_change({ ...stored, [id]: set_path(entry, ["sellingMode", "price", "currency"], event.target.value) })
              }
            >
              {with_stored(CURRENCIES, text_at(entry, ["sellingMode", "price", "currency"])).map((code) => (
                <option key={code} value={code}>
                  {code}
                </option>
              ))}
            </select>
            <button
              type="button"
              className="btn btn-ghost btn-icon"
              aria-label={t("common_delete")}
              onClick={() => {
                const next = kept();
                delete next[id];
                on_change(next);
              }}
            >
              ×
            </button>
          </div>
        );
      })}
      {free.length > 0 && (
        <div className="ofr-inline">
          <select value={pick} onChange={(event) => set_adding(event.target.value)}>
            {free.map((option) => (
              <option key={option.id} value={option.id}>
                {option.label}
              </option>
            ))}
          </select>
          <button
            type="button"
            className="btn btn-secondary"
            onClick={() => {
              const option = free.find((entry) => entry.id === pick);
              if (option) on_change({ ...kept(), [option.id]: { sellingMode: { price: { amount: "0.00", currency: option.currency } } } });
            }}
          >
            {t("offer_add_marketplace")}
          </button>
        </div>
      )}
    </section>
  );
}
