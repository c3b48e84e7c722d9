// The returns view: every return case of the seller with the four figures,
// the filters (text, status, account), the table page by page with one
// button per step of a case, the confirmation of the refund, close,
// rejection and deletion, the rejection form of Allegro returns, and the
// marketplace import. The details, the case editor and the label flow live
// here too and share the view's list, busy flag and message bars. The list
// is use_returns_list.ts, the actions use_return_actions.ts.
import { useCallback, useEffect } from "react";
import { error_text } from "../bridge/call_command";
import { useLanguage } from "../i18n/language";
import { platform_name } from "../shared/channels";
import { CommerceHeader, CommerceModal, CommercePage, EmptyState, FormField, KpiStrip, Pager } from "../shared/commerce/commerce";
import { FilterBar, ListFailure } from "../shared/list/filter_bar";
import { money_text } from "../shared/money";
import { note_text } from "../shared/notes";
import { useIntegrations } from "../state/shared_state";
import { ReturnDetailsDialog, ReturnEditorDialog } from "./return_details";
import { case_ref, RETURN_STATUSES, status_name } from "./return_format";
import { CONFIRM_TEXTS, CONFIRM_TITLES, REJECTION_CODES, rejection_blocked, type ConfirmAction, type StatusFilter } from "./returns_model";
import { ReturnsTable } from "./returns_table";
import type { ImportViewSlots } from "../state/import_slots";
import { useReturnActions } from "./use_return_actions";
import { useReturnsList } from "./use_returns_list";
import { has_shipx } from "./view_ops";
import "./returns.css";

const CONFIRM_ICONS: Record<ConfirmAction, string> = { refund: "↺", close: "■", reject: "⊘", delete: "✕" };
const STATUS_CHOICES: readonly StatusFilter[] = [...RETURN_STATUSES, "ALL"];

