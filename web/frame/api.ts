// The frame's command functions: one short function per command, each
// building its argument object and calling call_command.
import { call_command } from "../bridge/call_command";
import type { OrderRow } from "../shared/orders/order_row";
import type { AllegroAccount, Integration, PrinterInfo, ShipxConnection } from "../state/records";
import type { LogEntry } from "./client_log";
import type { RetentionReply } from "./frame_model";
import type { AccountIdentity } from "./session";

export interface CurrentUser {
  userId?: string | null;
  email?: string | null;
}

export const server_is_logged_in = () => call_command<boolean>("server_is_logged_in");

// The signed-in account's identity as the account server reports it for
// the stored session.
export async function server_account_identity(): Promise<AccountIdentity> {
  const reply = await call_command<{ userId?: unknown; email?: unknown } | null>("server_account_identity");
  const user_id = reply && typeof reply.userId === "string" ? reply.userId : "";
  if (user_id === "") throw "i18n:err_server_generic";
  return { user_id, email: typeof reply?.email === "string" ? reply.email : null };
}

export const set_current_user = (user_id: string) => call_command<null>("set_current_user", { userId: user_id, email: null });
export const sync_account_tokens = () => call_command<unknown>("sync_account_tokens");
export const get_current_user = () => call_command<CurrentUser | null>("get_current_user");
export const get_integrations = () => call_command<Integration[] | null>("get_integrations");
export const get_allegro_accounts = () => call_command<{ accounts?: AllegroAccount[] } | null>("get_allegro_accounts");
export const list_printers = () => call_command<PrinterInfo[] | null>("list_printers");
export const get_inpost_integration = () => call_command<ShipxConnection | null>("get_inpost_integration");
export const get_orders_ready_to_ship = () =>
  call_command<OrderRow[] | null>("get_orders_ready_to_ship", { marketplace: null, account: null });
export const run_retention_if_due = () => call_command<RetentionReply | null>("run_retention_if_due");
export const server_logout = () => call_command<unknown>("server_logout");

// Sign-in and registration.
export const get_recent_login_emails = () => call_command<unknown>("get_recent_login_emails");
export const remember_login_email = (email: string) => call_command<null>("remember_login_email", { email });
export const server_login = (email: string, password: string) => call_command<unknown>("server_login", { email, password });
export interface RegisterInput {
  email: string;
  password: string;
  name: string;
  surname: string;
  phone: string;
  companyName: string | null;
}
export const server_register = (input: RegisterInput) =>
  call_command<{ registrationToken?: string | null } | null>("server_register", { ...input });
export const server_confirm_registration = (registrationToken: string, emailCode: string, phoneCode: string, email: string) =>
  call_command<unknown>("server_confirm_registration", { registrationToken, emailCode, phoneCode, email });
export const google_login = () => call_command<unknown>("google_login");

// The support request and the developer log panel.
export interface SupportRequest {
  category: string;
  subject: string;
  message: string;
  user: string;
  email: string;
}
export const submit_support_request = (request: SupportRequest) => call_command<unknown>("submit_support_request", { ...request });
export const get_dev_logs = () => call_command<LogEntry[]>("get_dev_logs");
export const clear_dev_logs = () => call_command<unknown>("clear_dev_logs");

// One ERROR entry of the interface's own log, already redacted (client_log.ts).
export interface ClientErrorRecord {
  level: "ERROR";
  target: string;
  message: string;
  stack: string | null;
}
export const report_client_error = (record: ClientErrorRecord) => call_command<unknown>("report_client_error", { ...record });
