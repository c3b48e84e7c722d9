// The invoices view: every invoice of the signed-in user with its status
// and KSeF state, four figures over the whole list, the status filter and
// the search, and every action on an invoice. It opens the invoice editor,
// the PDF preview and the seller profiles and KSeF dialog. It keeps no
// cache: it loads when opened and again after every action.
import { useCallback, useEffect, useMemo, useState } from "react";
import { locale_for } from "../i18n/dictionary";
import { useLanguage } from "../i18n/language";
import { CommerceHeader, CommerceModal, CommercePage, EmptyState, FormField, KpiStrip, StatusBadge } from "../shared/commerce/commerce";
import { InvoiceEditor } from "../shared/invoices/invoice_editor";
import { InvoicePdfPreview } from "../shared/invoices/invoice_pdf_preview";
import {
  invoice_to_save_input,
  new_invoice_value,
  save_invoice_input,
  type InvoiceValue,
  type StoredInvoice,
} from "../shared/invoices/invoice_value";
import { invoice_pdf_download, invoice_pdf_print, save_download } from "../shared/invoices/pdf";
import { apply_seller_memory } from "../state/invoice_seller";
import * as commands from "./api";
import {
  KSEF_KEYS,
  STATUS_FILTERS,
  STATUS_KEYS,
  currency_text,
  date_text,
  invoice_figures,
  invoice_listed,
  ksef_tone,
  row_actions,
  status_tone,
  xml_file_name,
  type RowAction,
  type StatusFilter,
  with_corrected_invoices,
} from "./invoices_model";
import { SellerSettingsDialog } from "./seller_settings_dialog";
import "./invoices.css";
import { KSEF_CONNECTION_KEYS, code_words } from "../shared/invoices/status_words";
import { note_text, type Note } from "../shared/notes";

// Glyphs the interface's fonts carry; each button is named by its title.
const ICONS: Record<RowAction, string> = {
  details: "◉",
  edit: "✎",
  issue: "➤",
  ksef: "⇪",
  upo: "UPO",
  pdf: "⤓",
  print: "▤",
  xml: "XML",
  paid: "✓",
  correct: "↺",
  delete: "✕",
};

// The editor's value of a stored invoice; a correction keeps what its
// document says of the invoice it corrects (the preview shows it).
function editor_value(invoice: StoredInvoice): InvoiceValue {
  const value = invoice_to_save_input(invoice);
  if (invoice.documentType !== "CORRECTION") return value;
  return {
    ...value,
    correctedInvoiceNumber: invoice.correctedInvoiceNumber,
    correctedInvoiceIssueDate: invoice.correctedInvoiceIssueDate,
    correctedInvoiceKsefNumber: invoice.correctedInvoiceKsefNumber,
  };
}

