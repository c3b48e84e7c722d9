// The frame of the interface: which screen shows (loading, sign-in,
// services unavailable, main layout), the navigation bar and account menu,
// the current view, the theme, the data several views share and its loads
// after sign-in, the periodic order synchronisation, and logout.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { on_command_error_class } from "../bridge/call_command";
import { useLanguage } from "../i18n/language";
import { CommerceModal, EmptyState } from "../shared/commerce/commerce";
import { DevLogPanel } from "./dev_log_panel";
import { ErrorBoundary } from "./error_boundary";
import * as commands from "./frame_commands";
import {
  NAV_ITEMS,
  clear_logout_keys,
  display_name_of,
  initials_of,
  load_after_sign_in,
  logout_email,
  start_sync_timer,
  sync_interval_from_storage,
  theme_from_storage,
  view_from_storage,
  type Theme,
  type ViewKey,
} from "./frame_model";
import { FrameContext, type FrameShared } from "./frame_state";
import { SessionSupervisor, browser_timers, initial_session, type SessionState } from "./session";
import { SettingsView } from "../settings/settings_view";
import { SignInScreen } from "./sign_in";
import { SupportDialog } from "./support_dialog";
import { IntegrationsView } from "../integrations/integrations_view";
import { OrdersView } from "../orders/orders_view";
import { SyncBanner } from "../sync/sync_banner";
import { useOrderSync } from "../sync/use_order_sync";
import { UpdateRequiredOverlay } from "../updates/update_required";
import { useUpdates } from "../updates/use_updates";
import "./frame.css";

function storage_get(storage: () => Storage, key: string): string | null {
  try {
    return storage().getItem(key);
  } catch {
    return null;
  }
}
function storage_set(storage: () => Storage, key: string, value: string): void {
  try {
    storage().setItem(key, value);
  } catch {
    // Storage may be unavailable; the value still applies now.
  }
}
const local = () => window.localStorage;
const session_storage = () => window.sessionStorage;


function ServicesDown({ on_retry, on_logout, retrying }: { on_retry: () => void; on_logout: () => void; retrying: boolean }) {
  const { t } = useLanguage();
  return (
    <div className="frame-centre">
      <div className="frame-card" role="region" aria-label={t("down_title")}>
        <h2>{t("down_title")}</h2>
        <p>{t("down_desc")}</p>
        <button type="button" className="btn btn-primary frame-wide" disabled={retrying} onClick={on_retry}>
          {retrying ? t("down_connecting") : t("down_retry")}
        </button>
        <button type="button" className="auth-link" onClick={on_logout}>
          {t("menu_logout")}
        </button>
      </div>
    </div>
  );
}

function LogoutDialog({ email, on_cancel, on_confirm }: { email: string; on_cancel: () => void; on_confirm: () => void }) {
  const { t } = useLanguage();
  return (
    <CommerceModal title={t("set_logout_confirm_title")} on_close={on_cancel}>
      <div className="frame-logout">
        <div className="frame-logout-icon" aria-hidden="true">⚠</div>
        <h3>{t("set_logout_confirm_title")}</h3>
        <p>{t("logout_confirm", { email })}</p>
        <p className="auth-muted">{t("set_logout_confirm_body")}</p>
        <div className="frame-logout-actions">
          <button type="button" className="btn" onClick={on_cancel}>
            {t("common_cancel")}
          </button>
          <button type="button" className="btn btn-danger" onClick={on_confirm}>
            {t("menu_logout")}
          </button>
        </div>
      </div>
    </CommerceModal>
  );
}

// A view whose own screen is not part of the interface yet.
function PendingView({ view }: { view: ViewKey }) {
  const { t } = useLanguage();
  return (
    <div className="frame-view-pending" data-view={view}>
      <EmptyState title={t("frame_view_pending")} detail={t("frame_view_pending_detail")} />
    </div>
  );
}

