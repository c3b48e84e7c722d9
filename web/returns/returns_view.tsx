// The returns view: every return case of the seller with the four figures,
// the filters (text, status, account), the table page by page with one
// button per step of a case, the confirmation of the refund, close,
// rejection and deletion, the rejection form of Allegro returns, and the
// marketplace import. The details, the case editor and the label flow live
// here too and share the view's list, busy flag and message bars.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { error_text } from "../bridge/call_command";
import { useLanguage } from "../i18n/language";
import { ChannelMultiSelect, platform_has, platform_name, short_platform_name } from "../shared/channels";
import { CommerceHeader, CommerceModal, CommercePage, EmptyState, FormField, KpiStrip, Pager } from "../shared/commerce/commerce";
import { money_text } from "../shared/money";
import type { Integration } from "../state/records";
import { useIntegrations } from "../state/shared_state";
import type { SyncSnapshot, SyncSummary } from "../state/sync_progress";
import {
  delete_return,
  execute_return_refund,
  list_returns,
  reject_marketplace_return,
  sync_marketplace_return_platform,
  transition_return,
  type ReturnCase,
  type ReturnStatus,
} from "./api";
import { ReturnDetailsDialog, ReturnEditorDialog } from "./return_details";
import { case_ref, RETURN_STATUSES, status_name, utc_today } from "./return_format";
import { import_accounts, import_steps, run_return_import } from "./return_import_run";
import { useReturnLabels } from "./return_labels";
import {
  account_counts,
  account_options,
  cache_fresh,
  cached_list,
  CONFIRM_TEXTS,
  CONFIRM_TITLES,
  figures,
  filter_cases,
  no_filter,
  page_slice,
  REJECTION_CODES,
  rejection_blocked,
  status_counts,
  store_list,
  type ConfirmAction,
  type RowAction,
  type StatusFilter,
} from "./returns_model";
import { ReturnsTable } from "./returns_table";
import type { ImportViewSlots } from "../state/import_slots";
import { has_shipx, type ReturnViewOps } from "./view_ops";
import "./returns.css";


const CONFIRM_ICONS: Record<ConfirmAction, string> = { refund: "↺", close: "■", reject: "⊘", delete: "✕" };

interface Confirmation {
  item: ReturnCase;
  action: ConfirmAction;
}

interface RejectionForm {
  item: ReturnCase;
  code: string;
  reason: string;
}

