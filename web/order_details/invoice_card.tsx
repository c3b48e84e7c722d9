// The invoice made from the order: its number, type and states with the
// PDF actions, or the button that drafts one from the order, opens it in
// the invoice editor and issues it (`save_invoice`, then `issue_invoice`);
// below, the invoice data the buyer gave. Every failure, the load of the
// order's invoice included, shows in the card's message line; the editor
// stays open after a failed issue. A draft saved before its issue failed is
// the order's invoice from then on: the card offers to issue it, and a new
// submit of the editor changes that draft instead of adding a second one.
import { useCallback, useEffect, useState, type ComponentType } from "react";
import { note_text, type Note } from "../shared/notes";
import { useLanguage } from "../i18n/language";
import { CommerceModal } from "../shared/commerce/commerce";
import { InvoiceEditor, type InvoiceEditorProps } from "../shared/invoices/invoice_editor";
import { InvoicePdfPreview } from "../shared/invoices/invoice_pdf_preview";
import { drafted_value, save_invoice_input, type InvoiceValue } from "../shared/invoices/invoice_value";
import { invoice_pdf_download, invoice_pdf_print } from "../shared/invoices/pdf";
import * as commands from "./api";
import { invoice_created_message, invoice_header, invoice_rows } from "./order_details_model";
import type { OrderInvoice, OrderRecord } from "./order_record";
import { apply_seller_memory, remember_seller } from "../state/invoice_seller";

export type { InvoiceEditorProps };

// The PDF document of a stored invoice: its preview element, download and print.
export interface InvoicePdfActions {
  Preview: ComponentType<{ invoice: OrderInvoice }>;
  download: (invoice: OrderInvoice) => Promise<void>;
  print: (invoice: OrderInvoice) => Promise<void>;
}

const PDF: InvoicePdfActions = { Preview: InvoicePdfPreview, download: invoice_pdf_download, print: invoice_pdf_print };

// Kept as values and read in the language of the moment when shown.
type Message = { tone: "error"; note: Note } | { tone: "ok"; issued: { invoiceNumber?: string | null; warningCode?: string | null } };

function message_text(message: Message, t: (key: string, params?: Record<string, unknown>) => string): string {
  return message.tone === "error" ? note_text(message.note, t) : invoice_created_message(message.issued, t);
}

export function InvoiceCard({
  order,
  editor: Editor = InvoiceEditor,
  pdf = PDF,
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
      set_message({ note: { failure }, tone: "error" });
      return false;
    }
  }, [order_id]);

  useEffect(() => {
    set_message(null);
    void load();
  }, [load]);

  const fail = (failure: unknown) => set_message({ note: { failure }, tone: "error" });

  const create = async () => {
    set_busy(true);
    set_message(null);
    try {
      set_draft(drafted_value(apply_seller_memory(await commands.invoice_draft_from_order(order_id))));
    } catch (failure) {
      fail(failure);
    } finally {
      set_busy(false);
    }
  };

  // The saved draft of this order, when its issue has not happened yet.
  const saved_draft = invoice && invoice.status === "DRAFT" && invoice.id !== null && invoice.id !== undefined ? invoice : null;

  const finish_issue = async (id: string | number, value: InvoiceValue | null) => {
    const issued = await commands.issue_invoice(id);
    if (value) remember_seller(value);
    set_draft(null);
    if (await load()) set_message({ issued: issued ?? {}, tone: "ok" });
  };

  const issue = async (value: InvoiceValue) => {
    set_busy(true);
    set_message(null);
    let saved: string | number | null = null;
    try {
      // A draft saved by an earlier submit is changed, not added again.
      const input = saved_draft
        ? {
            ...value,
            id: saved_draft.id as string | number,
            expectedRevision: typeof saved_draft.revision === "number" ? saved_draft.revision : undefined,
          }
        : value;
      saved = commands.id_of(await commands.save_invoice(save_invoice_input(input)));
      await finish_issue(saved, value);
    } catch (failure) {
      // The draft stands once saved: reload it so that the card offers its issue.
      if (saved !== null) await load();
      fail(failure);
    } finally {
      set_busy(false);
    }
  };

  const issue_saved_draft = async () => {
    if (!saved_draft) return;
    set_busy(true);
    set_message(null);
    try {
      await finish_issue(saved_draft.id as string | number, null);
    } catch (failure) {
      await load();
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

  const header = invoice ? invoice_header(invoice, t) : null;
  const rows = invoice_rows(order);
  return (
    <section className="card od-card od-invoice" aria-labelledby="od-invoice-title">
      <div className="od-card-head">
        <h3 className="od-card-title" id="od-invoice-title">
          {t("od_invoice_details")}
        </h3>
        {invoice && header ? (
          <span className="od-invoice-head">
            <span className="od-tag od-tag-accent">{header.number ?? t("invoice_draft_number")}</span>
            {saved_draft && (
              <button type="button" className="btn btn-primary od-issue-draft" disabled={busy} onClick={() => void issue_saved_draft()}>
                {t("od_invoice_issue_draft")}
              </button>
            )}
          </span>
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
              <button
                type="button"
                className="btn btn-secondary btn-icon"
                title="Podgląd PDF"
                disabled={busy}
                onClick={() => set_preview(true)}
              >
                ◉
              </button>
              <button
                type="button"
                className="btn btn-secondary btn-icon"
                title="Pobierz PDF"
                disabled={busy}
                onClick={() => run_pdf(pdf.download)}
              >
                ⤓
              </button>
              <button
                type="button"
                className="btn btn-secondary btn-icon"
                title="Drukuj"
                disabled={busy}
                onClick={() => run_pdf(pdf.print)}
              >
                ▤
              </button>
            </div>
          )}
        </div>
      )}
      {message && (
        <div className={`od-card-message od-card-message-${message.tone}`} role={message.tone === "error" ? "alert" : "status"}>
          {message_text(message, t)}
        </div>
      )}
      {rows.length > 0 && (
        <div className="od-invoice-rows">
          {rows.map((row, index) => (
            <div className="od-fact" key={index}>
              <span className="od-fact-label">{"key" in row.label ? t(row.label.key) : row.label.text}</span>
              <span className="od-fact-value">{row.value_key ? t(row.value_key) : row.value}</span>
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
          on_change={set_draft}
          notice={
            message?.tone === "error" ? (
              <div className="od-card-message od-card-message-error" role="alert">
                {message_text(message, t)}
              </div>
            ) : null
          }
          on_submit={(value) => void issue(value)}
          on_close={() => set_draft(null)}
        />
      )}
      {preview && invoice && pdf && (
        <CommerceModal title={header?.number ?? t("invoice_draft_number")} on_close={() => set_preview(false)} wide>
          <pdf.Preview invoice={invoice} />
          {message?.tone === "error" && (
            <div className="od-card-message od-card-message-error" role="alert">
              {message_text(message, t)}
            </div>
          )}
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
