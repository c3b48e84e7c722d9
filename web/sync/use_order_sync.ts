// The order synchronisation run: one at a time, account by account.
import { useMemo, useState } from "react";
import { call_command } from "../bridge/call_command";
import * as commands from "../frame/frame_commands";
import { guarded_run } from "../frame/frame_model";

const SYNC_COMMANDS: Record<string, string> = {
  allegro: "sync_allegro_orders",
  erli: "sync_erli_orders",
  inpost_merchant: "sync_inpost_merchant_orders",
};

interface Integration {
  id?: string;
  platform?: string;
  accountKey?: string | null;
  accountName?: string | null;
  collectOrders?: boolean;
}

function stored_last_sync_at(): number {
  try {
    return Number(window.localStorage.getItem("lastSyncAt")) || 0;
  } catch {
    return 0;
  }
}

export interface OrderSyncDeps {
  integrations: unknown[];
  set_integrations: (list: unknown[]) => void;
  refresh_orders: () => void;
}

export interface OrderSync {
  running: boolean;
  last_sync_at: number;
  start: () => Promise<void>;
}

export function useOrderSync(deps: OrderSyncDeps): OrderSync {
  const [running, set_running] = useState(false);
  const [last_sync_at, set_last_sync_at] = useState(stored_last_sync_at);
  const { set_integrations, refresh_orders } = deps;

  const start = useMemo(
    () =>
      guarded_run(async () => {
        let list: Integration[] = deps.integrations as Integration[];
        try {
          const loaded = await commands.get_integrations();
          if (Array.isArray(loaded)) {
            list = loaded as Integration[];
            set_integrations(loaded);
          }
        } catch (failure) {
          console.warn("get_integrations", failure);
        }
        for (const integration of list) {
          const command = SYNC_COMMANDS[integration.platform ?? ""];
          if (!command || integration.collectOrders === false) continue;
          const account = integration.accountKey || integration.accountName || null;
          await call_command(command, { account }).catch((failure) => console.warn(command, failure));
        }
        const at = Date.now();
        try {
          window.localStorage.setItem("lastSyncAt", String(at));
        } catch {
          // Storage may be unavailable; the time still shows now.
        }
        set_last_sync_at(at);
        refresh_orders();
      }, set_running),
    // The run reads the integrations at its start only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [refresh_orders, set_integrations],
  );

  return { running, last_sync_at, start };
}
