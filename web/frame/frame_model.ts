// The frame's rules that need no rendering: stored view, theme and sync
// interval, the account's initials and display name, the loads after
// sign-in and the keys that logout removes.
import { plural_pl } from "../i18n/plural";
import { VIEW_KEYS, type Theme, type ViewKey } from "../state/shared_state";
import type { RetentionReply } from "../state/records";
export type { RetentionReply } from "../state/records";

export { VIEW_KEYS, type Theme, type ViewKey } from "../state/shared_state";

// The navigation bar, in order; the settings view is reached only through
// the account menu.
export const NAV_ITEMS: readonly { key: ViewKey; label_key: string }[] = [
  { key: "stats", label_key: "nav_dashboard" },
  { key: "orders", label_key: "nav_orders" },
  { key: "shipments", label_key: "nav_shipments" },
  { key: "offers", label_key: "nav_offers" },
  { key: "invoices", label_key: "nav_invoices" },
  { key: "returns", label_key: "nav_returns" },
  { key: "kurier", label_key: "nav_courier" },
  { key: "magazyn", label_key: "nav_warehouse" },
  { key: "integracje", label_key: "nav_integrations" },
];

// How many navigation items, in order, fit beside each other in `available`
// pixels with `gap` between neighbours. All of them when they fit; otherwise
// as many as fit together with the overflow button (`more_width`) that
// offers the rest, possibly none.
export function fitting_nav_items(widths: readonly number[], more_width: number, available: number, gap: number): number {
  const all = widths.reduce((sum, width) => sum + width, 0) + gap * Math.max(0, widths.length - 1);
  if (all <= available) return widths.length;
  let used = more_width;
  let count = 0;
  for (const width of widths) {
    if (used + gap + width > available) break;
    used += gap + width;
    count += 1;
  }
  return count;
}

export function view_from_storage(value: string | null): ViewKey {
  return (VIEW_KEYS as readonly string[]).includes(value ?? "") ? (value as ViewKey) : "orders";
}

export function theme_from_storage(value: string | null): Theme {
  return value === "light" ? "light" : "dark";
}

export const SYNC_INTERVALS = [5, 10, 15] as const;
export function sync_interval_from_storage(value: string | null): number {
  const minutes = Number(value);
  return value !== null && (SYNC_INTERVALS as readonly number[]).includes(minutes) ? minutes : 10;
}

const PRODUCT_NAME = "Kartonix";

function local_part(email: string): string {
  const at = email.indexOf("@");
  return (at >= 0 ? email.slice(0, at) : email).trim();
}

export function initials_of(email: string): string {
  const local = local_part(email);
  const pieces = local.split(/[._-]+/).filter((piece) => piece !== "");
  let letters: string;
  if (pieces.length >= 2) letters = [...pieces[0]][0] + [...pieces[1]][0];
  else letters = [...local].slice(0, 2).join("");
  if (letters === "") letters = PRODUCT_NAME.slice(0, 2);
  return letters.toUpperCase();
}

// The display name, or null when the local part is empty (the caller shows
// `menu_account`).
export function display_name_of(email: string): string | null {
  const local = local_part(email);
  if (local === "") return null;
  return local
    .replace(/[._-]+/g, " ")
    .split(" ")
    .map((word) => (word === "" ? word : word[0].toUpperCase() + word.slice(1)))
    .join(" ");
}

// The frame's keys: in local storage the signed-in e-mail, the theme and the
// sync interval (minutes); in session storage the open view.
export const USER_EMAIL_KEY = "userEmail";
export const THEME_KEY = "theme";
export const SYNC_INTERVAL_KEY = "syncIntervalMin";
export const VIEW_KEY = "view";

// Storage keys that logout removes; `returnSyncProgress` and the rest stay.
export const LOGOUT_REMOVED_KEYS = ["userEmail", "orderSyncProgress", "offerSyncProgress"] as const;

export function clear_logout_keys(storage: Pick<Storage, "removeItem">): void {
  for (const key of LOGOUT_REMOVED_KEYS) storage.removeItem(key);
}

