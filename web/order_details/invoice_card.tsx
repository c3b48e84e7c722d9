// The invoice made from the order: its number, type and states with the
// PDF actions, or the button that drafts one from the order, opens it for
// review and issues it (`save_invoice`, then `issue_invoice`); below, the
// invoice data the buyer gave. Every failure, the load of the order's
// invoice included, shows in the card's message line; the editor stays
// open after a failed issue.
import { useCallback, useEffect, useState, type ComponentType } from "react";
import { error_text } from "../bridge/call_command";
import { useLanguage } from "../i18n/language";
import { CommerceModal } from "../shared/commerce/commerce";
import * as commands from "./api";
import { invoice_created_message, invoice_header, invoice_rows, text_of } from "./order_details_model";
import type { OrderInvoice, OrderRecord } from "./order_record";
import { apply_seller_memory, remember_seller } from "../state/invoice_seller";

export type InvoiceValue = Record<string, unknown>;

// The invoice editor as the order details open it.
export interface InvoiceEditorProps {
  value: InvoiceValue;
  title: string;
  submit_label: string;
  busy: boolean;
  error: string | null;
  on_submit: (value: InvoiceValue) => void;
  on_close: () => void;
}

// The PDF document of a stored invoice: its preview element, download and print.
export interface InvoicePdfActions {
  Preview: ComponentType<{ invoice: OrderInvoice }>;
  download: (invoice: OrderInvoice) => Promise<void>;
  print: (invoice: OrderInvoice) => Promise<void>;
}

type Message = { text: string; tone: "error" | "ok" };