export function ReturnsView({ slots = {}, now = Date.now }: { slots?: ImportViewSlots; now?: () => number }) {
  const { t, locale, language } = useLanguage();
  const list = useReturnsList({ now, t, locale });
  const { integrations, refresh: refresh_integrations } = useIntegrations();

  useEffect(() => {
    // The integrations held until now stay on a failure.
    refresh_integrations().catch((failure: unknown) => console.error("returns: integrations", failure));
  }, [refresh_integrations]);

  const actions = useReturnActions({ integrations, reload: list.reload, slots, now, t, locale, language });
  const { busy, error, success, confirming, rejecting, set_rejecting, labels, ops } = actions;
  const shipx = has_shipx(integrations);
  const { shown, numbers } = list;
  const details_item = actions.details_id === null ? null : (list.cases.find((item) => item.id === actions.details_id) ?? null);
  const editor_item = actions.editor_id === null ? null : (list.cases.find((item) => item.id === actions.editor_id) ?? null);
  const { set_page } = list;
  const on_page_change = useCallback((next: number) => set_page(next), [set_page]);

  return (
    <CommercePage>
      <div className="ret-view" data-view="returns">
        <CommerceHeader
          title={t("nav_returns")}
          subtitle={t("return_subtitle")}
          action={
            <div className="ret-header-actions">
              <button
                type="button"
                className="btn btn-secondary"
                data-action="import"
                disabled={busy}
                onClick={() => actions.set_import_open(true)}
              >
                <span className={actions.importing ? "spin" : undefined} aria-hidden="true">
                  ⟳
                </span>{" "}
                {t("return_import_open")}
              </button>
              {actions.snapshot && slots.progress_panel?.(actions.snapshot)}
            </div>
          }
        />
        {actions.summary && slots.summary_banner?.(actions.summary, actions.dismiss_summary)}

        <KpiStrip
          items={[
            { label: t("return_kpi_open"), value: numbers.open },
            { label: t("return_kpi_received"), value: numbers.received, tone: numbers.received > 0 ? "warn" : "default" },
            { label: t("return_kpi_overdue"), value: numbers.overdue, tone: numbers.overdue > 0 ? "danger" : "good" },
            { label: t("return_kpi_refunds"), value: numbers.refunds, tone: numbers.refunds_pending ? "warn" : "default" },
          ]}
        />

        <ListFailure prefix="ret" text={list.failure === null ? null : error_text(list.failure, t)} />
        {error !== null && (
          <div className="ret-alert ret-alert-error" role="alert" data-bar="error">
            {note_text(error, t)}
          </div>
        )}
        {success !== null && (
          <div className="ret-alert ret-alert-good" role="status" data-bar="success">
            {note_text(success, t)}
          </div>
        )}

        <FilterBar
          prefix="ret"
          rows={false}
          search={{ label: t("common_search"), value: list.filters.search, placeholder: t("return_search"), on_change: list.set_search }}
          status={{
            kind: "select",
            label: t("ord_status"),
            choices: STATUS_CHOICES,
            current: list.filters.status,
            name: (value) => `${value === "ALL" ? t("common_all") : status_name(t, value)} (${list.by_status[value]})`,
            on_choose: list.set_status,
          }}
          channels={{ label: t("dash_by_account"), selected: list.filters.accounts, options: list.options, on_change: list.set_accounts }}
        />

        <section className="ret-table-card card" aria-busy={list.loading}>
          {list.loading ? (
            <div className="ret-spinner" role="status" aria-label={t("common_loading")}>
              <span className="spin ret-spinner-ring" />
            </div>
          ) : shown.rows.length > 0 ? (
            <div className="ret-table-scroll">
              <ReturnsTable
                rows={shown.rows}
                t={t}
                locale={locale}
                today={list.today}
                busy={busy}
                shipx={shipx}
                platform_name={platform_name}
                on_action={actions.on_action}
              />
            </div>
          ) : list.cases.length === 0 && list.unfiltered ? (
            <div className="ret-first-run" data-state="first-run">
              <EmptyState title={t("return_import_empty_title")} detail={t("return_import_empty_detail")} />
              {slots.import_list?.(actions.import_props)}
            </div>
          ) : (
            <EmptyState title={t("return_empty")} detail={t("return_empty_detail")} />
          )}
        </section>
        {!list.loading && (
          <Pager
            page={shown.page}
            page_size={list.page_size}
            total={list.listed.length}
            on_page_change={on_page_change}
            on_page_size_change={list.set_page_size}
          />
        )}

        {confirming && (
          <CommerceModal title={t(CONFIRM_TITLES[confirming.action])} on_close={actions.cancel_confirm}>
            <div className="ret-confirm" data-dialog="confirm" data-confirm={confirming.action}>
              <div className={`ret-confirm-icon ret-confirm-${confirming.action}`} aria-hidden="true">
                {CONFIRM_ICONS[confirming.action]}
              </div>
              <h4 className="ret-confirm-heading">{t(CONFIRM_TITLES[confirming.action])}</h4>
              <p className="ret-confirm-text">{t(CONFIRM_TEXTS[confirming.action], { ref: case_ref(confirming.item) })}</p>
              {confirming.action === "refund" && (
                <p className="ret-confirm-amount">
                  {money_text(Number(confirming.item.refundAmount) || 0, confirming.item.currency, locale)}
                </p>
              )}
              <div className="ret-footer">
                <button type="button" className="btn btn-secondary" disabled={busy} onClick={actions.cancel_confirm}>
                  {t("common_cancel")}
                </button>
                <button
                  type="button"
                  className={`btn ${confirming.action === "refund" ? "btn-primary" : "btn-danger"}`}
                  data-action="confirm"
                  disabled={busy}
                  onClick={actions.confirm}
                >
                  {busy ? t("common_please_wait") : t("common_confirm")}
                </button>
              </div>
            </div>
          </CommerceModal>
        )}

        {rejecting && (
          <CommerceModal title={t("return_action_reject")} on_close={() => set_rejecting(null)}>
            <form
              className="ret-dialog"
              data-dialog="rejection"
              onSubmit={(event) => {
                event.preventDefault();
                void actions.submit_rejection();
              }}
            >
              <FormField label={t("return_rejection_code")}>
                <select value={rejecting.code} onChange={(event) => set_rejecting({ ...rejecting, code: event.target.value })}>
                  {REJECTION_CODES.map((entry) => (
                    <option key={entry.code} value={entry.code}>
                      {t(entry.label)}
                    </option>
                  ))}
                </select>
              </FormField>
              <FormField label={t("return_field_details")}>
                <textarea
                  rows={5}
                  value={rejecting.reason}
                  onChange={(event) => set_rejecting({ ...rejecting, reason: event.target.value })}
                />
              </FormField>
              {error !== null && (
                <div className="ret-alert ret-alert-error" role="alert">
                  {note_text(error, t)}
                </div>
              )}
              <div className="ret-footer">
                <button type="button" className="btn btn-secondary" onClick={() => set_rejecting(null)}>
                  {t("common_cancel")}
                </button>
                <button
                  type="submit"
                  className="btn btn-danger"
                  data-action="submit-rejection"
                  disabled={busy || rejection_blocked(rejecting.code, rejecting.reason)}
                >
                  {busy ? t("common_please_wait") : t("return_action_reject")}
                </button>
              </div>
            </form>
          </CommerceModal>
        )}

        {actions.import_open && (
          <CommerceModal title={t("return_import_title")} on_close={() => actions.set_import_open(false)}>
            <div className="ret-dialog" data-dialog="import">
              <p className="ret-sub-text">{t("return_import_subtitle")}</p>
              {slots.import_list?.(actions.import_props)}
              {error !== null && (
                <div className="ret-alert ret-alert-error" role="alert">
                  {note_text(error, t)}
                </div>
              )}
              <div className="ret-footer">
                <button type="button" className="btn btn-secondary" onClick={() => actions.set_import_open(false)}>
                  {t("common_close")}
                </button>
                <button
                  type="button"
                  className="btn btn-primary"
                  data-action="import-all"
                  disabled={busy || actions.import_all_count === 0}
                  onClick={actions.import_all}
                >
                  {t("return_import_all", { n: actions.import_all_count })}
                </button>
              </div>
            </div>
          </CommerceModal>
        )}

        {details_item && (
          <ReturnDetailsDialog
            ops={ops}
            item={details_item}
            labels={labels}
            on_close={actions.close_details}
            on_edit={actions.open_editor}
          />
        )}
        {editor_item && <ReturnEditorDialog ops={ops} item={editor_item} on_close={actions.close_editor} />}
        {labels.dialog}
      </div>
    </CommercePage>
  );
}
