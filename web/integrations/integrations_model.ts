// The integrations page's rules that need no screen: the tiles of the add
// dialog and their search, the reconnect warning, the colour of a flow
// message and the countdown of the wait for a new account.
import type { Integration } from "./api";
import { platform_has } from "../shared/channels/platforms";

export interface Tile {
  key: "allegro" | "erli" | "inpost" | "inpost-merchant";
  label: string;
  description_key: string;
}

export const TILES: readonly Tile[] = [
  { key: "allegro", label: "Allegro", description_key: "intm_desc_allegro" },
  { key: "erli", label: "Erli", description_key: "intm_desc_erli" },
  { key: "inpost", label: "InPost ShipX", description_key: "intm_desc_inpost" },
  { key: "inpost-merchant", label: "InPost Merchant", description_key: "intm_desc_inpost_merchant" },
];

export const WAIT_LIMIT_MS = 180_000;
export const POLL_INTERVAL_MS = 3_000;

// The tiles whose label or description contains the search text, ignoring case.
export function filter_tiles(search: string, t: (key: string) => string): Tile[] {
  const needle = search.trim().toLocaleLowerCase();
  if (needle === "") return [...TILES];
  return TILES.filter(
    (tile) => tile.label.toLocaleLowerCase().includes(needle) || t(tile.description_key).toLocaleLowerCase().includes(needle),
  );
}

// Only an account in ERROR that must be connected again carries the warning.
export function needs_reconnect(integration: Pick<Integration, "status" | "errorAction">): boolean {
  return integration.status === "ERROR" && integration.errorAction === "RECONNECT_REQUIRED";
}

// A sales account holds orders and stock of its own; the ShipX connection
// ("inpost") only sends parcels, so it has nothing to collect or delete.
export function holds_orders(integration: Pick<Integration, "platform">): boolean {
  return !platform_has(integration.platform, "carrier");
}

export function is_success(message: string): boolean {
  return message.startsWith("✓");
}

// The whole seconds left until the deadline, rounded up, never below 0.
export function seconds_left(deadline: number, now: number): number {
  return Math.max(0, Math.ceil((deadline - now) / 1000));
}

// Seconds as minutes, ":" and two-digit seconds (125 -> "2:05").
export function format_wait(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

// The integrations handed over by the frame, as records (the frame keeps
// them untyped).
export function as_integrations(list: unknown): Integration[] {
  if (!Array.isArray(list)) return [];
  return list.filter(
    (item): item is Integration => item !== null && typeof item === "object" && typeof (item as Integration).id === "string",
  );
}