export function InvoiceCard({
  order,
  editor: Editor = DraftReview,
  pdf,
}: {
  order: OrderRecord;
  editor?: ComponentType<InvoiceEditorProps>;
  pdf?: InvoicePdfActions;
}) {
  const { t } = useLanguage();
  const [invoice, set_invoice] = useState<OrderInvoice | null | undefined>(undefined);
  const [message, set_message] = useState<Message | null>(null);
  const [busy, set_busy] = useState(false);
  const [draft, set_draft] = useState<InvoiceValue | null>(null);
  const [preview, set_preview] = useState(false);
  const order_id = order.id;

  const load = useCallback(async () => {
    try {
      set_invoice((await commands.get_invoice_for_order(order_id)) ?? null);
      return true;
    } catch (failure) {
      set_invoice(null);
      set_message({ text: error_text(failure, t), tone: "error" });
      return false;
    }
  }, [order_id, t]);

  useEffect(() => {
    set_message(null);
    void load();
  }, [load]);

  const fail = (failure: unknown) => set_message({ text: error_text(failure, t), tone: "error" });

  const create = async () => {
    set_busy(true);
    set_message(null);
    try {
      set_draft(apply_seller_memory(await commands.invoice_draft_from_order(order_id)));
    } catch (failure) {
      fail(failure);
    } finally {
      set_busy(false);
    }
  };

  const issue = async (value: InvoiceValue) => {
    set_busy(true);
    set_message(null);
    try {
      const id = commands.id_of(await commands.save_invoice(value));
      const issued = await commands.issue_invoice(id);
      remember_seller(value);
      set_draft(null);
      if (await load()) set_message({ text: invoice_created_message(issued ?? {}, t), tone: "ok" });
    } catch (failure) {
      fail(failure);
    } finally {
      set_busy(false);
    }
  };

  const run_pdf = async (action: (invoice: OrderInvoice) => Promise<void>) => {
    if (!invoice) return;
    set_busy(true);
    set_message(null);
    try {
      await action(invoice);
    } catch (failure) {
      fail(failure);
    } finally {
      set_busy(false);
    }
  };

  const header = invoice ? invoice_header(invoice) : null;
  const rows = invoice_rows(order);
  return (
    <section className="card od-card od-invoice" aria-labelledby="od-invoice-title">
      <div className="od-card-head">
        <h3 className="od-card-title" id="od-invoice-title">
          {t("od_invoice_details")}
        </h3>
        {invoice && header ? (
          <span className="od-tag od-tag-accent">{header.number ?? t("invoice_draft_number")}</span>
        ) : (
          invoice === null && (
            <button type="button" className="btn btn-primary od-create-invoice" disabled={busy} onClick={create}>
              {t("od_create_invoice")}
            </button>
          )
        )}
      </div>
      {invoice && header && (
        <div className="od-invoice-doc">
          <div>
            <div className="od-invoice-type">{t(header.type_key)}</div>
            <div className="od-muted">{header.status_line}</div>
          </div>
          {pdf && (
            <div className="od-icon-buttons">
              <button type="button" className="btn btn-secondary btn-icon" title="Podglad PDF" disabled={busy} onClick={() => set_preview(true)}>
                👁
              </button>
              <button type="button" className="btn btn-secondary btn-icon" title="Pobierz PDF" disabled={busy} onClick={() => run_pdf(pdf.download)}>
                ⤓
              </button>
              <button type="button" className="btn btn-secondary btn-icon" title="Drukuj" disabled={busy} onClick={() => run_pdf(pdf.print)}>
                🖶
              </button>
            </div>
          )}
        </div>
      )}
      {message && (
        <div className={`od-card-message od-card-message-${message.tone}`} role={message.tone === "error" ? "alert" : "status"}>
          {message.text}
        </div>
      )}
      {rows.length > 0 && (
        <div className="od-invoice-rows">
          {rows.map((row, index) => (
            <div className="od-fact" key={index}>
              <span className="od-fact-label">{"key" in row.label ? t(row.label.key) : row.label.text}</span>
              <span className="od-fact-value">{row.value}</span>
            </div>
          ))}
        </div>
      )}
      {draft && (
        <Editor
          value={draft}
          title={t("od_invoice_preview")}
          submit_label={t("od_create_invoice")}
          busy={busy}
          error={message?.tone === "error" ? message.text : null}
          on_submit={(value) => void issue(value)}
          on_close={() => set_draft(null)}
        />
      )}
      {preview && invoice && pdf && (
        <CommerceModal title={header?.number ?? t("invoice_draft_number")} on_close={() => set_preview(false)} wide>
          <pdf.Preview invoice={invoice} />
          <div className="commerce-modal-actions">
            <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => run_pdf(pdf.download)}>
              PDF
            </button>
            <button type="button" className="btn btn-primary" disabled={busy} onClick={() => run_pdf(pdf.print)}>
              {t("od_print")}
            </button>
          </div>
        </CommerceModal>
      )}
    </section>
  );
}

// The review of a drafted invoice where no full editor is at hand: the
// buyer and the lines as drafted, issued unchanged.
function DraftReview({ value, title, submit_label, busy, error, on_submit, on_close }: InvoiceEditorProps) {
  const { t } = useLanguage();
  const items = Array.isArray(value.items) ? (value.items as Record<string, unknown>[]) : [];
  return (
    <CommerceModal title={title} on_close={on_close}>
      <div className="od-fact">
        <span className="od-fact-label">{t("od_invoice_buyer")}</span>
        <span className="od-fact-value">{[text_of(value.buyerName), text_of(value.buyerTaxId)].filter(Boolean).join(" · ") || "—"}</span>
      </div>
      <table className="od-table">
        <tbody>
          {items.map((item, index) => (
            <tr key={index}>
              <td>{text_of(item.name) || "—"}</td>
              <td className="od-num">{text_of(item.quantity)}</td>
              <td className="od-num">
                {text_of(item.unitNet)} {text_of(value.currency)}
              </td>
              <td className="od-num">{text_of(item.taxRate)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {error && (
        <div className="od-card-message od-card-message-error" role="alert">
          {error}
        </div>
      )}
      <div className="commerce-modal-actions">
        <button type="button" className="btn btn-secondary" disabled={busy} onClick={on_close}>
          {t("common_cancel")}
        </button>
        <button type="button" className="btn btn-primary" disabled={busy} onClick={() => on_submit(value)}>
          {submit_label}
        </button>
      </div>
    </CommerceModal>
  );
}
