// The invoice editor: one wide dialog in which a sales invoice or a
// correction is written before its caller saves it. Every edit hands a new
// value to `on_change`; the editor keeps no copy of the value. Its only
// command is the load of the seller profiles when it opens.
import { useEffect, useState, type ReactNode } from "react";
import { useLanguage } from "../../i18n/language";
import { locale_for, type MessageKey } from "../../i18n/dictionary";
import { CommerceModal, FormField } from "../commerce/commerce";
import { invoice_totals } from "./amounts";
import * as commands from "./api";
import type { SellerProfile } from "./api";
import { InvoicePdfPreview } from "./invoice_pdf_preview";
import { money_text } from "../money";
import {
  CURRENCIES,
  PAYMENT_METHODS,
  PAYMENT_STATES,
  TAX_RATES,
  TAX_TREATMENTS,
  address_text,
  invoice_value_complete,
  items_have_rate,
  new_invoice_item,
  type InvoiceItemInput,
  type InvoiceValue,
} from "./invoice_value";
import "./invoices.css";
import { PAYMENT_STATE_KEYS, code_words } from "./status_words";

export interface InvoiceEditorProps {
  value: InvoiceValue;
  title: string;
  submit_label: string;
  busy: boolean;
  on_change: (value: InvoiceValue) => void;
  on_close: () => void;
  on_submit: (value: InvoiceValue) => void;
  // The caller's message on this value (a refused save), above the buttons.
  notice?: ReactNode;
}

const text = (x: unknown): string => (typeof x === "string" ? x : typeof x === "number" ? String(x) : "");

// The profile's data as the value's seller.
export function apply_profile(value: InvoiceValue, profile: SellerProfile): InvoiceValue {
  const street = text(profile.street);
  const post_code = text(profile.postCode);
  const city = text(profile.city);
  return {
    ...value,
    sellerProfileId: profile.id,
    sellerName: text(profile.legalName),
    sellerTaxId: text(profile.nip),
    sellerStreet: street,
    sellerPostCode: post_code,
    sellerCity: city,
    sellerEmail: text(profile.email),
    sellerPhone: text(profile.phone),
    sellerCountry: text(profile.country),
    issuePlace: text(profile.issuePlace),
    bankAccount: text(profile.bankAccount),
    bankSwift: text(profile.bankSwift),
    sellerAddress: address_text(street, post_code, city),
  };
}