export function App() {
  const { t } = useLanguage();
  const [session, set_session] = useState<SessionState>(initial_session);
  const [view, set_view_state] = useState<ViewKey>(() => view_from_storage(storage_get(session_storage, "view")));
  const [theme, set_theme_state] = useState<Theme>(() => theme_from_storage(storage_get(local, "theme")));
  const [sync_interval, set_sync_interval_state] = useState(() => sync_interval_from_storage(storage_get(local, "syncIntervalMin")));
  const [email, set_email] = useState(() => storage_get(local, "userEmail") ?? "");
  const [integrations, set_integrations] = useState<unknown[]>([]);
  const [allegro_accounts, set_allegro_accounts] = useState<unknown[]>([]);
  const [printers, set_printers] = useState<unknown>([]);
  const [shipx, set_shipx] = useState<{ connected?: boolean } | null>({ connected: false });
  const [ready_to_ship, set_ready_to_ship] = useState<unknown>(null);
  const [data_version, set_data_version] = useState(0);
  const [first_load_pending, set_first_load_pending] = useState(true);
  const [menu_open, set_menu_open] = useState(false);
  const [logout_for, set_logout_for] = useState<string | null>(null);
  const [retrying, set_retrying] = useState(false);
  const [support_open, set_support_open] = useState(false);
  const nav_ref = useRef<HTMLElement>(null);

  const refresh_orders = useCallback(() => {
    commands.get_orders_ready_to_ship().then(set_ready_to_ship, (failure) => console.warn("get_orders_ready_to_ship", failure));
    set_data_version((version) => version + 1);
  }, []);

  const reload_lists = useCallback(() => {
    refresh_orders();
    commands
      .get_allegro_accounts()
      .then((reply) => set_allegro_accounts(reply?.accounts ?? []), (failure) => console.warn("get_allegro_accounts", failure));
    commands.get_integrations().then((list) => set_integrations(Array.isArray(list) ? list : []), (failure) => console.warn("get_integrations", failure));
  }, [refresh_orders]);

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

  useEffect(() => {
    document.documentElement.setAttribute("data-theme", theme);
    storage_set(local, "theme", theme);
  }, [theme]);

  const user_id = session.signed_in ? (session.identity?.user_id ?? null) : null;

  // The loads after sign-in, again whenever the identity changes.
  useEffect(() => {
    if (session.loading) return;
    if (!user_id) {
      set_first_load_pending(false);
      return;
    }
    let live = true;
    void load_after_sign_in(
      {
        ready_to_ship: commands.get_orders_ready_to_ship,
        allegro_accounts: commands.get_allegro_accounts,
        printers: commands.list_printers,
        shipx: commands.get_inpost_integration,
        integrations: commands.get_integrations,
        current_user: commands.get_current_user,
        retention: commands.run_retention_if_due,
      },
      {
        ready_to_ship: (value) => live && set_ready_to_ship(value),
        allegro_accounts: (value) => live && set_allegro_accounts((value as { accounts?: unknown[] })?.accounts ?? []),
        printers: (value) => live && set_printers(value),
        shipx: (value) => live && set_shipx(value as { connected?: boolean }),
        integrations: (value) => live && set_integrations(Array.isArray(value) ? value : []),
        email: (value) => live && set_email(value),
        refresh_orders,
        log: (label, failure) => console.warn(label, failure),
      },
    ).finally(() => live && set_first_load_pending(false));
    return () => {
      live = false;
    };
  }, [user_id, session.loading, refresh_orders]);

  const sync = useOrderSync({ integrations, set_integrations, refresh_orders });
  const run_sync = sync.start;
  const updates = useUpdates(user_id !== null);

  // The periodic synchronisation, created anew with the interval or identity.
  useEffect(() => {
    if (!user_id) return;
    return start_sync_timer(browser_timers, sync_interval, () => void run_sync());
  }, [user_id, sync_interval, run_sync]);

  const open_view = useCallback((next: ViewKey) => {
    storage_set(session_storage, "view", next);
    set_view_state(next);
    set_menu_open(false);
  }, []);

  useEffect(() => {
    const scroll = () => nav_ref.current?.querySelector('[aria-current="page"]')?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
    scroll();
    window.addEventListener("resize", scroll);
    return () => window.removeEventListener("resize", scroll);
  }, [view, session.signed_in]);

  const ask_logout = useCallback(() => {
    set_menu_open(false);
    void logout_email(email, commands.get_current_user, storage_get(local, "userEmail"), t("menu_account")).then(set_logout_for);
  }, [email, t]);

  const confirm_logout = useCallback(async () => {
    set_logout_for(null);
    await commands.server_logout().catch(() => {});
    try {
      clear_logout_keys(window.localStorage);
    } catch {
      // Storage may be unavailable.
    }
    set_email("");
    sync.clear_snapshot();
    supervisor.signed_out();
  }, [supervisor, sync.clear_snapshot]);

  const shared: FrameShared = {
    email,
    integrations,
    allegro_accounts,
    printers,
    shipx,
    ready_to_ship,
    data_version,
    first_load_pending,
    theme,
    set_theme: set_theme_state,
    sync_interval,
    set_sync_interval: (minutes) => {
      const value = sync_interval_from_storage(String(minutes));
      storage_set(local, "syncIntervalMin", String(value));
      set_sync_interval_state(value);
    },
    sync_running: sync.running,
    last_sync_at: sync.last_sync_at,
    start_sync: () => void run_sync(),
    sync_snapshot: sync.snapshot,
    sync_summary: sync.summary,
    dismiss_sync_summary: sync.dismiss_summary,
    refresh_orders,
    reload_after_account_change: reload_lists,
    open_view,
    ask_logout,
  };

  const logout_dialog = logout_for !== null && (
    <LogoutDialog email={logout_for} on_cancel={() => set_logout_for(null)} on_confirm={() => void confirm_logout()} />
  );

  let screen;
  if (session.loading) {
    screen = (
      <div className="frame-centre frame-loading" role="status">
        {t("common_loading")}
      </div>
    );
  } else if (session.server_down) {
    screen = (
      <>
        <ServicesDown
          retrying={retrying}
          on_logout={ask_logout}
          on_retry={() => {
            set_retrying(true);
            void supervisor.check().finally(() => set_retrying(false));
          }}
        />
        {logout_dialog}
      </>
    );
  } else if (!session.signed_in) {
    screen = (
      <SignInScreen
        notice={session.expired_notice ? t("auth_session_expired") : null}
        on_success={() => {
          // The screen stored the e-mail of a password sign-in.
          set_email(storage_get(local, "userEmail") ?? "");
          void supervisor.check(false);
        }}
      />
    );
  } else {
    const name = display_name_of(email) ?? t("menu_account");
    screen = (
      <FrameContext.Provider value={shared}>
        <div className="frame">
          <nav className="nav" ref={nav_ref}>
            <span className="frame-brand">
              <img src="/logos/logo.svg" alt="" width={50} height={50} />
              Kartonix
            </span>
            <div className="nav-items">
              {NAV_ITEMS.map((item) => (
                <button
                  key={item.key}
                  type="button"
                  className={`nav-item${view === item.key ? " active" : ""}`}
                  aria-current={view === item.key ? "page" : undefined}
                  onClick={() => open_view(item.key)}
                >
                  {t(item.label_key)}
                </button>
              ))}
            </div>
            <div className="nav-right">
              <button type="button" className="btn btn-ghost nav-help" title={t("support_tooltip")} onClick={() => set_support_open(true)}>
                {t("support_tooltip")}
              </button>
              <button
                type="button"
                className="nav-account"
                aria-label={t("menu_account")}
                aria-expanded={menu_open}
                onClick={() => set_menu_open((open) => !open)}
              >
                {initials_of(email)}
              </button>
            </div>
          </nav>
          {menu_open && (
            <>
              <div className="menu-away" onClick={() => set_menu_open(false)} />
              <div className="account-menu" role="menu">
                <div className="account-menu-name">{name}</div>
                <div className="account-menu-email">{email || "—"}</div>
                <hr />
                <button type="button" role="menuitem" onClick={() => open_view("ustawienia")}>
                  {t("menu_settings")}
                </button>
                <button type="button" role="menuitem" className="danger" onClick={ask_logout}>
                  {t("menu_logout")}
                </button>
              </div>
            </>
          )}
          <main className="frame-view">
            <SyncBanner />
            <ErrorBoundary key={view} variant="view" escape={view === "orders" ? null : () => open_view("orders")}>
              {view === "ustawienia" ? (
                <SettingsView
                  email={email}
                  integrations_count={integrations.length}
                  theme={theme}
                  set_theme={shared.set_theme}
                  sync_interval={sync_interval}
                  set_sync_interval={shared.set_sync_interval}
                  on_logout={ask_logout}
                  updates={updates}
                />
              ) : view === "orders" ? (
                <OrdersView />
              ) : view === "integracje" ? (
                <IntegrationsView />
              ) : (
                <PendingView view={view} />
              )}
            </ErrorBoundary>
          </main>
          {logout_dialog}
          {support_open && <SupportDialog user={name} email={email} on_close={() => set_support_open(false)} />}
          <UpdateRequiredOverlay updates={updates} />
        </div>
      </FrameContext.Provider>
    );
  }

  return (
    <ErrorBoundary variant="app">
      {screen}
      <DevLogPanel />
    </ErrorBoundary>
  );
}
