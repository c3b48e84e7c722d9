// The product form: a new product (with its starting stock and place) or
// the edit of one from its card. Nothing is checked before sending: the
// command's own failure shows in the form, the inputs kept.
import { useState } from "react";
import { useLanguage } from "../i18n/language";
import { FormField } from "../shared/commerce/commerce";
import * as commands from "./api";
import { WhDialog } from "./dialog";
import { digits_only, integer_of } from "./model";
import { note_text, type Note } from "../shared/notes";

export type ThresholdMode = "global" | "custom" | "off";

export interface FormProduct {
  id: number;
  sku: string;
  ean?: string | null;
  name: string;
  imageUrl?: string | null;
  unitValue?: string | null;
  minQty: number;
}

export interface FormValues {
  sku: string;
  name: string;
  ean: string;
  unit_value: string;
  initial: string;
  place: string;
  mode: ThresholdMode;
  own: string;
}

export function threshold_mode(product: FormProduct | null): ThresholdMode {
  if (!product || product.minQty === 0) return "global";
  return product.minQty < 0 ? "off" : "custom";
}

export function initial_values(product: FormProduct | null, global_threshold: number): FormValues {
  const own = product && product.minQty > 0 ? product.minQty : global_threshold > 0 ? global_threshold : 5;
  return {
    sku: product?.sku ?? "",
    name: product?.name ?? "",
    ean: product?.ean ?? "",
    unit_value: product?.unitValue ?? "",
    initial: "0",
    place: "",
    mode: threshold_mode(product),
    own: String(own),
  };
}

const or_null = (text: string) => (text === "" ? null : text);

export function product_input(product: FormProduct | null, values: FormValues): commands.ProductInput {
  const min_qty = values.mode === "global" ? 0 : values.mode === "off" ? -1 : Math.max(1, integer_of(values.own) ?? 0);
  return {
    id: product ? product.id : null,
    sku: values.sku,
    name: values.name,
    ean: or_null(values.ean),
    imageUrl: or_null(product?.imageUrl ?? ""),
    unitValue: or_null(values.unit_value),
    minQty: min_qty,
    location: product ? null : or_null(values.place),
    initialQty: product ? null : (integer_of(values.initial) ?? 0),
  };
}

export function ProductForm({
  product,
  global_threshold,
  on_close,
  on_saved,
}: {
  product: FormProduct | null;
  global_threshold: number;
  on_close: () => void;
  on_saved: () => void;
}) {
  const { t } = useLanguage();
  const [values, set_values] = useState<FormValues>(() => initial_values(product, global_threshold));
  const [busy, set_busy] = useState(false);
  const [error, set_error] = useState<Note | null>(null);
  const change = (patch: Partial<FormValues>) => set_values((current) => ({ ...current, ...patch }));

  const save = async () => {
    set_busy(true);
    set_error(null);
    try {
      await commands.stock_upsert_product(product_input(product, values));
      on_saved();
    } catch (failure) {
      set_error({ failure });
      set_busy(false);
    }
  };

  return (
    <WhDialog title={t(product ? "wh_form_edit" : "wh_form_new")} on_close={on_close} width={480}>
      <form
        className="wh-form"
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
      >
        <div className="commerce-form-grid">
          <FormField label="SKU *">
            <input value={values.sku} onChange={(event) => change({ sku: event.target.value })} />
          </FormField>
          <FormField label="EAN">
            <input value={values.ean} onChange={(event) => change({ ean: event.target.value })} />
          </FormField>
          <FormField label={t("wh_form_name")} span={2}>
            <input value={values.name} onChange={(event) => change({ name: event.target.value })} />
          </FormField>
          <FormField label={t("wh_data_unit_value")}>
            <input
              value={values.unit_value}
              placeholder="0,00"
              inputMode="decimal"
              onChange={(event) => change({ unit_value: event.target.value })}
            />
          </FormField>
          {!product && (
            <FormField label={t("wh_form_initial")}>
              <input value={values.initial} inputMode="numeric" onChange={(event) => change({ initial: event.target.value })} />
            </FormField>
          )}
          {!product && (
            <FormField label={t("wh_form_place")}>
              <input
                className="wh-mono"
                value={values.place}
                placeholder="H1-R01"
                onChange={(event) => change({ place: event.target.value })}
              />
            </FormField>
          )}
          <FormField label={t("wh_data_threshold")}>
            <select value={values.mode} onChange={(event) => change({ mode: event.target.value as ThresholdMode })}>
              <option value="global">{t("wh_threshold_global_value", { n: global_threshold })}</option>
              <option value="custom">{t("wh_threshold_custom")}</option>
              <option value="off">{t("wh_threshold_off")}</option>
            </select>
          </FormField>
          {values.mode === "custom" && (
            <FormField label={t("wh_settings_threshold")}>
              <input value={values.own} inputMode="numeric" onChange={(event) => change({ own: digits_only(event.target.value) })} />
            </FormField>
          )}
        </div>
        {error && (
          <div className="wh-error" role="alert">
            {note_text(error, t)}
          </div>
        )}
        <div className="wh-dialog-actions">
          <button type="button" className="btn btn-secondary" onClick={on_close}>
            {t("common_cancel")}
          </button>
          <button type="submit" className="btn btn-primary" disabled={busy}>
            {busy ? t("common_please_wait") : t("common_save")}
          </button>
        </div>
      </form>
    </WhDialog>
  );
}

// The low-stock alerts: off (0) or a threshold of at least 1.
export function alerts_threshold(off: boolean, field: string): number {
  return off ? 0 : Math.max(1, integer_of(field) ?? 0);
}

export function LowStockAlertsDialog({
  settings,
  on_close,
  on_saved,
}: {
  settings: commands.StockSettings;
  on_close: () => void;
  on_saved: (settings: commands.StockSettings) => void;
}) {
  const { t } = useLanguage();
  const [off, set_off] = useState(settings.lowThreshold <= 0);
  const [field, set_field] = useState(String(settings.lowThreshold === 0 ? settings.defaultLowThreshold : settings.lowThreshold));
  const [busy, set_busy] = useState(false);
  const [error, set_error] = useState<Note | null>(null);
  const save = async () => {
    set_busy(true);
    set_error(null);
    try {
      on_saved(await commands.stock_set_settings(alerts_threshold(off, field)));
    } catch (failure) {
      set_error({ failure });
      set_busy(false);
    }
  };
  return (
    <WhDialog title={t("wh_settings_title")} on_close={on_close} width={460}>
      <label className="wh-check">
        <input type="checkbox" checked={off} onChange={(event) => set_off(event.target.checked)} />
        {t("wh_settings_off")}
      </label>
      <div className={off ? "wh-dim" : undefined}>
        <FormField label={t("wh_settings_threshold")}>
          <input value={field} disabled={off} inputMode="numeric" onChange={(event) => set_field(digits_only(event.target.value))} />
        </FormField>
      </div>
      {error && (
        <div className="wh-error" role="alert">
          {note_text(error, t)}
        </div>
      )}
      <div className="wh-dialog-actions">
        <button type="button" className="btn btn-secondary" disabled={busy} onClick={on_close}>
          {t("common_cancel")}
        </button>
        <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void save()}>
          {t("common_save")}
        </button>
      </div>
    </WhDialog>
  );
}
