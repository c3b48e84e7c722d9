// The command functions of the integrations page and the account settings
// dialog: one short function per command, optional values sent as null.
import { call } from "../state/records";
import type { Language } from "../i18n/dictionary";
import { PLATFORMS } from "../shared/channels/platforms";
export type { AccountOptions, PurgeAllReply } from "../state/records";

export type { Integration, ShipxConnection } from "../state/records";

// The connected accounts: `get_integrations` reads the stored list,
// `refresh_integrations` asks the account server first.
export { get_integrations } from "../state/commands";
export const refresh_integrations = () => call("refresh_integrations");

// The sign-in starts open the account server's address in the system browser;
// the platform table names each platform's.
export const start_browser_sign_in = (platform: "allegro" | "inpost_merchant", lang: Language) =>
  call(PLATFORMS[platform].browser_sign_in, { lang });

export const set_erli_token = (token: string) => call("set_erli_token", { token, accountName: null });
export const set_inpost_token = (token: string) => call("set_inpost_token", { token });

export { open_url } from "../state/commands";

// One account's settings.
export const get_account_options = (integrationId: string) => call("get_account_options", { integrationId });
export const set_account_collect_orders = (integrationId: string, enabled: boolean) =>
  call("set_account_collect_orders", { integrationId, enabled });
export const purge_account_orders = (integrationId: string) => call("purge_account_orders", { integrationId });
export const purge_account_stock = (integrationId: string) => call("purge_account_stock", { integrationId });
export const purge_account_all = (integrationId: string) => call("purge_account_all", { integrationId });
// Disconnecting always deletes the account's orders; its stock only on request.
export const disconnect_integration = (integrationId: string, purgeStock: boolean) =>
  call("disconnect_integration", { integrationId, purgeOrders: true, purgeStock });
