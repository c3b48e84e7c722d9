// The settings view's commands, one function each.
import { call } from "../state/records";
import type { RetentionSettings } from "./settings_model";

// Error reporting to the maker (on unless switched off).
export const get_error_reporting_enabled = () => call("get_error_reporting_enabled");
export const set_error_reporting_enabled = (enabled: boolean) => call("set_error_reporting_enabled", { enabled });

export const server_change_password = (old_password: string, new_password: string) =>
  call("server_change_password", { oldPassword: old_password, newPassword: new_password });

// Local data: sizes, the automatic deletion of old orders, the full wipe.
export const get_storage_stats = () => call("get_storage_stats");
export const get_retention_settings = () => call("get_retention_settings");
export const set_retention_settings = (settings: RetentionSettings) => call("set_retention_settings", { settings });
export const purge_all_local_data = () => call("purge_all_local_data");
