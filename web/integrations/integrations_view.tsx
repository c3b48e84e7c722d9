// The integrations page: the connected marketplace and carrier accounts,
// each opening its account settings, and the add dialog that connects new
// ones. The flows and the page's fields live in connect_flow.ts, so they go
// on while another view is shown.
import { useLayoutEffect, useMemo, useSyncExternalStore } from "react";
import { useLanguage } from "../i18n/language";
import { CommerceHeader, CommercePage } from "../shared/commerce/commerce";
import { note_text } from "../shared/notes";
import { useFrame } from "../state/shared_state";
import { AccountSettingsDialog } from "./account_settings_dialog";
import { AddIntegrationDialog } from "./add_integration_dialog";
import { connect_flows, type ConnectDeps } from "./connect_flow";
import * as commands from "./api";
import { as_integrations, is_success, needs_reconnect } from "./integrations_model";
import { platform_label } from "./platform_mark";
import { PlatformLogo } from "./platform_logo";
import "./integrations.css";

const sleep = (ms: number) => new Promise<void>((resolve) => window.setTimeout(resolve, ms));

export function IntegrationsView() {
  const { t, language } = useLanguage();
  const frame = useFrame();
  const state = useSyncExternalStore(connect_flows.subscribe, connect_flows.get);
  useLayoutEffect(() => connect_flows.adopt_owner(frame.email), [frame.email]);
  const integrations = as_integrations(frame.integrations);
  const reload = frame.reload_after_account_change;
  const start_sync = frame.start_sync;

  const deps = useMemo<ConnectDeps>(
    () => ({
      get_integrations: commands.get_integrations,
      refresh_integrations: commands.refresh_integrations,
      start_auth: commands.start_browser_sign_in,
      set_erli_token: commands.set_erli_token,
      set_inpost_token: commands.set_inpost_token,
      // The frame reloads the integrations together with the Allegro
      // accounts and the orders.
      reload_integrations: reload,
      reload_allegro_accounts: () => {},
      run_sync: () => start_sync(),
      lang: language,
      now: () => Date.now(),
      sleep,
    }),
    [reload, start_sync, language],
  );

  const flow_message = note_text(state.message, t);
  const open_for = integrations.find((item) => item.id === state.settings_for) ?? null;

  return (
    <CommercePage>
      <div data-view="integracje">
        <CommerceHeader
          title={t("nav_integrations")}
          subtitle={t("int_subtitle")}
          action={
            <button type="button" className="btn btn-primary" onClick={() => connect_flows.open_add()}>
              {t("int_add")}
            </button>
          }
        />
        {flow_message !== "" && (
          <div className={`int-flow-msg ${is_success(flow_message) ? "int-msg-good" : "int-msg-bad"}`} role="status">
            {flow_message}
          </div>
        )}
        <div className="int-table-wrap card">
          <table className="int-table">
            <thead>
              <tr>
                <th>{t("int_col_account")}</th>
                <th>{t("int_col_platform")}</th>
                <th className="int-col-action">{t("int_col_action")}</th>
              </tr>
            </thead>
            <tbody>
              {integrations.length === 0 ? (
                <tr>
                  <td colSpan={3} className="int-empty">
                    {t("int_empty")}
                  </td>
                </tr>
              ) : (
                integrations.map((integration) => {
                  const name = integration.accountName || integration.accountKey || "";
                  return (
                    <tr key={integration.id}>
                      <td>
                        <div className="int-account">
                          <PlatformLogo platform={integration.platform} fallback={name} size={22} />
                          <span>{name}</span>
                        </div>
                        {needs_reconnect(integration) && (
                          <div className="int-warning">
                            <div>⚠ {integration.errorMessage || t("int_reconnect_required")}</div>
                            <div className="int-warning-body">{t("int_reconnect_required_body")}</div>
                          </div>
                        )}
                      </td>
                      <td>{platform_label(integration.platform)}</td>
                      <td className="int-col-action">
                        <button
                          type="button"
                          className="btn btn-secondary"
                          onClick={() => connect_flows.set({ settings_for: integration.id })}
                        >
                          {t("menu_settings")}
                        </button>
                      </td>
                    </tr>
                  );
                })
              )}
            </tbody>
          </table>
        </div>
        {state.add_open && <AddIntegrationDialog deps={deps} after_flow={reload} />}
        {open_for && (
          <AccountSettingsDialog integration={open_for} on_close={() => connect_flows.set({ settings_for: null })} on_changed={reload} />
        )}
      </div>
    </CommercePage>
  );
}