export function InvoicesView() {
  const { t, language } = useLanguage();
  const locale = locale_for(language);
  const [invoices, set_invoices] = useState<StoredInvoice[]>([]);
  const [profiles, set_profiles] = useState<commands.SellerProfile[]>([]);
  const [loading, set_loading] = useState(true);
  const [busy, set_busy] = useState(false);
  const [error, set_error] = useState<Note | null>(null);
  const [search, set_search] = useState("");
  const [filter, set_filter] = useState<StatusFilter>("ALL");
  const [editor, set_editor] = useState<InvoiceValue | null>(null);
  const [preview, set_preview] = useState<StoredInvoice | null>(null);
  const [correcting, set_correcting] = useState<StoredInvoice | null>(null);
  const [reason, set_reason] = useState("");
  const [settings_open, set_settings_open] = useState(false);
  const [deleting, set_deleting] = useState<StoredInvoice | null>(null);

  const load = useCallback(async () => {
    set_loading(true);
    try {
      const [list, sellers] = await Promise.all([commands.list_invoices(), commands.list_invoice_seller_profiles()]);
      set_invoices(with_corrected_invoices(list ?? []));
      set_profiles(sellers ?? []);
    } catch (failure) {
      set_error({ failure });
    } finally {
      set_loading(false);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  // One action at a time: its failure in the error bar, the view reloaded in every case.
  const run = async (action: () => Promise<unknown>) => {
    set_busy(true);
    set_error(null);
    try {
      await action();
    } catch (failure) {
      set_error({ failure });
    } finally {
      await load();
      set_busy(false);
    }
  };

  const active_profile = profiles.find((profile) => profile.active) ?? null;
  const figures = useMemo(() => invoice_figures(invoices, locale), [invoices, locale]);
  const listed = invoices.filter((invoice) => invoice_listed(invoice, filter, search));
  const number_of = (invoice: StoredInvoice) => (invoice.invoiceNumber ? invoice.invoiceNumber : t("invoice_draft_number"));

  const submit_editor = async (value: InvoiceValue) => {
    set_busy(true);
    set_error(null);
    try {
      await commands.save_invoice(save_invoice_input(value));
      set_editor(null);
      await load();
    } catch (failure) {
      set_error({ failure });
    } finally {
      set_busy(false);
    }
  };

  const submit_correction = async () => {
    if (!correcting) return;
    set_busy(true);
    set_error(null);
    try {
      const id = await commands.create_invoice_correction(correcting.id, reason.trim());
      const list = with_corrected_invoices((await commands.list_invoices()) ?? []);
      set_invoices(list);
      set_correcting(null);
      set_reason("");
      const made = list.find((invoice) => String(invoice.id) === String(id));
      if (made) set_editor(editor_value(made));
    } catch (failure) {
      set_error({ failure });
    } finally {
      set_busy(false);
    }
  };

  const export_xml = async (invoice: StoredInvoice) => {
    const xml = await commands.get_invoice_fa3_xml(invoice.id);
    save_download(xml, "application/xml;charset=utf-8", xml_file_name(invoice));
  };

  const act = (invoice: StoredInvoice, action: RowAction) => {
    switch (action) {
      case "details":
        return set_preview(invoice);
      case "edit":
        return set_editor(editor_value(invoice));
      case "issue":
        return void run(() => commands.issue_invoice(invoice.id));
      case "ksef":
        return void run(() => commands.queue_invoice_to_ksef(invoice.id));
      case "upo":
        return void run(() => commands.archive_ksef_upo(String(invoice.ksefSubmissionId), invoice.id));
      case "pdf":
        return void run(() => invoice_pdf_download(invoice));
      case "print":
        return void run(() => invoice_pdf_print(invoice));
      case "xml":
        return void run(() => export_xml(invoice));
      case "paid":
        return void run(() => commands.mark_invoice_paid(invoice.id));
      case "correct":
        set_reason("");
        return set_correcting(invoice);
      case "delete":
        return set_deleting(invoice);
    }
  };
  const action_title = (action: RowAction): string =>
    ({
      details: t("common_details"),
      edit: t("common_edit"),
      issue: t("invoice_action_issue"),
      ksef: t("invoice_queue_ksef"),
      upo: "UPO",
      pdf: t("common_download_pdf"),
      print: t("od_print"),
      xml: "XML FA(3)",
      paid: t("invoice_action_paid"),
      correct: t("invoice_action_correct"),
      delete: t("invoice_action_delete"),
    })[action];
  const runs_command = (action: RowAction) => ["issue", "ksef", "upo", "pdf", "print", "xml"].includes(action);

  return (
    <CommercePage>
      <div className="inv-view" data-view="invoices">
        <CommerceHeader
          title={t("nav_invoices")}
          subtitle={t("invoice_subtitle")}
          action={
            <>
              <button type="button" className="btn btn-secondary" onClick={() => set_settings_open(true)}>
                {t("invoice_settings")}
              </button>
              <button
                type="button"
                className="btn btn-primary"
                disabled={active_profile === null}
                onClick={() => set_editor(apply_seller_memory(new_invoice_value()))}
              >
                {t("invoice_add")}
              </button>
            </>
          }
        />
        {error !== null && (
          <div className="inv-error" role="alert">
            {note_text(error, t)}
          </div>
        )}
        <KpiStrip
          items={[
            { label: t("invoice_kpi_documents"), value: figures.documents },
            { label: t("invoice_kpi_sales"), value: figures.sales, tone: "good" },
            { label: t("invoice_kpi_unpaid"), value: figures.unpaid, tone: figures.unpaid_tone },
            { label: t("invoice_kpi_ksef"), value: figures.ksef, tone: figures.ksef_tone },
          ]}
        />
        <div className="inv-module card">
          <div>
            <strong>{t("invoice_local_module")}</strong>
            <div className="inv-muted">{t("invoice_local_module_detail")}</div>
          </div>
          {active_profile && (
            <StatusBadge tone={active_profile.ksefConnectionStatus === "VERIFIED" ? "good" : "warn"}>
              {`${active_profile.displayName ?? ""} · KSeF ${code_words(KSEF_CONNECTION_KEYS, active_profile.ksefConnectionStatus ?? "NOT_CONFIGURED", t)}`}
            </StatusBadge>
          )}
          <button
            type="button"
            className="btn btn-secondary"
            disabled={busy}
            onClick={() => void run(() => commands.list_ksef_submissions())}
          >
            {t("invoice_refresh_queue")}
          </button>
        </div>
        {!loading && profiles.length === 0 && (
          <div className="inv-warning" role="status">
            <span>{t("invoice_seller_profile")}</span>
            <button type="button" className="btn btn-primary" onClick={() => set_settings_open(true)}>
              {t("invoice_profile_add")}
            </button>
          </div>
        )}
        <div className="inv-filters">
          <input
            type="search"
            className="inv-search"
            aria-label={t("invoice_search")}
            placeholder={t("invoice_search")}
            value={search}
            onChange={(event) => set_search(event.target.value)}
          />
          <div className="inv-status-filter" role="group">
            {STATUS_FILTERS.map((status) => (
              <button
                type="button"
                key={status}
                aria-pressed={filter === status}
                className={`btn ${filter === status ? "btn-primary" : "btn-secondary"}`}
                onClick={() => set_filter(status)}
              >
                {status === "ALL" ? t("common_all") : t(STATUS_KEYS[status])}
              </button>
            ))}
          </div>
        </div>
        <section className="card inv-table-card" aria-busy={loading}>
          {loading ? (
            <div className="inv-loading">{t("common_loading")}</div>
          ) : listed.length === 0 ? (
            <EmptyState title={t("invoice_empty")} detail={t("invoice_empty_detail")} />
          ) : (
            <table className="inv-table">
              <thead>
                <tr>
                  <th>{t("invoice_col_number")}</th>
                  <th>{t("invoice_col_buyer")}</th>
                  <th>{t("invoice_col_status")}</th>
                  <th>{t("invoice_col_ksef")}</th>
                  <th>{t("invoice_col_date")}</th>
                  <th className="inv-num">{t("invoice_col_amount")}</th>
                  <th />
                </tr>
              </thead>
              <tbody>
                {listed.map((invoice) => (
                  <tr key={String(invoice.id)} data-invoice-id={String(invoice.id)}>
                    <td>
                      <div className="inv-number">{number_of(invoice)}</div>
                      <div className="inv-muted">
                        {t(invoice.documentType === "CORRECTION" ? "invoice_type_correction" : "invoice_type_sales")}
                      </div>
                    </td>
                    <td>
                      <div>{invoice.buyerName}</div>
                      <div className="inv-muted">{invoice.buyerTaxId || invoice.externalOrderId || "-"}</div>
                    </td>
                    <td>
                      <StatusBadge tone={status_tone(invoice.status)}>
                        {STATUS_KEYS[invoice.status ?? ""] ? t(STATUS_KEYS[invoice.status ?? ""]) : invoice.status}
                      </StatusBadge>
                    </td>
                    <td>
                      <StatusBadge tone={ksef_tone(invoice)}>
                        {KSEF_KEYS[invoice.ksefStatus] ? t(KSEF_KEYS[invoice.ksefStatus]) : invoice.ksefStatus}
                      </StatusBadge>
                    </td>
                    <td>{date_text(invoice.issueDate, locale)}</td>
                    <td className="inv-num">{currency_text(Number(invoice.grossTotal ?? 0), invoice.currency || "PLN", locale)}</td>
                    <td className="inv-actions">
                      {row_actions(invoice).map((action) => (
                        <button
                          type="button"
                          key={action}
                          className={`btn btn-ghost btn-icon${action === "delete" ? " inv-danger" : ""}`}
                          title={action_title(action)}
                          aria-label={action_title(action)}
                          disabled={runs_command(action) && busy}
                          onClick={() => act(invoice, action)}
                        >
                          {ICONS[action]}
                        </button>
                      ))}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </section>
      </div>
      {editor && (
        <InvoiceEditor
          value={editor}
          title={editor.id !== undefined ? t("invoice_edit") : t("invoice_add")}
          submit_label={t("common_save")}
          busy={busy}
          on_change={set_editor}
          on_close={() => set_editor(null)}
          on_submit={(value) => void submit_editor(value)}
          notice={
            error !== null ? (
              <div className="inv-error" role="alert">
                {note_text(error, t)}
              </div>
            ) : null
          }
        />
      )}
      {preview && (
        <CommerceModal title={number_of(preview)} on_close={() => set_preview(null)} wide>
          <InvoicePdfPreview invoice={preview} />
          {error !== null && (
            <div className="inv-error" role="alert">
              {note_text(error, t)}
            </div>
          )}
          <div className="commerce-modal-actions">
            <button
              type="button"
              className="btn btn-secondary"
              disabled={busy}
              onClick={() => void run(() => invoice_pdf_download(preview))}
            >
              PDF
            </button>
            <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void run(() => invoice_pdf_print(preview))}>
              {t("od_print")}
            </button>
          </div>
        </CommerceModal>
      )}
      {correcting && (
        <CommerceModal title={t("invoice_action_correct")} on_close={() => set_correcting(null)}>
          {error !== null && (
            <div className="inv-error" role="alert">
              {note_text(error, t)}
            </div>
          )}
          <FormField label={t("invoice_correction_prompt")}>
            <textarea rows={3} autoFocus value={reason} onChange={(event) => set_reason(event.target.value)} />
          </FormField>
          <div className="commerce-modal-actions">
            <button type="button" className="btn btn-secondary" onClick={() => set_correcting(null)}>
              {t("common_cancel")}
            </button>
            <button
              type="button"
              className="btn btn-primary"
              disabled={busy || reason.trim() === ""}
              onClick={() => void submit_correction()}
            >
              {busy ? t("common_please_wait") : t("invoice_action_correct")}
            </button>
          </div>
        </CommerceModal>
      )}
      {deleting && (
        <CommerceModal title={t("invoice_action_delete")} on_close={() => set_deleting(null)}>
          <p className="commerce-dialog-text">{t("invoice_delete_confirm")}</p>
          <p className="inv-number">{number_of(deleting)}</p>
          <div className="commerce-modal-actions">
            <button type="button" className="btn btn-secondary" onClick={() => set_deleting(null)}>
              {t("common_cancel")}
            </button>
            <button
              type="button"
              className="btn btn-danger"
              disabled={busy}
              onClick={() => {
                const id = deleting.id;
                set_deleting(null);
                void run(() => commands.delete_invoice_draft(id));
              }}
            >
              {t("common_delete")}
            </button>
          </div>
        </CommerceModal>
      )}
      {settings_open && <SellerSettingsDialog on_close={() => set_settings_open(false)} on_changed={() => void load()} />}
    </CommercePage>
  );
}
