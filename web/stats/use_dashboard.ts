// The statistics view's data: the register's reply for the chosen period
// (newest request wins), the exchange rates through their cache and the
// low-stock count, each loaded by the view's commands.
import { useEffect, useRef, useState } from "react";
import type { Note } from "../shared/notes";
import * as commands from "./api";
import { LatestOnly, fx_rate_cache, type DashboardStats, type Rates } from "./stats_model";

export interface DashboardData {
  reply: DashboardStats | null;
  loading: boolean;
  error: Note | null;
  rates: Rates | null;
  rates_settled: boolean; // false while the first rate load runs
  low_stock: number | null;
}

export function useDashboard(period: number): DashboardData {
  const [reply, set_reply] = useState<DashboardStats | null>(null);
  const [loading, set_loading] = useState(true);
  const [error, set_error] = useState<Note | null>(null);
  const [rates, set_rates] = useState<Rates | null>(null);
  const [rates_settled, set_rates_settled] = useState(false);
  const [low_stock, set_low_stock] = useState<number | null>(null);
  const latest = useRef(new LatestOnly());

  useEffect(() => {
    set_loading(true);
    void latest.current.run(
      () => commands.get_dashboard_stats(period),
      (outcome) => {
        if (outcome.ok) {
          set_reply(outcome.value);
          set_error(null);
        } else {
          // The previous reply stays on screen under the error.
          set_error({ failure: outcome.failure });
        }
        set_loading(false);
      },
    );
  }, [period]);

  useEffect(() => {
    let live = true;
    commands
      .stock_overview()
      .then((overview) => live && set_low_stock(typeof overview?.low === "number" ? overview.low : null))
      .catch(() => live && set_low_stock(null));
    void fx_rate_cache({ fetch: commands.get_fx_rates, now: () => Date.now() }).then((value) => {
      if (!live) return;
      set_rates(value);
      set_rates_settled(true);
    });
    return () => {
      live = false;
    };
  }, []);

  return { reply, loading, error, rates, rates_settled, low_stock };
}
