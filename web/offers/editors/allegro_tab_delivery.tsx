// The delivery tab of the Allegro offer editor: handling time, shipping
// rates, location, after-sales policies and the size table.
import { useLanguage } from "../../i18n/language";
import { FormField } from "../../shared/commerce/commerce";
import { HANDLING, handling_label, province_label, PROVINCES, resources, with_stored } from "./allegro_model";
import { tab_fields, type AllegroTabProps } from "./allegro_tab_fields";
import { Choice, ResourceChoice } from "./fields";
import { as_record, get_path, list_at } from "./payload";

export function DeliveryTab({ tab }: { tab: AllegroTabProps }) {
  const { t } = useLanguage();
  const { payload, set, context, open_size_table } = tab;
  const { text, input, country, date_time } = tab_fields(tab, t);
  const table_id = text(["sizeTable", "id"]);
  const tables = list_at(context, ["sizeTables"]).map(as_record);
  return (
    <>
      <h4 className="ofr-section-title">{t("offer_delivery")}</h4>
      <div className="commerce-form-grid">
        <FormField label={t("offer_handling_time")}>
          <Choice
            value={text(["delivery", "handlingTime"]) || "PT24H"}
            options={with_stored(HANDLING, text(["delivery", "handlingTime"])).map((code) => [code, handling_label(code, t)])}
            on_change={(value) => set(["delivery", "handlingTime"], value)}
          />
        </FormField>
        {date_time("offer_shipment_date", ["delivery", "shipmentDate"])}
        <FormField label={t("offer_shipping_rate_name")} span={2}>
          <ResourceChoice
            chosen={get_path(payload, ["delivery", "shippingRates"])}
            options={resources(context, "shippingRates")}
            on_change={(value) => set(["delivery", "shippingRates"], value)}
          />
        </FormField>
      </div>
      <h4 className="ofr-section-title">{t("offer_location")}</h4>
      <div className="commerce-form-grid">
        {input("offer_location_city", ["location", "city"])}
        {input("offer_location_post_code", ["location", "postCode"])}
        <FormField label={t("offer_location_country")}>{country(["location", "countryCode"])}</FormField>
        <FormField label={t("offer_location_province")}>
          <Choice
            value={text(["location", "province"])}
            options={with_stored(PROVINCES, text(["location", "province"])).map((code) => [
              code,
              code === "" ? t("offer_not_selected") : province_label(code),
            ])}
            on_change={(value) => set(["location", "province"], value)}
          />
        </FormField>
      </div>
      <h4 className="ofr-section-title">{t("offer_policies")}</h4>
      <div className="commerce-form-grid">
        <FormField label={t("offer_return_policy")}>
          <ResourceChoice
            chosen={get_path(payload, ["afterSalesServices", "returnPolicy"])}
            options={resources(context, "returnPolicies")}
            on_change={(value) => set(["afterSalesServices", "returnPolicy"], value)}
          />
        </FormField>
        <FormField label={t("offer_warranty")}>
          <ResourceChoice
            chosen={get_path(payload, ["afterSalesServices", "warranty"])}
            options={resources(context, "warranties")}
            on_change={(value) => set(["afterSalesServices", "warranty"], value)}
          />
        </FormField>
        <FormField label={t("offer_implied_warranty")}>
          <ResourceChoice
            chosen={get_path(payload, ["afterSalesServices", "impliedWarranty"])}
            options={resources(context, "impliedWarranties")}
            on_change={(value) => set(["afterSalesServices", "impliedWarranty"], value)}
          />
        </FormField>
        <div className="form-field">
          <span className="form-field-label">{t("offer_size_table")}</span>
          <div className="ofr-inline">
            <ResourceChoice
              chosen={get_path(payload, ["sizeTable"])}
              options={resources(context, "sizeTables")}
              on_change={(value) => set(["sizeTable"], value)}
            />
            <button
              type="button"
              className="btn btn-secondary"
              onClick={() => open_size_table(tables.find((entry) => String(entry.id) === table_id) ?? {})}
            >
              {t(table_id !== "" ? "offer_size_table_edit" : "offer_size_table_create")}
            </button>
          </div>
        </div>
      </div>
    </>
  );
}