export function InvoiceEditor({ value, title, submit_label, busy, on_change, on_close, on_submit, notice }: InvoiceEditorProps) {
  const { t, language } = useLanguage();
  const [profiles, set_profiles] = useState<SellerProfile[]>([]);
  const [tab, set_tab] = useState<"form" | "pdf">("form");
  const locale = locale_for(language);
  const correction = value.documentType === "CORRECTION";

  // Loaded once when the dialog opens; a value without profile and id takes the active one.
  const [opened] = useState(value);
  useEffect(() => {
    let current = true;
    commands.list_invoice_seller_profiles().then(
      (list) => {
        if (!current) return;
        const loaded = list ?? [];
        set_profiles(loaded);
        const active = loaded.find((profile) => profile.active);
        if (active && !text(opened.sellerProfileId) && opened.id === undefined) on_change(apply_profile(opened, active));
      },
      () => current && set_profiles([]),
    );
    return () => {
      current = false;
    };
    // on_change of the opening value only; later values are the caller's.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [opened]);

  const set = (patch: Record<string, unknown>) => {
    const next: Record<string, unknown> = { ...value, ...patch };
    for (const [key, member] of Object.entries(patch)) if (member === undefined) delete next[key];
    on_change(next as InvoiceValue);
  };
  // Street, post code or city of one party: its address text follows.
  const set_address = (party: "seller" | "buyer", field: "Street" | "PostCode" | "City", input: string) => {
    const parts = { Street: value[`${party}Street`], PostCode: value[`${party}PostCode`], City: value[`${party}City`], [field]: input };
    set({ [`${party}${field}`]: input, [`${party}Address`]: address_text(parts.Street, parts.PostCode, parts.City) });
  };
  const optional_text = (key: string) => (event: { target: { value: string } }) =>
    set({ [key]: event.target.value === "" ? undefined : event.target.value });
  const plain = (key: string, transform: (x: string) => string = (x) => x) => ({
    value: text(value[key]),
    onChange: (event: { target: { value: string } }) => set({ [key]: transform(event.target.value) }),
  });
  const upper = (x: string) => x.toUpperCase();
  const set_item = (index: number, patch: Partial<InvoiceItemInput> & Record<string, unknown>) => {
    const items = value.items.map((item, at) => {
      if (at !== index) return item;
      const next: Record<string, unknown> = { ...item, ...patch };
      for (const [key, member] of Object.entries(patch)) if (member === undefined) delete next[key];
      return next as unknown as InvoiceItemInput;
    });
    set({ items });
  };
  const number_or_zero = (x: string) => (x === "" ? 0 : Number(x));

  const totals = invoice_totals(value.items);
  const money = (minor: number) => money_text(minor / 100, text(value.currency) || "PLN", locale);
  const party = (prefix: "seller" | "buyer", heading: MessageKey, extra?: ReactNode) => (
    <fieldset className="invoice-editor-section">
      <legend>{t(heading)}</legend>
      <div className="commerce-form-grid">
        <FormField label={t("invoice_field_name")}>
          <input {...plain(`${prefix}Name`)} />
        </FormField>
        <FormField label={t("invoice_field_tax_id")}>
          <input {...plain(`${prefix}TaxId`)} />
        </FormField>
        <FormField label={t("invoice_field_street")} span={2}>
          <input value={text(value[`${prefix}Street`])} onChange={(event) => set_address(prefix, "Street", event.target.value)} />
        </FormField>
        <FormField label={t("invoice_field_post_code")}>
          <input value={text(value[`${prefix}PostCode`])} onChange={(event) => set_address(prefix, "PostCode", event.target.value)} />
        </FormField>
        <FormField label={t("invoice_field_city")}>
          <input value={text(value[`${prefix}City`])} onChange={(event) => set_address(prefix, "City", event.target.value)} />
        </FormField>
        <FormField label={t("invoice_field_email")}>
          <input type="email" {...plain(`${prefix}Email`)} />
        </FormField>
        <FormField label={t("invoice_field_phone")}>
          <input {...plain(`${prefix}Phone`)} />
        </FormField>
        <FormField label={t("invoice_field_country")}>
          <input maxLength={2} {...plain(`${prefix}Country`, upper)} />
        </FormField>
        {extra}
      </div>
    </fieldset>
  );

  return (
    <CommerceModal title={title} on_close={on_close} wide>
      <div className="invoice-editor-tabs" role="tablist" aria-label="Widok faktury">
        <button
          type="button"
          role="tab"
          aria-selected={tab === "form"}
          className={`btn btn-ghost${tab === "form" ? " is-active" : ""}`}
          onClick={() => set_tab("form")}
        >
          Edycja
        </button>
        <button
          type="button"
          role="tab"
          aria-selected={tab === "pdf"}
          className={`btn btn-ghost${tab === "pdf" ? " is-active" : ""}`}
          onClick={() => set_tab("pdf")}
        >
          Podgląd PDF
        </button>
      </div>
      {tab === "pdf" ? (
        <InvoicePdfPreview invoice={value} />
      ) : (
        <div className="invoice-editor-form">
          <fieldset className="invoice-editor-section">
            <legend>{t("invoice_section_document")}</legend>
            <div className="commerce-form-grid">
              <FormField label={t("invoice_seller_profile")} span={2}>
                <select
                  value={text(value.sellerProfileId)}
                  onChange={(event) => {
                    const profile = profiles.find((candidate) => candidate.id === event.target.value);
                    if (profile) on_change(apply_profile(value, profile));
                  }}
                >
                  <option value="">—</option>
                  {profiles.map((profile) => (
                    <option key={profile.id} value={profile.id}>
                      {`${text(profile.displayName)} · ${text(profile.nip)}`}
                    </option>
                  ))}
                </select>
              </FormField>
              <FormField label={t("invoice_field_kind")}>
                <select disabled={correction} {...plain("invoiceKind")}>
                  <option value="VAT">VAT</option>
                  <option value="UPR">UPR</option>
                </select>
              </FormField>
              <FormField label={t("invoice_field_issue_date")}>
                <input type="date" {...plain("issueDate")} />
              </FormField>
              <FormField label={t("invoice_field_issue_place")}>
                <input {...plain("issuePlace")} />
              </FormField>
              <FormField label={t("invoice_field_sale_date")}>
                <input type="date" {...plain("saleDate")} />
              </FormField>
              <FormField label={t("invoice_field_due_date")}>
                <input type="date" {...plain("dueDate")} />
              </FormField>
              <FormField label={t("invoice_field_period_from")}>
                <input type="date" value={text(value.periodFrom)} onChange={optional_text("periodFrom")} />
              </FormField>
              <FormField label={t("invoice_field_period_to")}>
                <input type="date" value={text(value.periodTo)} onChange={optional_text("periodTo")} />
              </FormField>
              <FormField label={t("invoice_field_order")}>
                <input {...plain("externalOrderId")} />
              </FormField>
              <FormField label={t("invoice_field_payment")}>
                <select {...plain("paymentMethod")}>
                  {PAYMENT_METHODS.map(([code, key]) => (
                    <option key={code} value={code}>
                      {t(key)}
                    </option>
                  ))}
                </select>
              </FormField>
              <FormField label={t("invoice_field_payment_state")}>
                <select {...plain("paymentState")}>
                  {PAYMENT_STATES.map((state) => (
                    <option key={state} value={state}>
                      {code_words(PAYMENT_STATE_KEYS, state, t)}
                    </option>
                  ))}
                </select>
              </FormField>
              {value.paymentState === "PAID" && (
                <FormField label={t("invoice_field_payment_date")}>
                  <input type="date" value={text(value.paymentDate)} onChange={optional_text("paymentDate")} />
                </FormField>
              )}
              <FormField label={t("invoice_field_tax_treatment")}>
                <select {...plain("taxTreatment")}>
                  {TAX_TREATMENTS.map(([code, key]) => (
                    <option key={code} value={code}>
                      {t(key)}
                    </option>
                  ))}
                </select>
              </FormField>
              <FormField label={t("invoice_field_currency")}>
                <select
                  value={text(value.currency)}
                  onChange={(event) =>
                    set(
                      event.target.value === "PLN"
                        ? { currency: "PLN", currencyRate: undefined, currencyRateDate: undefined }
                        : { currency: event.target.value },
                    )
                  }
                >
                  {CURRENCIES.map((code) => (
                    <option key={code} value={code}>
                      {code}
                    </option>
                  ))}
                </select>
              </FormField>
              {value.currency !== "PLN" && (
                <>
                  <FormField label={t("invoice_field_currency_rate")}>
                    <input
                      type="number"
                      min={0.000001}
                      step={0.000001}
                      value={text(value.currencyRate)}
                      onChange={(event) => set({ currencyRate: event.target.value === "" ? undefined : Number(event.target.value) })}
                    />
                  </FormField>
                  <FormField label={t("invoice_field_currency_rate_date")}>
                    <input type="date" value={text(value.currencyRateDate)} onChange={optional_text("currencyRateDate")} />
                  </FormField>
                </>
              )}
              {items_have_rate(value, "ZW") && (
                <FormField label={t("invoice_field_exempt_basis")} span={2}>
                  <input {...plain("exemptTaxKind")} />
                </FormField>
              )}
              {items_have_rate(value, "NP") && (
                <FormField label={t("invoice_field_np_basis")} span={2}>
                  <input {...plain("npTaxKind")} />
                </FormField>
              )}
              {correction && (
                <FormField label={t("invoice_correction_prompt")} span={2}>
                  <textarea rows={2} {...plain("correctionReason")} />
                </FormField>
              )}
            </div>
          </fieldset>
          <fieldset className="invoice-editor-section">
            <legend>{t("invoice_section_tax_flags")}</legend>
            <div className="commerce-form-grid">
              <FormField label={t("invoice_field_bank_account")}>
                <input {...plain("bankAccount")} />
              </FormField>
              <FormField label={t("invoice_field_bank_swift")}>
                <input {...plain("bankSwift", upper)} />
              </FormField>
              {(
                [
                  ["splitPayment", "invoice_flag_split_payment"],
                  ["cashAccounting", "invoice_flag_cash_accounting"],
                  ["selfBilling", "invoice_flag_self_billing"],
                  ["reverseCharge", "invoice_flag_reverse_charge"],
                ] as const
              ).map(([key, label]) => (
                <label className="invoice-editor-check" key={key}>
                  <input type="checkbox" checked={value[key] === true} onChange={(event) => set({ [key]: event.target.checked })} />
                  {t(label)}
                </label>
              ))}
            </div>
          </fieldset>
          {party("seller", "invoice_section_seller")}
          {party(
            "buyer",
            "invoice_section_buyer",
            <label className="invoice-editor-check">
              <input
                type="checkbox"
                checked={value.buyerCompany === true}
                onChange={(event) => set({ buyerCompany: event.target.checked })}
              />
              {t("invoice_field_company")}
            </label>,
          )}
          <fieldset className="invoice-editor-section">
            <legend>{t("invoice_section_items")}</legend>
            {value.items.map((item, index) => (
              <div className="invoice-editor-item" key={index} data-testid="invoice-item">
                <div className="invoice-editor-item-row">
                  <FormField label={t("invoice_item_name")}>
                    <input value={text(item.name)} onChange={(event) => set_item(index, { name: event.target.value })} />
                  </FormField>
                  <FormField label="SKU">
                    <input placeholder="SKU" value={text(item.sku)} onChange={(event) => set_item(index, { sku: event.target.value })} />
                  </FormField>
                  <FormField label={t("invoice_item_qty")}>
                    <input
                      type="number"
                      step={0.01}
                      value={text(item.quantity)}
                      onChange={(event) => set_item(index, { quantity: number_or_zero(event.target.value) })}
                    />
                  </FormField>
                  <FormField label={t("invoice_item_unit")}>
                    <input value={text(item.unit)} onChange={(event) => set_item(index, { unit: event.target.value })} />
                  </FormField>
                  <FormField label={t("invoice_item_price")}>
                    <input
                      type="number"
                      min={0}
                      step={0.01}
                      value={text(item.unitNet)}
                      onChange={(event) => set_item(index, { unitNet: number_or_zero(event.target.value) })}
                    />
                  </FormField>
                  <FormField label={t("invoice_item_tax")}>
                    <select value={text(item.taxRate)} onChange={(event) => set_item(index, { taxRate: event.target.value })}>
                      {TAX_RATES.map((rate) => (
                        <option key={rate} value={rate}>
                          {rate}
                        </option>
                      ))}
                    </select>
                  </FormField>
                  <button
                    type="button"
                    className="btn btn-ghost btn-icon invoice-editor-item-delete"
                    aria-label={t("common_delete")}
                    title={t("common_delete")}
                    disabled={value.items.length <= 1}
                    onClick={() => set({ items: value.items.filter((_, at) => at !== index) })}
                  >
                    ×
                  </button>
                </div>
                <details className="invoice-editor-codes">
                  <summary>{t("invoice_item_codes")}</summary>
                  <div className="invoice-editor-item-row">
                    <input
                      placeholder="EAN / GTIN"
                      value={text(item.ean)}
                      onChange={(event) => set_item(index, { ean: event.target.value })}
                    />
                    <input
                      placeholder="PKWiU"
                      value={text(item.pkwiu)}
                      onChange={(event) => set_item(index, { pkwiu: event.target.value })}
                    />
                    <input placeholder="CN" value={text(item.cn)} onChange={(event) => set_item(index, { cn: event.target.value })} />
                    <input placeholder="PKOB" value={text(item.pkob)} onChange={(event) => set_item(index, { pkob: event.target.value })} />
                    <input
                      placeholder="GTU_01…GTU_13"
                      value={text(item.gtu)}
                      onChange={(event) => set_item(index, { gtu: event.target.value.toUpperCase() })}
                    />
                    <input
                      type="number"
                      min={0}
                      step={0.01}
                      placeholder="Rabat"
                      value={text(item.discount)}
                      onChange={(event) =>
                        set_item(index, { discount: event.target.value === "" ? undefined : Number(event.target.value) })
                      }
                    />
                  </div>
                </details>
              </div>
            ))}
            <button type="button" className="btn btn-secondary" onClick={() => set({ items: [...value.items, new_invoice_item()] })}>
              {t("invoice_add_item")}
            </button>
          </fieldset>
          <div className="invoice-editor-totals" data-testid="invoice-totals">
            <span>
              {t("invoice_total_net")}: <strong>{money(totals.net)}</strong>
            </span>
            <span>
              {t("invoice_total_tax")}: <strong>{money(totals.tax)}</strong>
            </span>
            <span>
              {t("invoice_total_gross")}: <strong>{money(totals.gross)}</strong>
            </span>
          </div>
          <FormField label={t("invoice_field_notes")} span={2}>
            <textarea rows={2} {...plain("notes")} />
          </FormField>
        </div>
      )}
      {notice}
      <div className="commerce-modal-actions">
        <button type="button" className="btn btn-secondary" onClick={on_close}>
          {t("common_cancel")}
        </button>
        <button
          type="button"
          className="btn btn-primary"
          disabled={busy || !invoice_value_complete(value)}
          onClick={() => on_submit(value)}
        >
          {busy ? t("common_please_wait") : submit_label}
        </button>
      </div>
    </CommerceModal>
  );
}
