// The warehouse view: the stock register's shell with its three tabs
// (products, the warehouse map, stock movements), the product card that
// takes the whole view while open, the dialogs opened from the header and
// the products tab, and the warehouse synchronisation (the orders of the
// three marketplaces, so that shipped orders come off stock, then the push
// of quantities to the linked listings), by hand or every `syncIntervalMin`
// minutes while the view is shown.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { error_text } from "../bridge/call_command";
import { useLanguage } from "../i18n/language";
import { CommerceHeader, CommercePage } from "../shared/commerce/commerce";
import { useFrameIfAny } from "../state/shared_state";
import { read_key, write_key } from "../state/storage";
import type { SyncSummary } from "../state/sync_progress";
import * as commands from "./api";
import { ImportDialog } from "./import_dialog";
import { MovementsPanel } from "./movements_panel";
import { ProductCard } from "./product_card";
import { LowStockAlertsDialog, ProductForm } from "./product_form";
import { ProductList } from "./product_list";
import { ReceivingDialog } from "./receiving_dialog";
import { ScannerTerminal } from "./scanner_terminal";
import { WarehouseMapTab } from "./map_tab";
import { summary_text, sync_interval_minutes, warehouse_sync, type StockSyncSummary, type SyncDeps } from "./sync";
import "./warehouse.css";
import { count_key } from "../i18n/dictionary";
import { note_text, type Note } from "../shared/notes";

export const STOCK_LAST_SYNC_KEY = "stockLastSync";
const SYNC_INTERVAL_KEY = "syncIntervalMin";

type Tab = "produkty" | "mapa" | "ruch";
type Dialog = "form" | "alerts" | "receive" | "scan" | "import" | null;

export interface WarehouseViewProps {
  // The sync summary banner of the frame's sync pieces.
  summary_banner?: (summary: SyncSummary, on_dismiss: () => void) => ReactNode;
}

function read_last_sync(): number {
  const value = Number(read_key(STOCK_LAST_SYNC_KEY) ?? "");
  return Number.isFinite(value) && value > 0 ? value : 0;
}

