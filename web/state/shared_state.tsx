// The data that several views share, owned by the frame and handed to the
// views through one context (views read it with `useFrame`; none keeps its
// own copy of these lists). The records are those the frame loads after
// sign-in (state/records.ts); a failed load keeps the previous value.
import { createContext, useCallback, useContext, useState } from "react";
import { get_integrations } from "./commands";
import type { OrderRow } from "../shared/orders/order_row";
import type { AllegroAccount, Integration, PrinterInfo, ShipxConnection } from "./records";
import type { SyncSnapshot, SyncSummary } from "./sync_progress";

// The views of the navigation, by the key stored for the open view.
export const VIEW_KEYS = [
  "orders",
  "shipments",
  "offers",
  "invoices",
  "returns",
  "magazyn",
  "kurier",
  "stats",
  "integracje",
  "ustawienia",
] as const;
export type ViewKey = (typeof VIEW_KEYS)[number];

export type Theme = "light" | "dark";

export interface FrameShared {
  email: string;
  integrations: Integration[];
  allegro_accounts: AllegroAccount[];
  printers: PrinterInfo[];
  shipx: ShipxConnection | null;
  // null until the first load answers.
  ready_to_ship: OrderRow[] | null;
  // While the list is loaded again: until then it may still hold an order
  // that an action has just shipped.
  ready_to_ship_loading: boolean;
  // Rises with every refresh of the orders; views reload on a change.
  data_version: number;
  first_load_pending: boolean;
  theme: Theme;
  set_theme: (theme: Theme) => void;
  sync_interval: number;
  set_sync_interval: (minutes: number) => void;
  sync_running: boolean;
  last_sync_at: number;
  start_sync: () => void;
  // The order synchronisation's shown progress (null when none) and its
  // summary until dismissed.
  sync_snapshot: SyncSnapshot | null;
  sync_summary: SyncSummary | null;
  dismiss_sync_summary: () => void;
  refresh_orders: () => void;
  // Loads the connected accounts again into `integrations` and gives the
  // list; a failure keeps the held one and reaches the caller.
  refresh_integrations: () => Promise<Integration[]>;
  reload_after_account_change: () => void;
  open_view: (view: ViewKey) => void;
  ask_logout: () => void;
}

export const FrameContext = createContext<FrameShared | null>(null);

export function useFrame(): FrameShared {
  const shared = useContext(FrameContext);
  if (!shared) throw new Error("useFrame outside the frame");
  return shared;
}

// The shared state where a view may also be shown outside the frame (its
// tests render it alone): null there.
export function useFrameIfAny(): FrameShared | null {
  return useContext(FrameContext);
}

export interface IntegrationsState {
  integrations: Integration[];
  refresh: () => Promise<Integration[]>;
}

// The frame's connected accounts and their refresh. A view shown outside
// the frame holds the accounts it loaded for as long as it is shown.
export function useIntegrations(): IntegrationsState {
  const frame = useFrameIfAny();
  const [own, set_own] = useState<Integration[]>([]);
  const refresh_own = useCallback(async () => {
    const reply = await get_integrations();
    const list = Array.isArray(reply) ? reply : [];
    set_own(list);
    return list;
  }, []);
  return frame ? { integrations: frame.integrations, refresh: frame.refresh_integrations } : { integrations: own, refresh: refresh_own };
}
