// The courier view: the pickup source (an Allegro account, an Erli account
// or ShipX), for an Allegro account the pickup planner with its automatic
// pickup settings and created shipments, the history of booked pickups with
// protocol printing, and the accounts' delivery services. The frame hands
// in the Allegro accounts and the ready-to-ship list (its shared state).
import { order_number_text } from "../shared/orders/order_number";
import { useCallback, useEffect, useMemo, useState } from "react";
import { error_text } from "../bridge/call_command";
import { useLanguage } from "../i18n/language";
import { LogoImage } from "../shared/channels";
import { CommerceHeader, CommercePage } from "../shared/commerce/commerce";
import type { AllegroAccount, Integration } from "../state/records";
import { useFrame, useIntegrations } from "../state/shared_state";
import { read_key, write_key } from "../state/storage";
import * as commands from "./api";
import { AutoPickupPanel } from "./auto_pickup_panel";
import { RUN_EVENT } from "./auto_pickup";
import { command_deps } from "./auto_pickup_deps";
import { courier_cache } from "./caches";
import {
  SOURCE_KEY,
  SOURCE_NAMES,
  account_label_of,
  created_date_text,
  history_hours,
  pickup_sources,
  type DeliveryService,
  type PickupHistoryRow,
  type PickupSource,
} from "./courier_model";
import { PlannerCard } from "./planner_card";
import { CarrierMark, Section } from "./sections";
import { usePlanner } from "./use_planner";
import "./courier.css";

function SourceLogo({ kind, size = 28 }: { kind: PickupSource["kind"]; size?: number }) {
  return <LogoImage sources={[`/logos/${kind}.svg`, `/logos/${kind}.png`]} fallback={SOURCE_NAMES[kind]} size={size} />;
}

function useHistory() {
  const [rows, set_rows] = useState<PickupHistoryRow[]>(() => courier_cache.peek_history() ?? []);
  const reload = useCallback((force: boolean) => {
    courier_cache.history(force).then(
      (value) => set_rows(value ?? []),
      (failure) => console.error("get_pickups", failure),
    );
  }, []);
  useEffect(() => reload(false), [reload]);
  // A booking started before the view was entered again reloads it too.
  useEffect(() => courier_cache.on_history((value) => set_rows(value ?? [])), []);
  return { rows, reload };
}

