// The parameters tab of the Allegro offer editor: each product's
// parameters and the offer's own.
import { useLanguage } from "../../i18n/language";
import { offer_definitions, product_definitions, type ParameterRow } from "./allegro_model";
import type { AllegroTabProps } from "./allegro_tab_fields";
import { ParameterList } from "./parameter_list";
import { list_at, text_at } from "./payload";

export function ProductTab({ tab }: { tab: AllegroTabProps }) {
  const { t } = useLanguage();
  const { payload, set, params, products } = tab;
  return (
    <>
      {products.map((product, index) => (
        <section key={index} className="ofr-group">
          <h4 className="ofr-section-title">
            {t("offer_product_parameters")}
            {products.length > 1 ? ` ${index + 1}` : ""} <span className="ofr-sub">{text_at(product, ["product", "name"])}</span>
          </h4>
          <ParameterList
            rows={list_at(product, ["product", "parameters"]) as ParameterRow[]}
            definitions={product_definitions(params)}
            on_change={(rows) => set(["productSet", index, "product", "parameters"], rows)}
          />
        </section>
      ))}
      <section className="ofr-group">
        <h4 className="ofr-section-title">{t("offer_offer_parameters")}</h4>
        <ParameterList
          rows={list_at(payload, ["parameters"]) as ParameterRow[]}
          definitions={offer_definitions(params)}
          on_change={(rows) => set(["parameters"], rows)}
        />
      </section>
    </>
  );
}
