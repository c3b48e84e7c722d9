// The offers view: the owner's offers page by page with the key figures, the
// filters (search, status, account), the table with each row's actions and
// the pager; the manual offer form, the end and delete confirmations, and
// the workflows around the list (new offer, editors, transfer, import: see
// use_offer_workflows.ts). The platform editors and the transfer dialog are
// loaded when first opened.
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useLanguage } from "../i18n/language";
import { parse_platform } from "../shared/channels";
import { CommerceHeader, CommerceModal, CommercePage, EmptyState, KpiStrip, Pager } from "../shared/commerce/commerce";
import { FilterBar } from "../shared/list/filter_bar";
import { note_text } from "../shared/notes";
import { useIntegrations } from "../state/shared_state";
import { change_offer_status, delete_offer, get_marketplace_offer_details, push_marketplace_offer, save_offer } from "./api";
import {
  ACTION_STATUS,
  STATUSES,
  STATUS_LABEL,
  account_options,
  is_manual,
  kpis,
  manual_form,
  manual_input,
  type ManualForm,
  type OfferRecord,
  type OfferStatus,
  type RowAction,
} from "./offers_model";
import { ManualOfferForm } from "./manual_offer_form";
import { OffersTable } from "./offers_table";
import { short_platform_name } from "./platforms";
import { useOffersList } from "./use_offers_list";
import { push_failure_note, useOfferWorkflows } from "./use_offer_workflows";
import { NewOfferDialog } from "./new_offer_dialog";
import { OfferResultBanner } from "./result_banner";
import type { ImportViewSlots } from "../state/import_slots";
import "./offers.css";

const STATUS_CHOICES = [...STATUSES, "ALL" as const];

// One chunk, loaded when the first editor or transfer dialog opens.
const editors = () => import("./offer_editors").then((chunk) => chunk.default);
const AllegroEditor = lazy(() => editors().then((all) => ({ default: all.AllegroEditor })));
const InpostEditor = lazy(() => editors().then((all) => ({ default: all.InpostEditor })));
const ErliEditor = lazy(() => editors().then((all) => ({ default: all.ErliEditor })));
const TransferDialog = lazy(() => editors().then((all) => ({ default: all.TransferDialog })));

