// The sale tab of the Allegro offer editor: format, prices, stock, invoice,
// publication and taxes.
import { useLanguage } from "../../i18n/language";
import { FormField } from "../../shared/commerce/commerce";
import { CURRENCIES, duration_text, DURATIONS, FORMATS, INVOICES, PUBLICATION, UNITS, with_stored } from "./allegro_model";
import { tab_fields, type AllegroTabProps } from "./allegro_tab_fields";
import { Choice } from "./fields";
import { list_at, text_at } from "./payload";

export function SaleTab({ tab }: { tab: AllegroTabProps }) {
  const { t } = useLanguage();
  const { payload, set } = tab;
  const { text, input, choice, check, country, date_time } = tab_fields(tab, t);
  const rates = list_at(payload, ["taxSettings", "rates"]);
  return (
    <div className="commerce-form-grid">
      {choice("offer_selling_format", ["sellingMode", "format"], FORMATS, "BUY_NOW")}
      <FormField label={t("offer_field_price")}>
        <div className="ofr-inline">
          <input
            type="number"
            min={1}
            step={0.01}
            data-field="price"
            value={text(["sellingMode", "price", "amount"])}
            onChange={(event) => set(["sellingMode", "price", "amount"], event.target.value)}
          />
          <select
            aria-label={t("offer_field_currency")}
            value={text(["sellingMode", "price", "currency"])}
            onChange={(event) => set(["sellingMode", "price", "currency"], event.target.value)}
          >
            {text(["sellingMode", "price", "currency"]) === "" && <option value="">{t("offer_not_selected")}</option>}
            {with_stored(CURRENCIES, text(["sellingMode", "price", "currency"])).map((code) => (
              <option key={code} value={code}>
                {code}
              </option>
            ))}
          </select>
        </div>
      </FormField>
      {input("offer_starting_price", ["sellingMode", "startingPrice", "amount"], { type: "number", min: 0, step: 0.01 })}
      {input("offer_minimal_price", ["sellingMode", "minimalPrice", "amount"], { type: "number", min: 0, step: 0.01 })}
      <FormField label={t("offer_field_stock")}>
        <input
          type="number"
          min={0}
          data-field="stock"
          value={text(["stock", "available"])}
          onChange={(event) => set(["stock", "available"], event.target.value === "" ? null : Number(event.target.value))}
        />
      </FormField>
      {choice("offer_stock_unit", ["stock", "unit"], UNITS, "UNIT")}
      {choice("offer_invoice_type", ["payments", "invoice"], INVOICES, "VAT")}
      {choice("offer_publication_status", ["publication", "status"], PUBLICATION, "INACTIVE")}
      <FormField label={t("offer_publication_duration")}>
        <Choice
          value={text(["publication", "duration"])}
          options={with_stored(DURATIONS, text(["publication", "duration"])).map((code) => [
            code,
            code === "" ? t("offer_duration_until_ended") : duration_text(code, t),
          ])}
          on_change={(value) => set(["publication", "duration"], value === "" ? null : value)}
        />
      </FormField>
      {date_time("offer_publication_start", ["publication", "startingAt"])}
      {check("offer_republish", ["publication", "republish"])}
      {choice(
        "offer_tax_subject",
        ["taxSettings", "subject"],
        [
          ["GOODS", "offer_tax_goods"],
          ["SERVICES", "offer_tax_services"],
        ],
        "GOODS",
      )}
      {input("offer_tax_exemption", ["taxSettings", "exemption"])}
      <div className="form-field form-field-span">
        <span className="form-field-label">{t("offer_tax_rates")}</span>
        {rates.map((rate, index) => (
          <div key={index} className="ofr-inline">
            {country(["taxSettings", "rates", index, "countryCode"])}
            <input
              type="number"
              min={0}
              step={0.01}
              value={text_at(rate, ["rate"])}
              onChange={(event) => set(["taxSettings", "rates", index, "rate"], event.target.value)}
            />
            <button
              type="button"
              className="btn btn-ghost btn-icon"
              aria-label={t("common_delete")}
              onClick={() =>
                set(
                  ["taxSettings", "rates"],
                  rates.filter((_, at) => at !== index),
                )
              }
            >
              ×
            </button>
          </div>
        ))}
        <button
          type="button"
          className="btn btn-secondary"
          onClick={() => set(["taxSettings", "rates"], [...rates, { countryCode: "PL", rate: "23.00" }])}
        >
          + {t("offer_add_tax_rate")}
        </button>
      </div>
    </div>
  );
}
