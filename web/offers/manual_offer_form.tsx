// The manual offer form: the offer's own fields, saved with save_offer.
import { CommerceModal, FormField } from "../shared/commerce/commerce";
import { manual_form_valid, type ManualForm } from "./offers_model";

const CURRENCIES = ["PLN", "EUR", "USD", "GBP"];
const TAX_RATES = ["23", "8", "5", "0", "ZW", "NP"];
const CONDITIONS: [string, string][] = [
  ["NEW", "offer_condition_new"],
  ["USED", "offer_condition_used"],
  ["REFURBISHED", "offer_condition_refurbished"],
];

export function ManualOfferForm({
  form,
  busy,
  t,
  on_change,
  on_save,
  on_close,
}: {
  form: ManualForm;
  busy: boolean;
  t: (key: string) => string;
  on_change: (form: ManualForm) => void;
  on_save: () => void;
  on_close: () => void;
}) {
  const set = <K extends keyof ManualForm>(key: K, value: ManualForm[K]) => on_change({ ...form, [key]: value });
  const with_stored = (list: string[], value: string) => (value && !list.includes(value) ? [value, ...list] : list);
  return (
    <CommerceModal title={t("offer_edit")} on_close={on_close} wide>
      <div className="commerce-form-grid ofr-form" data-form="manual">
        <FormField label={t("offer_field_title")} span={2}>
          <input value={form.title} onChange={(event) => set("title", event.target.value)} />
        </FormField>
        <FormField label={t("offer_field_sku")}>
          <input value={form.sku} onChange={(event) => set("sku", event.target.value)} />
        </FormField>
        <FormField label={t("offer_field_ean")}>
          <input value={form.ean} onChange={(event) => set("ean", event.target.value)} />
        </FormField>
        <FormField label={t("offer_field_price")}>
          <input type="number" min={0} step={0.01} value={form.priceAmount} onChange={(event) => set("priceAmount", event.target.value)} />
        </FormField>
        <FormField label={t("offer_field_currency")}>
          <select value={form.currency} onChange={(event) => set("currency", event.target.value)}>
            {with_stored(CURRENCIES, form.currency).map((code) => (
              <option key={code} value={code}>
                {code}
              </option>
            ))}
          </select>
        </FormField>
        <FormField label={t("offer_field_stock")}>
          <input
            type="number"
            min={0}
            step={1}
            value={form.availableQuantity}
            onChange={(event) => set("availableQuantity", event.target.value)}
          />
        </FormField>
        <FormField label={t("offer_field_tax")}>
          <select value={form.taxRate} onChange={(event) => set("taxRate", event.target.value)}>
            {with_stored(TAX_RATES, form.taxRate).map((rate) => (
              <option key={rate} value={rate}>
                {rate}
              </option>
            ))}
          </select>
        </FormField>
        <FormField label={t("offer_field_category")}>
          <input value={form.category} onChange={(event) => set("category", event.target.value)} />
        </FormField>
        <FormField label={t("offer_field_brand")}>
          <input value={form.brand} onChange={(event) => set("brand", event.target.value)} />
        </FormField>
        <FormField label={t("offer_field_condition")}>
          <select value={form.conditionCode} onChange={(event) => set("conditionCode", event.target.value)}>
            {CONDITIONS.map(([code, key]) => (
              <option key={code} value={code}>
                {t(key)}
              </option>
            ))}
          </select>
        </FormField>
        <FormField label={t("offer_field_description")} span={2}>
          <textarea rows={6} value={form.description} onChange={(event) => set("description", event.target.value)} />
        </FormField>
      </div>
      <div className="ofr-footer">
        <button type="button" className="btn btn-secondary" onClick={on_close}>
          {t("common_cancel")}
        </button>
        <button type="button" className="btn btn-primary" data-action="save" disabled={busy || !manual_form_valid(form)} onClick={on_save}>
          {busy ? t("common_please_wait") : t("common_save")}
        </button>
      </div>
    </CommerceModal>
  );
}
