// The frame's command functions: one short function per command, each
// building its argument object (the catalogue is state/records.ts).
import { call, type RegisterInput, type SupportRequest, type ClientErrorRecord } from "../state/records";
import type { AccountIdentity } from "./session";
export type { CurrentUser, RegisterInput, SupportRequest, ClientErrorRecord } from "../state/records";

export const server_is_logged_in = () => call("server_is_logged_in");

// The signed-in account's identity as the account server reports it for
// the stored session.
export async function server_account_identity(): Promise<AccountIdentity> {
  const reply = await call("server_account_identity");
  const user_id = reply && typeof reply.userId === "string" ? reply.userId : "";
  if (user_id === "") throw "i18n:err_server_generic";
  return { user_id, email: typeof reply?.email === "string" ? reply.email : null };
}

export const set_current_user = (user_id: string) => call("set_current_user", { userId: user_id, email: null });
export const sync_account_tokens = () => call("sync_account_tokens");
export const get_current_user = () => call("get_current_user");
export { get_integrations } from "../state/commands";
export const get_allegro_accounts = () => call("get_allegro_accounts");
export const list_printers = () => call("list_printers");
export const get_inpost_integration = () => call("get_inpost_integration");
export const get_orders_ready_to_ship = () => call("get_orders_ready_to_ship", { marketplace: null, account: null });
export const run_retention_if_due = () => call("run_retention_if_due");
export const server_logout = () => call("server_logout");

// Sign-in and registration.
export const get_recent_login_emails = () => call("get_recent_login_emails");
export const remember_login_email = (email: string) => call("remember_login_email", { email });
export const server_login = (email: string, password: string) => call("server_login", { email, password });
export const server_register = (input: RegisterInput) => call("server_register", { ...input });
export const server_confirm_registration = (registrationToken: string, emailCode: string, phoneCode: string, email: string) =>
  call("server_confirm_registration", { registrationToken, emailCode, phoneCode, email });
export const google_login = () => call("google_login");

export const submit_support_request = (request: SupportRequest) => call("submit_support_request", { ...request });
export const get_dev_logs = () => call("get_dev_logs");
export const clear_dev_logs = () => call("clear_dev_logs");

export const report_client_error = (record: ClientErrorRecord) => call("report_client_error", { ...record });
