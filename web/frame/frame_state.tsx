// The data that several views share, owned by the frame and handed to the
// views through one context (views read it with `useFrame`; none keeps its
// own copy of these lists).
import { createContext, useContext } from "react";
import type { SyncSnapshot, SyncSummary } from "../sync/progress_store";
import type { Theme, ViewKey } from "./frame_model";

export interface FrameShared {
  email: string;
  integrations: unknown[];
  allegro_accounts: unknown[];
  printers: unknown;
  shipx: { connected?: boolean } | null;
  ready_to_ship: unknown;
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