export interface SharedLoads {
  ready_to_ship(): Promise<unknown>;
  allegro_accounts(): Promise<unknown>;
  printers(): Promise<unknown>;
  shipx(): Promise<unknown>;
  integrations(): Promise<unknown>;
  current_user(): Promise<{ email?: string | null } | null>;
  retention(): Promise<RetentionReply | null>;
}

export interface RetentionOutcome {
  removed: number;
  kept: number;
}

// What the seller is told after a run that removed or kept something: how
// many orders went, and how many old ones stayed because they are still to
// ship (Polish plurals). Nothing for a run that did neither.
export function retention_notice_lines(
  outcome: RetentionOutcome | null,
  t: (key: string, params?: Record<string, unknown>) => string,
): string[] {
  if (!outcome) return [];
  const lines: string[] = [];
  if (outcome.removed > 0)
    lines.push(
      t(plural_pl(outcome.removed, "set_retention_removed_one", "set_retention_removed_few", "set_retention_removed_many"), {
        n: outcome.removed,
      }),
    );
  if (outcome.kept > 0)
    lines.push(
      t(plural_pl(outcome.kept, "set_retention_kept_one", "set_retention_kept_few", "set_retention_kept_many"), { n: outcome.kept }),
    );
  return lines;
}

export interface SharedSetters {
  ready_to_ship(value: unknown): void;
  allegro_accounts(value: unknown): void;
  printers(value: unknown): void;
  shipx(value: unknown): void;
  integrations(value: unknown): void;
  email(value: string): void;
  refresh_orders(): void;
  retention_outcome(outcome: RetentionOutcome): void;
  log(label: string, failure: unknown): void;
}

// The loads after sign-in: five in parallel (the integrations load then
// asks for the current user's e-mail), the retention run beside them.
// Resolves when the five have settled; a failure is logged and keeps the
// previous value.
export async function load_after_sign_in(loads: SharedLoads, set: SharedSetters): Promise<void> {
  const guarded = (label: string, run: () => Promise<void>) => run().catch((failure) => set.log(label, failure));
  void loads
    .retention()
    .then((reply) => {
      const outcome = { removed: Number(reply?.orders ?? 0), kept: Number(reply?.keptToShip ?? 0) };
      if (outcome.removed > 0) set.refresh_orders();
      if (outcome.removed > 0 || outcome.kept > 0) set.retention_outcome(outcome);
    })
    .catch(() => {});
  await Promise.all([
    guarded("get_orders_ready_to_ship", async () => set.ready_to_ship(await loads.ready_to_ship())),
    guarded("get_allegro_accounts", async () => set.allegro_accounts(await loads.allegro_accounts())),
    guarded("list_printers", async () => set.printers(await loads.printers())),
    guarded("get_inpost_integration", async () => set.shipx(await loads.shipx())),
    guarded("get_integrations", async () => {
      set.integrations(await loads.integrations());
      const user = await loads.current_user();
      if (user?.email) set.email(user.email);
    }),
  ]);
}

// The e-mail shown in the logout confirmation.
export async function logout_email(
  frame_email: string,
  current_user: () => Promise<{ email?: string | null } | null>,
  stored: string | null,
  fallback: string,
): Promise<string> {
  if (frame_email) return frame_email;
  try {
    const user = await current_user();
    if (user?.email) return user.email;
  } catch {
    // A failure counts as no e-mail.
  }
  return stored || fallback;
}

// The periodic order synchronisation: a run every `minutes` (no run at the
// start); returns the function that stops it. A tick during a run is
// dropped by the run's own guard.
export function start_sync_timer(
  timers: { set_interval(callback: () => void, ms: number): unknown; clear_interval(handle: unknown): void },
  minutes: number,
  run: () => void,
): () => void {
  const handle = timers.set_interval(run, minutes * 60_000);
  return () => timers.clear_interval(handle);
}

// One run at a time: a call while a run is going on returns at once.
export function guarded_run(run: () => Promise<void>, on_active: (active: boolean) => void): () => Promise<void> {
  let active = false;
  return async () => {
    if (active) return;
    active = true;
    on_active(true);
    try {
      await run();
    } finally {
      active = false;
      on_active(false);
    }
  };
}
