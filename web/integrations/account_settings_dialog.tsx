// The account settings dialog of one connected account: order collection,
// deleting its local data, and disconnecting it. The rules live in
// account_settings_model.ts; this draws its state.
import { useEffect, useMemo, useSyncExternalStore } from "react";
import { useLanguage } from "../i18n/language";
import { CommerceModal } from "../shared/commerce/commerce";
import { note_text } from "../shared/notes";
import { AccountSettingsController, purge_buttons, type AccountSettingsCommands } from "./account_settings_model";
import * as commands from "./api";
import type { Integration } from "./api";
import { holds_orders, needs_reconnect } from "./integrations_model";
import { platform_label } from "./platform_mark";
import { PlatformLogo } from "./platform_logo";

const COMMANDS: AccountSettingsCommands = commands;

export function AccountSettingsDialog({
  integration,
  on_close,
  on_changed,
  command_set = COMMANDS,
}: {
  integration: Integration;
  on_close: () => void;
  on_changed: () => void;
  command_set?: AccountSettingsCommands;
}) {
  const { t } = useLanguage();
  // A new controller, and a new load, for every other integration handed in.
  const controller = useMemo(
    () => new AccountSettingsController(integration.id, command_set, on_changed, on_close),
    // The callbacks are read when called; only the account decides.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [integration.id, command_set],
  );
  useEffect(() => {
    void controller.load();
  }, [controller]);
  const state = useSyncExternalStore(controller.subscribe, controller.get);
  const buttons = purge_buttons(state);
  const name = integration.accountName || integration.accountKey || "";
  const options = state.options;
  const sales = holds_orders(integration);

  return (
    <>
      <CommerceModal title={t("as_title")} on_close={on_close}>
        <div className="as-dialog">
          <div className="as-account">
            <PlatformLogo platform={integration.platform} fallback={name} size={28} />
            <div>
              <div className="as-platform">{platform_label(integration.platform)}</div>
              <div className="as-name">{name}</div>
            </div>
          </div>
          {needs_reconnect(integration) && (
            <div className="as-note as-note-danger">
              <strong>{integration.errorMessage || t("int_reconnect_required")}</strong>
              <div>{t("int_reconnect_required_body")}</div>
            </div>
          )}

          {sales && (
            <>
              <section className="as-card">
                <h4>{t("set_sync")}</h4>
                <label className="as-switch-row">
                  <span>
                    <span className="as-switch-title">{t("as_collect_orders")}</span>
                    <span className="as-muted">{t("as_collect_desc")}</span>
                  </span>
                  <input
                    type="checkbox"
                    role="switch"
                    className="as-switch"
                    checked={state.collect}
                    aria-checked={state.collect}
                    onChange={(event) => void controller.set_collect(event.target.checked)}
                  />
                </label>
              </section>

              <section className="as-card">
                <h4>{t("as_purge_section")}</h4>
                <p className="as-muted">{t("as_purge_desc")}</p>
                {state.confirming === null ? (
                  <div className="as-buttons">
                    <button
                      type="button"
                      className="btn btn-secondary"
                      disabled={buttons.orders.disabled}
                      onClick={() => controller.ask_purge("orders")}
                    >
                      {t("as_purge_orders", { n: buttons.orders.count ?? "…" })}
                    </button>
                    <button
                      type="button"
                      className="btn btn-secondary"
                      disabled={buttons.stock.disabled}
                      onClick={() => controller.ask_purge("stock")}
                    >
                      {t("as_purge_stock", { n: buttons.stock.count ?? "…" })}
                    </button>
                    <button
                      type="button"
                      className="btn btn-danger"
                      disabled={buttons.all.disabled}
                      onClick={() => controller.ask_purge("all")}
                    >
                      {t("as_purge_all")}
                    </button>
                  </div>
                ) : (
                  <div className="as-confirm" role="alert">
                    {state.confirming === "all" ? (
                      <>
                        <strong>{t("as_purge_all_warn_title")}</strong>
                        <p>
                          {t("as_purge_all_warn_body", {
                            orders: options?.orders ?? 0,
                            offers: options?.offers ?? 0,
                            returns: options?.returns ?? 0,
                            products: options?.products ?? 0,
                          })}
                        </p>
                      </>
                    ) : (
                      <p>{t("as_purge_confirm")}</p>
                    )}
                    <div className="as-buttons">
                      <button
                        type="button"
                        className="btn btn-danger"
                        disabled={state.busy}
                        onClick={() => void controller.confirm_purge()}
                      >
                        {state.busy ? t("as_working") : t("common_delete")}
                      </button>
                      <button type="button" className="btn btn-secondary" disabled={state.busy} onClick={() => controller.cancel_purge()}>
                        {t("common_cancel")}
                      </button>
                    </div>
                  </div>
                )}
              </section>
            </>
          )}

          <section className="as-card">
            <h4>
              {t("as_disconnect_section")} <span className="as-muted">{name}</span>
            </h4>
            {!state.disconnect_open ? (
              <button type="button" className="btn btn-secondary" onClick={() => controller.open_disconnect(true)}>
                {t("as_disconnect_btn")}
              </button>
            ) : (
              <div className="as-confirm">
                <p>
                  {t("as_disconnect_body_1")} <strong>{name}</strong> {t("as_disconnect_body_2")}
                </p>
                {sales && (
                  <label className="as-check">
                    <input
                      type="checkbox"
                      role="switch"
                      className="as-switch as-switch-sm"
                      checked={state.also_stock}
                      onChange={(event) => controller.set_also_stock(event.target.checked)}
                    />
                    {t("as_also_stock")}
                    {options && ` (${options.products})`}
                  </label>
                )}
                <div className="as-buttons">
                  <button type="button" className="btn btn-danger" onClick={() => controller.open_confirm(true)}>
                    {t("as_disconnect_idle")}
                  </button>
                  <button type="button" className="btn btn-secondary" onClick={() => controller.open_disconnect(false)}>
                    {t("common_cancel")}
                  </button>
                </div>
              </div>
            )}
          </section>

          {state.message && (
            <div className={`as-note as-note-${state.message.tone}`} role="status">
              {note_text(state.message.note, t)}
            </div>
          )}
        </div>
      </CommerceModal>

      {state.confirm_open && (
        <CommerceModal title={t("as_disconnect_confirm")} on_close={() => controller.open_confirm(false)}>
          <div className="as-confirm-dialog">
            <p>{t("as_disconnect_confirm_body", { account: name })}</p>
            <div className="as-buttons as-buttons-end">
              <button type="button" className="btn btn-secondary" disabled={state.busy} onClick={() => controller.open_confirm(false)}>
                {t("common_cancel")}
              </button>
              <button type="button" className="btn btn-danger" disabled={state.busy} onClick={() => void controller.confirm_disconnect()}>
                {state.busy ? t("as_working") : t("as_disconnect_idle")}
              </button>
            </div>
          </div>
        </CommerceModal>
      )}
    </>
  );
}
