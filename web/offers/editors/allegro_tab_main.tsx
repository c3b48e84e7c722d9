// The main tab of the Allegro offer editor: title, SKU, language, category,
// the buyer's message settings and the business-only switch.
import { useLanguage } from "../../i18n/language";
import { FormField } from "../../shared/commerce/commerce";
import { LANGUAGES, MESSAGE_MODES } from "./allegro_model";
import { tab_fields, type AllegroTabProps } from "./allegro_tab_fields";
import { CategoryPicker, Choice } from "./fields";
import { set_path } from "./payload";

export function MainTab({ tab }: { tab: AllegroTabProps }) {
  const { t } = useLanguage();
  const { payload, set, set_payload, products, offer, category_id, selected_category } = tab;
  const { text, input, choice, check } = tab_fields(tab, t);
  return (
    <div className="commerce-form-grid">
      {input("offer_field_title", ["name"], { maxLength: 75, "data-field": "name" } as React.InputHTMLAttributes<HTMLInputElement>, 2)}
      {input("offer_field_sku", ["external", "id"], { maxLength: 100 })}
      <FormField label={t("offer_field_language")}>
        <Choice
          value={text(["language"]) || "pl-PL"}
          options={LANGUAGES.map((code) => [code, code])}
          on_change={(value) => set(["language"], value)}
        />
      </FormField>
      <div className="form-field form-field-span">
        <span className="form-field-label">{t("offer_field_category")}</span>
        <CategoryPicker
          offer_id={offer.id}
          value={category_id}
          selected={selected_category}
          on_change={(id) => {
            let next = set_path(payload, ["category", "id"], id);
            if (products.length > 0) next = set_path(next, ["productSet", 0, "product", "category", "id"], id);
            set_payload(next);
          }}
        />
      </div>
      {choice("offer_message_mode", ["messageToSellerSettings", "mode"], MESSAGE_MODES, "OPTIONAL")}
      {input("offer_message_hint", ["messageToSellerSettings", "hint"])}
      {check("offer_b2b_only", ["b2b", "buyableOnlyByBusiness"])}
    </div>
  );
}
