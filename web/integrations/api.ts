// The command functions of the integrations page and the account settings
// dialog: one short function per command, optional values sent as null.
import { call_command } from "../bridge/call_command";
import type { Language } from "../i18n/dictionary";
import type { Integration, ShipxConnection } from "../state/records";

export type { Integration, ShipxConnection } from "../state/records";

export interface AccountOptions {
  collectOrders: boolean;
  orders: number;
  offers: number;
  returns: number;
  products: number;
}

export interface PurgeAllReply {
  orders?: number;
  offers?: number;
  returns?: number;
  products?: number;
}

// The connected accounts: `get_integrations` reads the stored list,
// `refresh_integrations` asks the account server first.
export const get_integrations = () => call_command<Integration[] | null>("get_integrations");
export const refresh_integrations = () => call_command<Integration[] | null>("refresh_integrations");

// The sign-in starts open the account server's address in the system browser.
export const start_allegro_auth = (lang: Language) => call_command<unknown>("start_allegro_auth", { lang });
export const start_inpost_merchant_auth = (lang: Language) => call_command<unknown>("start_inpost_merchant_auth", { lang });

export const set_erli_token = (token: string) =>
  call_command<{ connected?: boolean } | null>("set_erli_token", { token, accountName: null });
export const set_inpost_token = (token: string) => call_command<ShipxConnection | null>("set_inpost_token", { token });

export { open_url } from "../bridge/commands";

// One account's settings.
export const get_account_options = (integrationId: string) =>
  call_command<AccountOptions>("get_account_options", { integrationId });
export const set_account_collect_orders = (integrationId: string, enabled: boolean) =>
  call_command<unknown>("set_account_collect_orders", { integrationId, enabled });
export const purge_account_orders = (integrationId: string) => call_command<number>("purge_account_orders", { integrationId });
export const purge_account_stock = (integrationId: string) => call_command<number>("purge_account_stock", { integrationId });
export const purge_account_all = (integrationId: string) => call_command<PurgeAllReply>("purge_account_all", { integrationId });
// Disconnecting always deletes the account's orders; its stock only on request.
export const disconnect_integration = (integrationId: string, purgeStock: boolean) =>
  call_command<unknown>("disconnect_integration", { integrationId, purgeOrders: true, purgeStock });
