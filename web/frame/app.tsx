// The frame of the interface, as a composition: which screen shows
// (loading, sign-in, services unavailable, main layout), the menu, the
// current view with what it shows of the others, the shared state handed
// to the views, the periodic order synchronisation and logout. The pieces
// live beside it: the menu (menu.tsx), the dialogs (dialogs.tsx,
// support_dialog.tsx), the screens (screens.tsx), the shared data and its
// loads (use_frame_data.ts) and the stored choices (use_preferences.ts).
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { on_command_error_class } from "../bridge/call_command";
import { AutoPickupScheduler, read_config, read_last_run } from "../courier/auto_pickup";
import { command_deps } from "../courier/auto_pickup_deps";
import { CourierView } from "../courier/courier_view";
import { useLanguage } from "../i18n/language";
import { connect_flows } from "../integrations/connect_flow";
import { IntegrationsView } from "../integrations/integrations_view";
import { InvoicesView } from "../invoices/invoices_view";
import { OffersView } from "../offers/offers_view";
import { OrderDetails } from "../order_details/order_details";
import { OrdersView } from "../orders/orders_view";
import { PrintSettingsPanel } from "../print_settings/print_settings_panel";
import { ReturnsView } from "../returns/returns_view";
import { SettingsView } from "../settings/settings_view";
import { ShipmentsView } from "../shipments/shipments_view";
import { StatsView } from "../stats/stats_view";
import { FrameContext, type FrameShared } from "../state/shared_state";
import { local_area, read_key } from "../state/storage";
import { SyncBanner } from "../sync/sync_banner";
import { SyncSummaryBanner } from "../sync/summary_banner";
import { useOrderSync } from "../sync/use_order_sync";
import { UpdateRequiredOverlay } from "../updates/update_required";
import { useUpdates } from "../updates/use_updates";
import { WarehouseView } from "../warehouse/warehouse_view";
import * as commands from "./api";
import { DevLogPanel } from "./dev_log_panel";
import { LogoutDialog } from "./dialogs";
import { offer_slots, return_slots } from "./import_slots";
import { ErrorBoundary } from "./error_boundary";
import { install_form_messages } from "./form_messages";
import { USER_EMAIL_KEY, clear_logout_keys, display_name_of, logout_email, start_sync_timer, type ViewKey } from "./frame_model";
import { AccountMenu, NavBar } from "./menu";
import { RetentionNotice } from "./retention_notice";
import { LoadingScreen, PendingView, ServicesDown } from "./screens";
import { SessionSupervisor, browser_timers, initial_session, type SessionState } from "./session";
import { SignInScreen } from "./sign_in";
import { SupportDialog } from "./support_dialog";
import { useFrameData } from "./use_frame_data";
import { usePreferences } from "./use_preferences";
import "./frame.css";

