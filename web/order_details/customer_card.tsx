// The customer and the delivery address, with the form that stores the
// seller's correction of the address (`update_order_delivery`). The form
// opens with the order's current values and sends all eight fields as they
// stand; a failure keeps it open with what was typed.
import { useState } from "react";
import { useLanguage } from "../i18n/language";
import { useCommerceDialogs } from "../shared/commerce/dialogs";
import { failure_note } from "../shared/notes";
import * as commands from "./api";
import { address_form_of, customer_name, customer_phone, delivery_lines, text_of, type AddressForm } from "./order_details_model";
import type { OrderRecord } from "./order_record";

// `on_saved` reloads the order; the form stays (busy) until the reloaded
// record is there, so the address never flashes back to the old one.
export function CustomerCard({ order, on_saved }: { order: OrderRecord; on_saved: () => Promise<void> | void }) {
  const { t } = useLanguage();
  const [form, set_form] = useState<AddressForm | null>(null);
  const [busy, set_busy] = useState(false);
  const dialogs = useCommerceDialogs();
  const delivery = delivery_lines(order);
  const email = text_of(order.buyerEmail);
  const phone = customer_phone(order);

  const save = async () => {
    if (!form) return;
    set_busy(true);
    try {
      await commands.update_order_delivery(order.id, form);
    } catch (failure) {
      set_busy(false);
      void dialogs.alert(failure_note("od_addr_save_fail", failure));
      return;
    }
    await on_saved();
    set_form(null);
    set_busy(false);
  };

  const field = (name: keyof AddressForm, placeholder_key: string) => (
    <input
      className="od-input"
      value={form?.[name] ?? ""}
      placeholder={t(placeholder_key)}
      aria-label={t(placeholder_key)}
      disabled={busy}
      onChange={(event) => {
        const value = event.target.value;
        set_form((current) => (current ? { ...current, [name]: value } : current));
      }}
    />
  );

  return (
    <section className="card od-card od-customer" aria-labelledby="od-customer-title">
      <div className="od-card-head">
        <h3 className="od-card-title" id="od-customer-title">
          {t("ord_col_client")}
        </h3>
        {!form && (
          <button type="button" className="btn btn-ghost od-edit" onClick={() => set_form(address_form_of(order))}>
            {t("common_edit")}
          </button>
        )}
      </div>
      <div className="od-customer-name">{customer_name(order)}</div>
      {email && <div className="od-muted">{email}</div>}
      {phone && <div className="od-muted">{phone}</div>}
      <hr className="od-rule" />
      {form ? (
        <form
          className="od-address-form"
          onSubmit={(event) => {
            event.preventDefault();
            void save();
          }}
        >
          <div className="od-form-row">
            {field("firstName", "auth_first_name")}
            {field("lastName", "auth_last_name")}
          </div>
          {field("company", "auth_company")}
          {field("street", "addr_street")}
          <div className="od-form-row od-form-row-zip">
            {field("zipCode", "addr_zip")}
            {field("city", "addr_city")}
          </div>
          <div className="od-form-row">
            {field("country", "addr_country")}
            {field("phone", "auth_phone")}
          </div>
          <div className="od-form-actions">
            <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => set_form(null)}>
              {t("common_cancel")}
            </button>
            <button type="submit" className="btn btn-primary" disabled={busy}>
              {busy ? t("od_saving") : t("common_save")}
            </button>
          </div>
        </form>
      ) : (
        <div className="od-address" data-testid="od-delivery-address">
          <div className="od-address-name">{delivery.name}</div>
          {delivery.lines.map((line, index) => (
            <div key={index}>{line}</div>
          ))}
        </div>
      )}
      {dialogs.dialog}
    </section>
  );
}