export function ReturnsView({ slots = {}, now = Date.now }: { slots?: ImportViewSlots; now?: () => number }) {
  const { t, locale, language } = useLanguage();
  const [list, set_list] = useState<ReturnCase[]>(() => cached_list() ?? []);
  const [loading, set_loading] = useState(() => cached_list() === null);
  const { integrations, refresh: refresh_integrations } = useIntegrations();
  const [busy, set_busy] = useState(false);
  const [error, set_error] = useState<string | null>(null);
  const [success, set_success] = useState<string | null>(null);
  const [search, set_search] = useState("");
  const [status, set_status] = useState<StatusFilter>("ALL");
  const [accounts, set_accounts] = useState<string[]>([]);
  const [page, set_page] = useState(1);
  const [page_size, set_page_size] = useState(20);
  const [confirming, set_confirming] = useState<Confirmation | null>(null);
  const [rejecting, set_rejecting] = useState<RejectionForm | null>(null);
  const [details_id, set_details_id] = useState<number | null>(null);
  const [editor_id, set_editor_id] = useState<number | null>(null);
  const [import_open, set_import_open] = useState(false);
  const [snapshot, set_snapshot] = useState<SyncSnapshot | null>(() => slots.import_services?.read_snapshot() ?? null);
  const [summary, set_summary] = useState<SyncSummary | null>(null);
  const [importing_key, set_importing_key] = useState<string | null>(null);
  const [quota_version, set_quota_version] = useState(0);
  const live = useRef(true);
  // Set from the start of an action to its end, before the busy flag has
  // reached the screen: a second press in between starts nothing.
  const running = useRef(false);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const fetch_list = useCallback(async () => {
    try {
      const reply = await list_returns();
      const next = Array.isArray(reply) ? reply : [];
      store_list(next, now());
      if (live.current) set_list(next);
    } catch (failure) {
      if (live.current) set_error(error_text(failure, t));
    }
  }, [now, t]);

  useEffect(() => {
    if (!cache_fresh(now())) {
      void fetch_list().finally(() => {
        if (live.current) set_loading(false);
      });
    }
    // The integrations held until now stay on a failure.
    refresh_integrations().catch((failure: unknown) => console.error("returns: integrations", failure));
    // Once when the view opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const ops: ReturnViewOps = useMemo(
    () => ({ busy, set_busy, set_error, set_success, error, success, reload: fetch_list, integrations }),
    [busy, error, success, fetch_list, integrations],
  );
  const labels = useReturnLabels(ops);
  const shipx = has_shipx(integrations);

  // One action at a time: busy on, bars cleared, the list reloaded after a
  // success only.
  const run = useCallback(
    async (command: () => Promise<unknown>): Promise<boolean> => {
      if (running.current) return false;
      running.current = true;
      set_busy(true);
      set_error(null);
      set_success(null);
      try {
        try {
          await command();
        } catch (failure) {
          set_error(error_text(failure, t));
          return false;
        }
        await fetch_list();
        return true;
      } finally {
        running.current = false;
        set_busy(false);
      }
    },
    [fetch_list, t],
  );

  const step = useCallback((item: ReturnCase, target: ReturnStatus) => run(() => transition_return(item.id, target)), [run]);

  const on_action = useCallback(
    (item: ReturnCase, action: RowAction) => {
      switch (action.kind) {
        case "details":
          set_details_id(item.id);
          return;
        case "edit":
          set_editor_id(item.id);
          return;
        case "label_send":
          void labels.send(item);
          return;
        case "label_create":
          labels.open_create(item);
          return;
        case "step":
          if (action.step.target === "CLOSED") set_confirming({ item, action: "close" });
          else void step(item, action.step.target);
          return;
        case "reject":
        case "refund":
        case "delete":
          set_confirming({ item, action: action.kind });
      }
    },
    [labels, step],
  );

  const confirm = () => {
    if (!confirming || busy) return;
    const { item, action } = confirming;
    set_confirming(null);
    if (action === "refund")
      void run(() => execute_return_refund(item.id)).then((done) => {
        if (!done || !live.current) return;
        // The case as reloaded: REFUNDED when Allegro finished the refund at
        // once, else still ACCEPTED with the refund under way.
        const fresh = (cached_list() ?? []).find((entry) => entry.id === item.id) ?? item;
        const amount = money_text(Number(fresh.refundAmount) || 0, fresh.currency, locale);
        set_success(t(fresh.status === "REFUNDED" ? "return_refund_done_toast" : "return_refund_sent_toast", { amount, ref: case_ref(fresh) }));
      });
    else if (action === "close") void step(item, "CLOSED");
    else if (action === "delete") void run(() => delete_return(item.id));
    else if (platform_has(item.sourcePlatform, "marketplace_returns")) set_rejecting({ item, code: "REFUND_REJECTED", reason: item.reasonDetails ?? "" });
    else void step(item, "REJECTED");
  };

  const submit_rejection = async () => {
    if (!rejecting || busy || rejection_blocked(rejecting.code, rejecting.reason)) return;
    const { item, code, reason } = rejecting;
    if (await run(() => reject_marketplace_return(item.id, code, reason))) set_rejecting(null);
  };

  // ---- Import ----
  const offered = useMemo(() => import_accounts(integrations), [integrations]);
  const services = slots.import_services;
  const import_all_count = services ? import_steps(offered, services.imports_left, short_platform_name).length : 0;

  const run_import = async (chosen: readonly Integration[]) => {
    if (!services || busy || running.current) return;
    if (import_steps(chosen, services.imports_left, short_platform_name).length === 0) return;
    running.current = true;
    set_busy(true);
    set_error(null);
    set_success(null);
    set_summary(null);
    try {
      const outcome = await run_return_import(chosen, {
        services,
        sync: sync_marketplace_return_platform,
        t,
        error_text: (failure) => error_text(failure, t),
        short_name: short_platform_name,
        language,
        now,
        on_account: (key) => live.current && set_importing_key(key),
        on_snapshot: (next) => live.current && set_snapshot(next),
      });
      if (outcome.summary && live.current) set_summary(outcome.summary);
      if (outcome.reload) await fetch_list();
    } catch (failure) {
      if (live.current) set_error(error_text(failure, t));
    } finally {
      running.current = false;
      if (live.current) {
        set_importing_key(null);
        set_busy(false);
        set_quota_version((version) => version + 1);
      }
    }
  };

  const import_props = {
    accounts: offered,
    busy,
    importing_key,
    quota_version,
    on_import: (account: Integration) => void run_import([account]),
  };

  // ---- Filters and the page ----
  const filters = { search, status, accounts };
  const listed = useMemo(() => filter_cases(list, { search, status, accounts }), [list, search, status, accounts]);
  const by_status = useMemo(() => status_counts(list, { search, status, accounts }), [list, search, status, accounts]);
  const options = useMemo(
    () => account_options(list, account_counts(list, { search, status, accounts }), t, short_platform_name),
    [list, search, status, accounts, t],
  );
  const shown = page_slice(listed, page, page_size);
  const today = utc_today(now());
  const numbers = figures(list, today, locale);

  const details_item = details_id === null ? null : (list.find((item) => item.id === details_id) ?? null);
  const editor_item = editor_id === null ? null : (list.find((item) => item.id === editor_id) ?? null);
  const on_page_change = useCallback((next: number) => set_page(next), []);

  return (
    <CommercePage>
      <div className="ret-view" data-view="returns">
        <CommerceHeader
          title={t("nav_returns")}
          subtitle={t("return_subtitle")}
          action={
            <div className="ret-header-actions">
              <button type="button" className="btn btn-secondary" data-action="import" disabled={busy} onClick={() => set_import_open(true)}>
                <span className={importing_key !== null ? "spin" : undefined} aria-hidden="true">
                  ⟳
                </span>{" "}
                {t("return_import_open")}
              </button>
              {snapshot && slots.progress_panel?.(snapshot)}
            </div>
          }
        />
        {summary && slots.summary_banner?.(summary, () => set_summary(null))}

        <KpiStrip
          items={[
            { label: t("return_kpi_open"), value: numbers.open },
            { label: t("return_kpi_received"), value: numbers.received, tone: numbers.received > 0 ? "warn" : "default" },
            { label: t("return_kpi_overdue"), value: numbers.overdue, tone: numbers.overdue > 0 ? "danger" : "good" },
            { label: t("return_kpi_refunds"), value: numbers.refunds, tone: numbers.refunds_pending ? "warn" : "default" },
          ]}
        />

        {error !== null && (
          <div className="ret-alert ret-alert-error" role="alert" data-bar="error">
            {error}
          </div>
        )}
        {success !== null && (
          <div className="ret-alert ret-alert-good" role="status" data-bar="success">
            {success}
          </div>
        )}

        <section className="ret-filters card">
          <label className="ret-filter ret-filter-search">
            <span className="ret-filter-label">{t("common_search")}</span>
            <input
              type="search"
              className="ret-search"
              value={search}
              placeholder={t("return_search")}
              onChange={(event) => {
                set_search(event.target.value);
                set_page(1);
              }}
            />
          </label>
          <label className="ret-filter">
            <span className="ret-filter-label">{t("ord_status")}</span>
            <select
              className="ret-status-select"
              value={status}
              onChange={(event) => {
                set_status(event.target.value as StatusFilter);
                set_page(1);
              }}
            >
              {[...RETURN_STATUSES, "ALL" as const].map((value) => (
                <option key={value} value={value}>
                  {value === "ALL" ? t("common_all") : status_name(t, value)} ({by_status[value]})
                </option>
              ))}
            </select>
          </label>
          <div className="ret-filter">
            <span className="ret-filter-label">{t("dash_by_account")}</span>
            <ChannelMultiSelect
              selected={accounts}
              options={options}
              label={t("dash_by_account")}
              on_change={(values) => {
                set_accounts(values);
                set_page(1);
              }}
            />
          </div>
        </section>

        <section className="ret-table-card card" aria-busy={loading}>
          {loading ? (
            <div className="ret-spinner" role="status" aria-label={t("common_loading")}>
              <span className="spin ret-spinner-ring" />
            </div>
          ) : shown.rows.length > 0 ? (
            <div className="ret-table-scroll">
              <ReturnsTable
                rows={shown.rows}
                t={t}
                locale={locale}
                today={today}
                busy={busy}
                shipx={shipx}
                platform_name={platform_name}
                on_action={on_action}
              />
            </div>
          ) : list.length === 0 && no_filter(filters) ? (
            <div className="ret-first-run" data-state="first-run">
              <EmptyState title={t("return_import_empty_title")} detail={t("return_import_empty_detail")} />
              {slots.import_list?.(import_props)}
            </div>
          ) : (
            <EmptyState title={t("return_empty")} detail={t("return_empty_detail")} />
          )}
        </section>
        {!loading && (
          <Pager
            page={shown.page}
            page_size={page_size}
            total={listed.length}
            on_page_change={on_page_change}
            on_page_size_change={(size) => {
              set_page_size(size);
              set_page(1);
            }}
          />
        )}

        {confirming && (
          <CommerceModal title={t(CONFIRM_TITLES[confirming.action])} on_close={() => set_confirming(null)}>
            <div className="ret-confirm" data-dialog="confirm" data-confirm={confirming.action}>
              <div className={`ret-confirm-icon ret-confirm-${confirming.action}`} aria-hidden="true">
                {CONFIRM_ICONS[confirming.action]}
              </div>
              <h4 className="ret-confirm-heading">{t(CONFIRM_TITLES[confirming.action])}</h4>
              <p className="ret-confirm-text">{t(CONFIRM_TEXTS[confirming.action], { ref: case_ref(confirming.item) })}</p>
              {confirming.action === "refund" && (
                <p className="ret-confirm-amount">{money_text(Number(confirming.item.refundAmount) || 0, confirming.item.currency, locale)}</p>
              )}
              <div className="ret-footer">
                <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => set_confirming(null)}>
                  {t("common_cancel")}
                </button>
                <button
                  type="button"
                  className={`btn ${confirming.action === "refund" ? "btn-primary" : "btn-danger"}`}
                  data-action="confirm"
                  disabled={busy}
                  onClick={confirm}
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
                void submit_rejection();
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
                <textarea rows={5} value={rejecting.reason} onChange={(event) => set_rejecting({ ...rejecting, reason: event.target.value })} />
              </FormField>
              {error !== null && (
                <div className="ret-alert ret-alert-error" role="alert">
                  {error}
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

        {import_open && (
          <CommerceModal title={t("return_import_title")} on_close={() => set_import_open(false)}>
            <div className="ret-dialog" data-dialog="import">
              <p className="ret-sub-text">{t("return_import_subtitle")}</p>
              {slots.import_list?.(import_props)}
              {error !== null && (
                <div className="ret-alert ret-alert-error" role="alert">
                  {error}
                </div>
              )}
              <div className="ret-footer">
                <button type="button" className="btn btn-secondary" onClick={() => set_import_open(false)}>
                  {t("common_close")}
                </button>
                <button
                  type="button"
                  className="btn btn-primary"
                  data-action="import-all"
                  disabled={busy || import_all_count === 0}
                  onClick={() => void run_import(offered)}
                >
                  {t("return_import_all", { n: import_all_count })}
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
            on_close={() => set_details_id(null)}
            on_edit={(item) => {
              set_details_id(null);
              set_editor_id(item.id);
            }}
          />
        )}
        {editor_item && <ReturnEditorDialog ops={ops} item={editor_item} on_close={() => set_editor_id(null)} />}
        {labels.dialog}
      </div>
    </CommercePage>
  );
}