export function App() {
  const { t } = useLanguage();
  const [session, set_session] = useState<SessionState>(initial_session);
  const user_id = session.signed_in ? (session.identity?.user_id ?? null) : null;
  const preferences = usePreferences();
  const data = useFrameData(user_id, session.loading);
  const [menu_open, set_menu_open] = useState(false);
  const [logout_for, set_logout_for] = useState<string | null>(null);
  const [retrying, set_retrying] = useState(false);
  const [support_open, set_support_open] = useState(false);
  const { reload_lists, refresh_orders, email, set_email } = data;

  // Every form's validation messages in the interface's language.
  useEffect(() => install_form_messages(t), [t]);

  const supervisor = useMemo(
    () =>
      new SessionSupervisor(
        {
          is_logged_in: commands.server_is_logged_in,
          identity: commands.server_account_identity,
          set_current_user: commands.set_current_user,
          sync_account_tokens: commands.sync_account_tokens,
          reload_lists: () => reload_lists(),
        },
        browser_timers,
        set_session,
      ),
    [reload_lists],
  );

  // Session: the first check, the 15-minute re-check, focus and online, and
  // the bridge's one listener, for the life of the frame.
  useEffect(() => {
    supervisor.start();
    void supervisor.check();
    const trigger = () => supervisor.on_focus_or_online();
    window.addEventListener("focus", trigger);
    window.addEventListener("online", trigger);
    const remove = on_command_error_class((error_class) => supervisor.on_error_class(error_class));
    return () => {
      supervisor.stop();
      window.removeEventListener("focus", trigger);
      window.removeEventListener("online", trigger);
      remove();
    };
  }, [supervisor]);

  // A message, a dialog or a flow belongs to the session that opened it:
  // signing in or out starts the next one without them.
  useEffect(() => {
    connect_flows.reset_session();
    set_support_open(false);
    set_menu_open(false);
  }, [session.signed_in]);

  const sync = useOrderSync({ integrations: data.integrations, set_integrations: data.set_integrations, refresh_orders });
  const { start: run_sync, clear_snapshot } = sync;
  const updates = useUpdates(user_id !== null);

  // The periodic synchronisation, created anew with the interval or identity.
  useEffect(() => {
    if (!user_id) return;
    return start_sync_timer(browser_timers, preferences.sync_interval, () => void run_sync());
  }, [user_id, preferences.sync_interval, run_sync]);

  const { set_view } = preferences;
  // An order opened from another view (the shipments view) shows its
  // details in the orders view until closed or until the view changes.
  const [opened_order, set_opened_order] = useState<number | null>(null);
  const open_view = useCallback(
    (next: ViewKey) => {
      set_view(next);
      set_menu_open(false);
      set_opened_order(null);
    },
    [set_view],
  );
  const open_order = useCallback(
    (order_id: number) => {
      open_view("orders");
      set_opened_order(order_id);
    },
    [open_view],
  );

  // The automatic courier pickups, for the life of the frame; each check
  // reads the accounts and the condition anew.
  const pickup_state = useRef({ logins: [] as string[], active: false });
  pickup_state.current = {
    logins: data.allegro_accounts.map((account) => account.login),
    active: user_id !== null && !data.first_load_pending,
  };
  useEffect(() => {
    const deps = command_deps();
    const scheduler = new AutoPickupScheduler(
      {
        ...deps,
        logins: () => pickup_state.current.logins,
        active: () => pickup_state.current.active,
        config: read_config,
        last_run: read_last_run,
      },
      browser_timers,
    );
    scheduler.start();
    return () => scheduler.stop();
  }, []);

  const ask_logout = useCallback(() => {
    set_menu_open(false);
    void logout_email(email, commands.get_current_user, read_key(USER_EMAIL_KEY), t("menu_account")).then(set_logout_for);
  }, [email, t]);

  const confirm_logout = useCallback(async () => {
    set_logout_for(null);
    await commands.server_logout().catch(() => {});
    const area = local_area();
    try {
      if (area) clear_logout_keys(area);
    } catch {
      // Storage may be unavailable.
    }
    set_email("");
    clear_snapshot();
    supervisor.signed_out();
  }, [supervisor, set_email, clear_snapshot]);

  const shared: FrameShared = {
    email,
    integrations: data.integrations,
    allegro_accounts: data.allegro_accounts,
    printers: data.printers,
    shipx: data.shipx,
    ready_to_ship: data.ready_to_ship,
    ready_to_ship_loading: data.ready_to_ship_loading,
    data_version: data.data_version,
    first_load_pending: data.first_load_pending,
    theme: preferences.theme,
    set_theme: preferences.set_theme,
    sync_interval: preferences.sync_interval,
    set_sync_interval: preferences.set_sync_interval,
    sync_running: sync.running,
    last_sync_at: sync.last_sync_at,
    start_sync: () => void run_sync(),
    sync_snapshot: sync.snapshot,
    sync_summary: sync.summary,
    dismiss_sync_summary: sync.dismiss_summary,
    refresh_orders,
    refresh_integrations: data.refresh_integrations,
    reload_after_account_change: reload_lists,
    open_view,
    ask_logout,
  };

  const logout_dialog = logout_for !== null && (
    <LogoutDialog email={logout_for} on_cancel={() => set_logout_for(null)} on_confirm={() => void confirm_logout()} />
  );

  const view = preferences.view;
  // The services-unavailable screen lies over the main layout instead of
  // replacing it: the view, its dialogs and what was typed stay mounted
  // (hidden and inert) and are there again when a retry succeeds. The retry
  // keeps the screen, reading "Łączę…", until its check has ended.
  const down = session.server_down || retrying;
  let screen;
  if (session.loading && !retrying) {
    screen = <LoadingScreen />;
  } else if (!session.signed_in) {
    screen = (
      <SignInScreen
        notice={session.expired_notice ? t("auth_session_expired") : null}
        on_success={() => {
          // The screen stored the e-mail of a password sign-in.
          data.adopt_stored_email();
          void supervisor.check(false);
        }}
      />
    );
  } else {
    const name = display_name_of(email) ?? t("menu_account");
    screen = (
      <>
        <FrameContext.Provider value={shared}>
          <div className={`frame${down ? " frame-hidden" : ""}`} inert={down} aria-hidden={down || undefined}>
            <NavBar
              view={view}
              email={email}
              menu_open={menu_open}
              on_open_view={open_view}
              on_toggle_menu={() => set_menu_open((open) => !open)}
              on_support={() => set_support_open(true)}
            />
            {menu_open && (
              <AccountMenu
                name={name}
                email={email}
                on_away={() => set_menu_open(false)}
                on_settings={() => open_view("ustawienia")}
                on_logout={ask_logout}
              />
            )}
            <main className="frame-view">
              <SyncBanner heading={view === "shipments" ? t("sync_shipments_title") : undefined} />
              <RetentionNotice outcome={data.retention_outcome} on_dismiss={data.dismiss_retention_outcome} />
              <ErrorBoundary key={view} variant="view" escape={view === "orders" ? null : () => open_view("orders")}>
                {view === "ustawienia" ? (
                  <SettingsView
                    email={email}
                    integrations_count={data.integrations.length}
                    theme={preferences.theme}
                    set_theme={preferences.set_theme}
                    sync_interval={preferences.sync_interval}
                    set_sync_interval={preferences.set_sync_interval}
                    on_logout={ask_logout}
                    updates={updates}
                    print_card={<PrintSettingsPanel />}
                  />
                ) : view === "orders" && opened_order !== null ? (
                  <OrderDetails order_id={String(opened_order)} on_close={() => set_opened_order(null)} on_refresh={refresh_orders} />
                ) : view === "shipments" ? (
                  <ShipmentsView on_open_order={open_order} />
                ) : view === "kurier" ? (
                  <CourierView />
                ) : view === "orders" ? (
                  <OrdersView
                    details={(order_id, on_close) => <OrderDetails order_id={order_id} on_close={on_close} on_refresh={refresh_orders} />}
                  />
                ) : view === "invoices" ? (
                  <InvoicesView />
                ) : view === "offers" ? (
                  <OffersView slots={offer_slots(t)} />
                ) : view === "magazyn" ? (
                  <WarehouseView
                    summary_banner={(summary, on_dismiss) => <SyncSummaryBanner summary={summary} on_dismiss={on_dismiss} />}
                  />
                ) : view === "stats" ? (
                  <StatsView />
                ) : view === "returns" ? (
                  <ReturnsView slots={return_slots(t)} />
                ) : view === "integracje" ? (
                  <IntegrationsView />
                ) : (
                  <PendingView view={view} />
                )}
              </ErrorBoundary>
            </main>
            {support_open && <SupportDialog user={name} email={email} on_close={() => set_support_open(false)} />}
            <UpdateRequiredOverlay updates={updates} />
          </div>
        </FrameContext.Provider>
        {down && (
          <ServicesDown
            retrying={retrying}
            on_logout={ask_logout}
            on_retry={() => {
              set_retrying(true);
              void supervisor.check(false).finally(() => set_retrying(false));
            }}
          />
        )}
        {logout_dialog}
      </>
    );
  }

  return (
    <ErrorBoundary variant="app">
      {screen}
      <DevLogPanel />
    </ErrorBoundary>
  );
}