export function WarehouseView({ summary_banner }: WarehouseViewProps) {
  const { t, locale } = useLanguage();
  const frame = useFrameIfAny();
  const [tab, set_tab] = useState<Tab>("produkty");
  const [product_id, set_product_id] = useState<number | null>(null);
  const [rows, set_rows] = useState<commands.StockProductRow[]>([]);
  const [settings, set_settings] = useState<commands.StockSettings | null>(null);
  const [loading, set_loading] = useState(true);
  const [error, set_error] = useState<Note | null>(null);
  const [dialog, set_dialog] = useState<Dialog>(null);
  const [syncing, set_syncing] = useState(false);
  const [last_sync, set_last_sync] = useState(read_last_sync);
  const [summary, set_summary] = useState<StockSyncSummary | null>(null);
  const guard = useRef(false);

  const reload = useCallback(async () => {
    try {
      const [list, stock_settings] = await Promise.all([commands.stock_list_products(true), commands.stock_get_settings()]);
      set_rows(list ?? []);
      set_settings(stock_settings);
      set_error(null);
    } catch (failure) {
      set_error({ failure });
    } finally {
      set_loading(false);
    }
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);

  const run_sync = async () => {
    const deps: SyncDeps = {
      orders: [commands.sync_allegro_orders, commands.sync_erli_orders, commands.sync_inpost_merchant_orders],
      stock_sync: commands.stock_sync,
      now: () => Date.now(),
    };
    await warehouse_sync(guard, deps, {
      running: set_syncing,
      summary: set_summary,
      synced_at: (at) => {
        write_key(STOCK_LAST_SYNC_KEY, String(at));
        set_last_sync(at);
      },
      reload,
    });
  };
  const sync_ref = useRef(run_sync);
  sync_ref.current = run_sync;

  // The automatic run: the interval read anew whenever the frame's choice changes.
  const interval = sync_interval_minutes(read_key(SYNC_INTERVAL_KEY));
  const frame_interval = frame?.sync_interval;
  useEffect(() => {
    if (interval === null) return;
    const timer = window.setInterval(() => void sync_ref.current(), interval * 60000);
    return () => window.clearInterval(timer);
  }, [interval, frame_interval]);

  const global_threshold = settings?.lowThreshold ?? 0;
  let active = 0;
  for (const row of rows) if (!row.archived) active += 1;

  if (product_id !== null) {
    return (
      <div className="wh-view" data-view="magazyn">
        <CommercePage>
          <ProductCard
            product_id={product_id}
            global_threshold={global_threshold}
            on_back={() => set_product_id(null)}
            on_changed={() => void reload()}
          />
        </CommercePage>
      </div>
    );
  }

  const time = last_sync > 0 ? new Date(last_sync).toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit" }) : null;
  return (
    <div className="wh-view" data-view="magazyn">
      <CommercePage>
        <CommerceHeader
          title={t("nav_warehouse")}
          subtitle={
            <>
              {t(count_key("wh_subtitle_many", active), { n: active })}
              {time && !syncing && <span className="wh-synced-at"> · {t("ord_synced_at", { time })}</span>}
            </>
          }
          action={
            <>
              <button type="button" className="btn btn-secondary" onClick={() => set_dialog("scan")}>
                {t("wh_map_scan")}
              </button>
              <button type="button" className="btn btn-secondary wh-sync" disabled={syncing} onClick={() => void run_sync()}>
                <span className={syncing ? "spin" : undefined} aria-hidden="true">
                  ⟳
                </span>
                {syncing ? t("ord_syncing") : t("ord_sync")}
              </button>
            </>
          }
        />
        {summary &&
          summary_banner?.(
            summary_text(summary, t, (failure) => error_text(failure, t)),
            () => set_summary(null),
          )}
        {error && (
          <div className="wh-error" role="alert">
            {note_text(error, t)}
          </div>
        )}
        <div className="wh-tabs" role="tablist">
          {(
            [
              ["produkty", "wh_tab_products"],
              ["mapa", "wh_tab_map"],
              ["ruch", "wh_tab_movements"],
            ] as const
          ).map(([key, label]) => (
            <button
              key={key}
              type="button"
              role="tab"
              aria-selected={tab === key}
              className={`wh-tab${tab === key ? " is-active" : ""}`}
              onClick={() => set_tab(key)}
            >
              {t(label)}
            </button>
          ))}
        </div>
        {tab === "produkty" && (
          <ProductList
            rows={rows}
            loading={loading}
            on_open={set_product_id}
            on_import={() => set_dialog("import")}
            actions={
              <>
                {settings && (
                  <button type="button" className="btn btn-secondary" onClick={() => set_dialog("alerts")}>
                    {t("wh_settings")}
                  </button>
                )}
                <button type="button" className="btn btn-secondary" onClick={() => set_dialog("form")}>
                  {t("wh_manual")}
                </button>
                <button type="button" className="btn btn-secondary" onClick={() => set_dialog("import")}>
                  {t("wh_import_products")}
                </button>
                <button type="button" className="btn btn-primary" onClick={() => set_dialog("receive")}>
                  {t("wh_quick_receive")}
                </button>
              </>
            }
          />
        )}
        {tab === "mapa" && <WarehouseMapTab on_changed={() => void reload()} />}
        {tab === "ruch" && <MovementsPanel on_open_product={set_product_id} />}
      </CommercePage>
      {dialog === "form" && (
        <ProductForm
          product={null}
          global_threshold={global_threshold}
          on_close={() => set_dialog(null)}
          on_saved={() => {
            set_dialog(null);
            void reload();
          }}
        />
      )}
      {dialog === "alerts" && settings && (
        <LowStockAlertsDialog
          settings={settings}
          on_close={() => set_dialog(null)}
          on_saved={(next) => {
            set_settings(next);
            set_dialog(null);
            void reload();
          }}
        />
      )}
      {dialog === "receive" && <ReceivingDialog on_close={() => set_dialog(null)} on_done={() => void reload()} />}
      {dialog === "scan" && <ScannerTerminal on_close={() => set_dialog(null)} on_received={() => void reload()} />}
      {dialog === "import" && (
        <ImportDialog
          on_close={() => set_dialog(null)}
          on_done={() => {
            set_dialog(null);
            void reload();
          }}
        />
      )}
    </div>
  );
}