export function OffersView({ slots = {} }: { slots?: ImportViewSlots }) {
  const { t, locale } = useLanguage();
  const list = useOffersList();
  const { integrations, refresh: refresh_integrations } = useIntegrations();
  const [busy, set_busy] = useState(false);
  const [form, set_form] = useState<ManualForm | null>(null);
  const [ending, set_ending] = useState<OfferRecord | null>(null);
  const [deleting, set_deleting] = useState<OfferRecord | null>(null);
  const [loading_details, set_loading_details] = useState<number | null>(null);
  const [transfer_of, set_transfer_of] = useState<OfferRecord | null>(null);
  const { set_failure, set_failure_note, clear_failure, reload_page } = list;
  // The danger banner is brought into view when it appears: the row acted on
  // may be far below it.
  const banner = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (list.failure !== null) banner.current?.scrollIntoView?.({ block: "nearest" });
  }, [list.failure]);

  useEffect(() => {
    refresh_integrations().catch((error: unknown) => console.error("offers: integrations", error));
  }, [refresh_integrations]);

  const flows = useOfferWorkflows({
    integrations,
    refresh_integrations,
    busy,
    set_busy,
    set_failure,
    clear_failure,
    reload: reload_page,
    services: slots.import_services,
  });

  const page = list.page;
  const figures = kpis(page, locale);
  const options = useMemo(
    () => account_options(page.accountFacets ?? [], integrations, t, short_platform_name),
    [page.accountFacets, integrations, t],
  );
  const status_total = STATUSES.reduce((sum, status) => sum + (page.statusCounts?.[status] ?? 0), 0);

  const change_status = useCallback(
    async (offer: OfferRecord, status: OfferStatus) => {
      set_busy(true);
      clear_failure();
      try {
        await change_offer_status(offer.id, status);
      } catch (error) {
        set_failure(error);
        set_busy(false);
        return;
      }
      try {
        if (!is_manual(offer)) await push_marketplace_offer(offer.id);
        reload_page();
      } catch (error) {
        // The new status stays stored, the refusal is recorded on the offer:
        // the list shows both, and the banner says what was refused.
        reload_page();
        const fresh = await get_marketplace_offer_details(offer.id).then(
          (details) => details.offer,
          (failure: unknown) => {
            console.error("offers: details after a failure", failure);
            return null;
          },
        );
        set_failure_note(push_failure_note(error, fresh));
      } finally {
        set_busy(false);
      }
    },
    [clear_failure, reload_page, set_failure, set_failure_note],
  );

  const { open_editor } = flows;
  const on_action = useCallback(
    async (offer: OfferRecord, action: RowAction) => {
      if (action === "edit") {
        if (is_manual(offer)) {
          set_form(manual_form(offer));
          return;
        }
        set_loading_details(offer.id);
        clear_failure();
        try {
          const details = await get_marketplace_offer_details(offer.id);
          open_editor(details);
        } catch (error) {
          set_failure(error);
        } finally {
          set_loading_details(null);
        }
      } else if (action === "transfer") set_transfer_of(offer);
      else if (action === "end") set_ending(offer);
      else if (action === "delete") set_deleting(offer);
      else {
        const status = ACTION_STATUS[action];
        if (status) await change_status(offer, status);
      }
    },
    [change_status, clear_failure, open_editor, set_failure],
  );

  const save_form = async () => {
    if (!form) return;
    set_busy(true);
    clear_failure();
    try {
      await save_offer(manual_input(form));
      set_form(null);
      reload_page();
    } catch (error) {
      set_failure(error);
    } finally {
      set_busy(false);
    }
  };

  const confirm_delete = async () => {
    if (!deleting) return;
    set_busy(true);
    clear_failure();
    try {
      await delete_offer(deleting.id);
      set_deleting(null);
      reload_page();
    } catch (error) {
      set_failure(error);
    } finally {
      set_busy(false);
    }
  };

  const first_run =
    list.loaded &&
    page.offers.length === 0 &&
    page.total === 0 &&
    list.state.search.trim() === "" &&
    list.state.status === "ALL" &&
    list.state.accounts.length === 0;
  const details = flows.details;
  const editor_platform = parse_platform(details?.offer.sourcePlatform);

  return (
    <CommercePage>
      <div className="ofr-view" data-view="offers">
        <CommerceHeader
          title={t("nav_offers")}
          subtitle={t("offer_subtitle")}
          action={
            <div className="ofr-header-actions">
              <button type="button" className="btn btn-secondary" data-action="import" disabled={busy} onClick={flows.open_import}>
                <span className={flows.importing ? "spin" : undefined} aria-hidden="true">
                  ⟳
                </span>{" "}
                {t("offer_import_open")}
              </button>
              <button type="button" className="btn btn-primary" data-action="new-offer" onClick={flows.open_new_offer}>
                + {t("offer_add")}
              </button>
              {flows.snapshot && slots.progress_panel?.(flows.snapshot)}
            </div>
          }
        />
        {flows.summary && slots.summary_banner?.(flows.summary, flows.dismiss_summary)}

        <KpiStrip
          items={[
            { label: t("offer_kpi_all"), value: figures.all },
            { label: t("offer_kpi_active"), value: figures.active, tone: "good" },
            { label: t("offer_kpi_attention"), value: figures.attention, tone: figures.attention_tone },
            { label: t("offer_kpi_value"), value: figures.value },
          ]}
        />

        {list.failure !== null && (
          <div ref={banner} className="ofr-alert ofr-alert-error" role="alert">
            {note_text(list.failure, t)}
          </div>
        )}
        {flows.result && <OfferResultBanner result={flows.result} />}

        <FilterBar
          prefix="ofr"
          search={{ label: t("common_search"), value: list.state.search, placeholder: t("offer_search"), on_change: list.set_search }}
          channels={{ label: t("dash_by_account"), selected: list.state.accounts, options, on_change: list.set_accounts }}
          status={{
            kind: "buckets",
            label: t("ord_status"),
            choices: STATUS_CHOICES,
            current: list.state.status,
            name: (status) => (status === "ALL" ? t("common_all") : t(STATUS_LABEL[status])),
            count: (status) => (status === "ALL" ? status_total : (page.statusCounts?.[status] ?? 0)),
            attribute: "status",
            on_choose: list.set_status,
          }}
        />

        <section className="ofr-table-card card" aria-busy={list.loading}>
          {list.loading && (
            <div className="ofr-spinner" role="status" aria-label={t("common_loading")}>
              <span className="spin ofr-spinner-ring" />
            </div>
          )}
          {list.loaded && (
            <div hidden={list.loading}>
              {page.offers.length > 0 && (
                <div className="ofr-table-scroll">
                  <OffersTable
                    offers={page.offers}
                    locale={locale}
                    t={t}
                    busy={busy}
                    loading_details={loading_details}
                    on_action={on_action}
                  />
                </div>
              )}
              {page.offers.length === 0 &&
                (first_run ? (
                  <div className="ofr-first-run" data-state="first-run">
                    <EmptyState title={t("offer_import_empty_title")} detail={t("offer_import_empty_detail")} />
                    {slots.import_list?.(flows.import_props)}
                  </div>
                ) : (
                  <EmptyState title={t("offer_empty")} detail={t("offer_empty_detail")} />
                ))}
            </div>
          )}
        </section>
        {!list.loading && (
          <Pager
            page={list.state.page}
            page_size={list.state.page_size}
            total={page.total}
            on_page_change={list.set_page}
            on_page_size_change={list.set_page_size}
          />
        )}

        {form && <ManualOfferForm form={form} busy={busy} t={t} on_change={set_form} on_save={save_form} on_close={() => set_form(null)} />}

        {ending && (
          <CommerceModal title={t("offer_end_confirm_title")} on_close={() => set_ending(null)}>
            <p className="ofr-confirm-text">{t("offer_end_confirm").replace("{name}", ending.title)}</p>
            <div className="ofr-footer">
              <button type="button" className="btn btn-secondary" onClick={() => set_ending(null)}>
                {t("common_cancel")}
              </button>
              <button
                type="button"
                className="btn btn-danger"
                data-action="confirm-end"
                disabled={busy}
                onClick={() => {
                  const offer = ending;
                  set_ending(null);
                  void change_status(offer, "ENDED");
                }}
              >
                {busy ? t("common_please_wait") : t("offer_action_end")}
              </button>
            </div>
          </CommerceModal>
        )}

        {deleting && (
          <CommerceModal title={t("offer_action_delete")} on_close={() => set_deleting(null)}>
            <p className="ofr-confirm-text">
              <span aria-hidden="true">⚠ </span>
              {t("offer_delete_confirm")}
            </p>
            <div className="ofr-footer">
              <button type="button" className="btn btn-secondary" onClick={() => set_deleting(null)}>
                {t("common_cancel")}
              </button>
              <button type="button" className="btn btn-danger" data-action="confirm-delete" disabled={busy} onClick={confirm_delete}>
                {t("common_confirm")}
              </button>
            </div>
          </CommerceModal>
        )}

        {flows.new_offer_open && <NewOfferDialog flows={flows} integrations={integrations} busy={busy} />}
        {flows.import_open && (
          <CommerceModal title={t("offer_import_title")} on_close={flows.close_import}>
            <div className="ofr-dialog" data-dialog="import">
              <p className="ofr-sub-text">{t("offer_import_subtitle")}</p>
              {slots.import_list?.(flows.import_props)}
              <div className="ofr-footer">
                <button type="button" className="btn btn-secondary" onClick={flows.close_import}>
                  {t("common_close")}
                </button>
                <button
                  type="button"
                  className="btn btn-primary"
                  data-action="import-all"
                  disabled={busy || flows.import_props.all_count === 0}
                  onClick={flows.import_props.on_import_all}
                >
                  {t("offer_import_all").replace("{n}", String(flows.import_props.all_count))}
                </button>
              </div>
            </div>
          </CommerceModal>
        )}

        <Suspense fallback={null}>
          {details && editor_platform === "allegro" && <AllegroEditor {...flows.editor_props} />}
          {details && editor_platform === "inpost_merchant" && <InpostEditor {...flows.editor_props} />}
          {details && editor_platform === "erli" && <ErliEditor {...flows.editor_props} />}
          {transfer_of && (
            <TransferDialog
              source={transfer_of}
              integrations={integrations}
              on_close={() => set_transfer_of(null)}
              on_done={(result, platform) => {
                set_transfer_of(null);
                flows.transfer_done(transfer_of, result, platform);
              }}
            />
          )}
        </Suspense>
      </div>
    </CommercePage>
  );
}
