// The commands of the statistics view.
import { call } from "../state/records";
import type { DashboardStats, FxRatesReply } from "./stats_model";

export function get_dashboard_stats(days: number): Promise<DashboardStats> {
  return call("get_dashboard_stats", { days });
}

export function get_fx_rates(): Promise<FxRatesReply> {
  return call("get_fx_rates");
}

// Only the count of products below their minimum is read.
export function stock_overview(): Promise<{ low?: number | null }> {
  return call("stock_overview");
}