function AllegroPlanner({ login, label, on_history }: { login: string; label: string; on_history: () => void }) {
  const { t } = useLanguage();
  const frame = useFrame();
  const planner = usePlanner(login, frame.ready_to_ship, frame.ready_to_ship_loading, t, on_history);
  const deps = useMemo(() => command_deps(), []);
  const { after_run } = planner;
  useEffect(() => {
    const on_run = (event: Event) => {
      if ((event as CustomEvent<{ login?: string }>).detail?.login !== login) return;
      after_run();
      on_history();
    };
    window.addEventListener(RUN_EVENT, on_run);
    return () => window.removeEventListener(RUN_EVENT, on_run);
  }, [login, after_run, on_history]);
  const created = planner.data?.created ?? [];
  return (
    <>
      <PlannerCard planner={planner} />
      <AutoPickupPanel login={login} deps={deps} />
      <Section
        id="allegro-created"
        title={t("cp_created_title", { login: label })}
        count={planner.data_loading && !planner.data ? "…" : created.length}
      >
        {planner.data_loading && !planner.data ? (
          <p className="cp-muted">{t("cp_loading_shipments")}</p>
        ) : created.length === 0 ? (
          <p className="cp-muted">{t("cp_no_created")}</p>
        ) : (
          <table className="cp-table">
            <thead>
              <tr>
                <th>{t("cp_col_created")}</th>
                <th>{t("cp_col_order")}</th>
                <th>{t("cp_col_waybill")}</th>
                <th>{t("cp_col_carrier")}</th>
                <th>{t("cp_col_status")}</th>
              </tr>
            </thead>
            <tbody>
              {created.map((entry) => (
                <tr key={entry.shipmentId}>
                  <td>{created_date_text(entry.createdDate)}</td>
                  <td className="cp-mono">{order_number_text(entry.orderId)}</td>
                  <td className="cp-mono">{entry.waybill || "—"}</td>
                  <td>
                    <CarrierMark text={entry.carrier} />
                  </td>
                  <td className={entry.canceled ? "cp-bad" : "cp-good"}>{entry.status}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </Section>
    </>
  );
}

function HistorySection({
  rows,
  accounts,
  integrations,
}: {
  rows: PickupHistoryRow[];
  accounts: AllegroAccount[];
  integrations: Integration[];
}) {
  const { t } = useLanguage();
  const [printing, set_printing] = useState<number | null>(null);
  const [failure, set_failure] = useState<unknown>(null);
  const print = async (index: number, row: PickupHistoryRow) => {
    set_printing(index);
    set_failure(null);
    try {
      const path = await commands.get_shipment_protocol(row.login ?? "", row.shipmentIds ?? []);
      await commands.print_label(path);
    } catch (error) {
      set_failure(error ?? "");
    } finally {
      set_printing(null);
    }
  };
  return (
    <Section id="pickup-history" title={t("cp_pickups_title")} count={rows.length}>
      {failure !== null && (
        <div className="cp-alert cp-alert-error" role="alert">
          {error_text(failure, t)}
        </div>
      )}
      {rows.length === 0 ? (
        <p className="cp-muted">{t("cp_no_pickups")}</p>
      ) : (
        <table className="cp-table">
          <thead>
            <tr>
              <th>{t("cp_col_pickup_date")}</th>
              <th>{t("cp_col_account")}</th>
              <th>{t("cp_col_hours")}</th>
              <th>{t("cp_col_pickup_id")}</th>
              <th>{t("cp_col_count")}</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {rows.map((row, index) => (
              <tr key={`${row.pickupId ?? ""}:${row.createdAt ?? ""}:${index}`} data-pickup-id={row.pickupId ?? ""}>
                <td>{created_date_text(row.createdAt)}</td>
                <td>{account_label_of(row.login ?? "", accounts, integrations)}</td>
                <td>{history_hours(row)}</td>
                <td className="cp-mono">{row.pickupId || "—"}</td>
                <td>{row.count ?? "—"}</td>
                <td>
                  {row.login && (row.shipmentIds?.length ?? 0) > 0 && (
                    <button
                      type="button"
                      className="btn btn-secondary cp-small"
                      disabled={printing !== null}
                      onClick={() => void print(index, row)}
                    >
                      {printing === index ? t("ship_printing") : t("cp_protocol_print")}
                    </button>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </Section>
  );
}

function AccountsPanel({ accounts, integrations }: { accounts: AllegroAccount[]; integrations: Integration[] }) {
  const { t } = useLanguage();
  const [open, set_open] = useState<string | null>(null);
  const [loaded, set_loaded] = useState<Record<string, DeliveryService[] | undefined>>({});
  const [failure, set_failure] = useState<{ login: string; error: unknown } | null>(null);
  const toggle = (login: string) => {
    if (open === login) return set_open(null);
    set_open(login);
    if (loaded[login]) return;
    courier_cache.services(login).then(
      (value) => set_loaded((current) => ({ ...current, [login]: value ?? [] })),
      (error) => set_failure({ login, error }),
    );
  };
  return (
    <Section id="courier-accounts" title={t("ca_title")} count={accounts.length} subtitle={t("ca_desc")}>
      {accounts.length === 0 && <p className="cp-muted">{t("ca_no_accounts")}</p>}
      {accounts.map((account) => {
        const services = loaded[account.login];
        return (
          <div key={account.login} className="ca-account">
            <div className="ca-account-head">
              <span>{account_label_of(account.login, accounts, integrations)}</span>
              <span className="cp-muted">Allegro</span>
              <button type="button" className="btn btn-secondary cp-small" onClick={() => toggle(account.login)}>
                {open === account.login ? t("ca_hide") : t("ca_show")}
              </button>
            </div>
            {open === account.login &&
              (!services ? (
                <p className="cp-muted">{t("ca_loading_services")}</p>
              ) : services.length === 0 ? (
                <p className="cp-muted">{t("ca_no_services")}</p>
              ) : (
                <table className="cp-table">
                  <thead>
                    <tr>
                      <th>{t("cp_col_carrier")}</th>
                      <th>{t("ca_col_service")}</th>
                      <th>{t("ca_col_contract")}</th>
                    </tr>
                  </thead>
                  <tbody>
                    {services.map((service, index) => (
                      <tr key={`${service.deliveryMethodId ?? ""}:${index}`}>
                        <td>{service.carrierId || "—"}</td>
                        <td>{service.name || service.deliveryMethodId || "—"}</td>
                        <td className={service.owner === "CLIENT" ? "cp-good" : undefined}>
                          {service.owner === "CLIENT" ? t("ca_own") : "Allegro"}
                        </td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              ))}
          </div>
        );
      })}
      {failure && <p className="cp-bad">{`${failure.login}: ${error_text(failure.error, t)}`}</p>}
    </Section>
  );
}

export function CourierView() {
  const { t } = useLanguage();
  const frame = useFrame();
  const { integrations: list, refresh: refresh_integrations } = useIntegrations();
  // Until the accounts are read again on entering, a stored source not among
  // them shows the loading state rather than the chooser.
  const [refreshed, set_refreshed] = useState(false);
  const [stored, set_stored] = useState(() => read_key(SOURCE_KEY));
  const [choosing, set_choosing] = useState(false);
  const history = useHistory();

  useEffect(() => {
    refresh_integrations().then(
      () => set_refreshed(true),
      (failure: unknown) => console.error("get_integrations", failure),
    );
  }, [refresh_integrations]);

  const sources = useMemo(() => pickup_sources(frame.allegro_accounts, list), [frame.allegro_accounts, list]);
  const source = sources.find((item) => item.key === stored) ?? null;
  const loading = source === null && !refreshed;
  const show_chooser = !loading && (choosing || source === null);
  const { reload: reload_pickups } = history;
  const reload_history = useCallback(() => reload_pickups(true), [reload_pickups]);

  const pick = (item: PickupSource) => {
    write_key(SOURCE_KEY, item.key);
    set_stored(item.key);
    set_choosing(false);
  };

  return (
    <CommercePage>
      <div className="cp-view" data-view="kurier">
        <CommerceHeader title={t("nav_courier")} subtitle={t("cp_subtitle")} />
        {loading ? (
          <div className="card cp-card">
            <p className="cp-muted">{t("cp_loading_source")}</p>
          </div>
        ) : show_chooser ? (
          <div className="card cp-card cp-chooser">
            <div className="cp-kicker">{t("cp_source_kicker")}</div>
            <h3>{t("cp_source_title")}</h3>
            <div className="cp-source-tiles">
              {sources.map((item) => (
                <button key={item.key} type="button" className="cp-source-tile" data-source={item.key} onClick={() => pick(item)}>
                  <SourceLogo kind={item.kind} />
                  <span className="cp-source-text">
                    <strong>{SOURCE_NAMES[item.kind]}</strong>
                    {item.kind !== "inpost" && <span className="cp-muted">{t("cp_account_label", { name: item.label })}</span>}
                  </span>
                </button>
              ))}
            </div>
          </div>
        ) : (
          source && (
            <>
              <div className="card cp-source-bar">
                <SourceLogo kind={source.kind} size={24} />
                <span className="cp-kicker">{t("cp_source_kicker")}</span>
                <span className="cp-source-name">{`${SOURCE_NAMES[source.kind]} - ${source.label}`}</span>
                <button type="button" className="btn btn-secondary cp-small" onClick={() => set_choosing(true)}>
                  {t("cp_change_source")}
                </button>
              </div>
              {source.kind === "allegro" ? (
                <AllegroPlanner key={source.account} login={source.account} label={source.label} on_history={reload_history} />
              ) : (
                <div className="card cp-card">
                  <p>{source.kind === "erli" ? t("cp_ph_erli") : t("cp_ph_inpost")}</p>
                </div>
              )}
            </>
          )
        )}
        {!loading && !show_chooser && <HistorySection rows={history.rows} accounts={frame.allegro_accounts} integrations={list} />}
        <AccountsPanel accounts={frame.allegro_accounts} integrations={list} />
      </div>
    </CommercePage>
  );
}
