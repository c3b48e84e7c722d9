// Automatic courier pickups: once a day, at the time the seller chose for
// an Allegro account, book pickups for all the account's parcels that await
// one (first creating the Allegro shipments of its orders to be shipped,
// when asked to), the nearest slot for each carrier group.
//
// The scheduler runs in the frame while a user is signed in with a known
// identity and the first load is done: a check 5 s after it starts and then
// every 30 s. An account runs at the first check at or after its time, at
// most once a day when the run succeeds, and again every 15 minutes within
// 6 hours of its time when it failed.
//
// Runs of one login never overlap: the scheduler's run and the courier
// view's "run now" go through `run_auto_pickup`, which joins a run of that
// login already going on instead of starting a second one.
import { failure_key, failure_text } from "../bridge/call_command";
import type { CreatePickupRequest } from "./api";
import type { Timers } from "../shared/timers";
import type { OrderRow } from "../shared/orders/order_row";
import { read_json, write_json } from "../state/storage";
import {
  is_inpost,
  local_date,
  next_working_day,
  type BulkOutcome,
  type CourierData,
  type PickupSlot,
  type SenderAddress,
} from "./courier_model";

export const CONFIG_PREFIX = "autoPickup:";
export const RUN_PREFIX = "autoPickupRun:";
export const RUN_EVENT = "auto-pickup-run";
export const FIRST_CHECK_MS = 5_000;
export const CHECK_EVERY_MS = 30_000;
export const RETRY_AFTER_MS = 15 * 60_000;
export const WINDOW_MS = 6 * 3_600_000;

export interface AutoPickupConfig {
  enabled: boolean;
  time: string; // "HH:MM", local
  createShipments: boolean;
}

// A line of a run's summary, kept as a value and worded when shown
// (run_text): a message (its key and parameters) or a text as it came (a
// failure that names no message key, a carrier's parcel count), after the
// carrier's name when the line is about one of its groups.
export interface RunLine {
  carrier?: string;
  key?: string;
  params?: Readonly<Record<string, string | number>>;
  text?: string;
}

export interface AutoPickupRun {
  date: string; // local YYYY-MM-DD
  at: string; // ISO 8601
  ok: boolean;
  lines: readonly RunLine[];
  // A run stored before its lines were kept as values: its words as stored.
  summary?: string;
}

export function line_text(line: RunLine, t: (key: string, params?: Record<string, unknown>) => string): string {
  const words = line.key ? t(line.key, line.params) : (line.text ?? "");
  return line.carrier === undefined ? words : `${line.carrier}: ${words}`;
}

// The run's summary in the language of the moment: its lines joined by " · ".
export function run_text(run: AutoPickupRun, t: (key: string, params?: Record<string, unknown>) => string): string {
  if (run.lines.length === 0) return run.summary ?? "";
  return run.lines.map((line) => line_text(line, t)).join(" · ");
}

const is_text = (value: unknown): value is string => typeof value === "string";

// A stored line as it may come: every member read by its type.
function line_from(value: unknown): RunLine | null {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return null;
  const stored = value as Record<string, unknown>;
  const line: { carrier?: string; key?: string; params?: Record<string, string | number>; text?: string } = {};
  if (is_text(stored.carrier)) line.carrier = stored.carrier;
  if (is_text(stored.key)) {
    line.key = stored.key;
    if (stored.params !== null && typeof stored.params === "object" && !Array.isArray(stored.params)) {
      const params = Object.entries(stored.params).filter(([, param]) => is_text(param) || typeof param === "number");
      if (params.length > 0) line.params = Object.fromEntries(params) as Record<string, string | number>;
    }
  } else if (is_text(stored.text)) line.text = stored.text;
  else return null;
  return line;
}

const DEFAULT_CONFIG: AutoPickupConfig = { enabled: false, time: "09:00", createShipments: true };
const TIME_PATTERN = /^\d{2}:\d{2}$/;

export function config_from(value: unknown): AutoPickupConfig {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return { ...DEFAULT_CONFIG };
  const stored = value as Record<string, unknown>;
  return {
    enabled: "enabled" in stored ? Boolean(stored.enabled) : false,
    time: typeof stored.time === "string" && TIME_PATTERN.test(stored.time) ? stored.time : DEFAULT_CONFIG.time,
    createShipments: stored.createShipments !== false,
  };
}

export function run_from(value: unknown): AutoPickupRun | null {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return null;
  const stored = value as Record<string, unknown>;
  if (typeof stored.date !== "string" || typeof stored.at !== "string") return null;
  const lines = Array.isArray(stored.lines) ? stored.lines.map(line_from).filter((line) => line !== null) : [];
  const run: AutoPickupRun = { date: stored.date, at: stored.at, ok: stored.ok === true, lines };
  return lines.length === 0 && is_text(stored.summary) && stored.summary !== "" ? { ...run, summary: stored.summary } : run;
}

export const read_config = (login: string) => config_from(read_json(CONFIG_PREFIX + login));
export const write_config = (login: string, config: AutoPickupConfig) => write_json(CONFIG_PREFIX + login, config);
export const read_last_run = (login: string) => run_from(read_json(RUN_PREFIX + login));

// Whether the account is due at `now` by its configuration and last run.
export function is_due(config: AutoPickupConfig, last: AutoPickupRun | null, now: Date): boolean {
  if (!config.enabled) return false;
  const [hours, minutes] = config.time.split(":").map(Number);
  const start = new Date(now.getFullYear(), now.getMonth(), now.getDate(), hours, minutes, 0, 0).getTime();
  const at = now.getTime();
  if (at < start || at > start + WINDOW_MS) return false;
  if (last && last.date === local_date(now)) {
    if (last.ok) return false;
    const previous = Date.parse(last.at);
    if (!Number.isNaN(previous) && at - previous < RETRY_AFTER_MS) return false;
  }
  return true;
}

export interface AutoPickupDeps {
  ready_to_ship: (login: string) => Promise<OrderRow[] | null>;
  create_shipments: (login: string, orders: { orderId: string; orderDbId: number }[]) => Promise<BulkOutcome[] | null>;
  courier_data: (login: string) => Promise<CourierData | null>;
  pickup_times: (login: string, shipment_ids: string[], address: SenderAddress | null) => Promise<PickupSlot[] | null>;
  create_pickup: (request: CreatePickupRequest) => Promise<{ pickupId?: string; pickups?: number } | null>;
  now: () => Date;
  // Stores the run and raises the window event (the browser's by default).
  finish?: (login: string, run: AutoPickupRun) => void;
}

export function finish_in_browser(login: string, run: AutoPickupRun): void {
  write_json(RUN_PREFIX + login, run);
  if (typeof window !== "undefined") window.dispatchEvent(new CustomEvent(RUN_EVENT, { detail: { login } }));
}

// A failure in a summary line: an interface code (worded whole when shown);
// any other text as it came, cut to `limit` characters.
function failure_line(failure: unknown, limit: number): RunLine {
  const key = failure_key(failure);
  return key ? { key } : { text: failure_text(failure).slice(0, limit) };
}

// One run for one login; no failure escapes it: each becomes a summary line
// and makes the run not ok.
export async function run_login(login: string, config: AutoPickupConfig, deps: AutoPickupDeps): Promise<AutoPickupRun> {
  const lines: RunLine[] = [];
  const group_lines: RunLine[] = [];
  let ok = true;
  try {
    if (config.createShipments) {
      const orders = (await deps.ready_to_ship(login)) ?? [];
      const without = orders.filter((order) => (order.shipments?.length ?? 0) === 0);
      if (without.length > 0) {
        const outcomes =
          (await deps.create_shipments(
            login,
            without.map((order) => ({ orderId: order.externalOrderId ?? "", orderDbId: order.id })),
          )) ?? [];
        const created = outcomes.filter((outcome) => outcome.shipmentId).length;
        const failed = outcomes.length - created;
        if (created > 0) lines.push({ key: "ap_sum_created", params: { n: created } });
        if (failed > 0) {
          ok = false;
          lines.push({ key: "ap_sum_create_failed", params: { n: failed } });
        }
      }
    }
    const data = await deps.courier_data(login);
    const groups = (data?.prep?.groups ?? []).filter((group) => (group.shipmentIds ?? []).length > 0);
    const address = data?.prep?.address ?? null;
    let booked = 0;
    for (const group of groups) {
      try {
        const slots = (await deps.pickup_times(login, group.shipmentIds, address)) ?? [];
        let slot: PickupSlot | undefined = slots[0];
        if (!slot && is_inpost(group.carrier)) slot = { date: next_working_day(deps.now()), minTime: null, maxTime: null };
        if (!slot) {
          ok = false;
          group_lines.push({ key: "ap_sum_no_slot", params: { carrier: group.carrier } });
          continue;
        }
        await deps.create_pickup({
          login,
          carrier: group.carrier,
          shipmentIds: group.shipmentIds,
          date: slot.date,
          minTime: slot.minTime ?? null,
          maxTime: slot.maxTime ?? null,
          address,
        });
        booked += 1;
        group_lines.push({ carrier: group.carrier, text: String(group.shipmentIds.length) });
      } catch (failure) {
        ok = false;
        group_lines.push({ carrier: group.carrier, ...failure_line(failure, 120) });
      }
    }
    if (booked > 0) lines.push({ key: "ap_sum_ordered", params: { n: booked } });
    if (groups.length === 0 && lines.length === 0) lines.push({ key: "ap_sum_no_parcels" });
  } catch (failure) {
    ok = false;
    lines.push(failure_line(failure, 160));
  }
  const now = deps.now();
  const run: AutoPickupRun = { date: local_date(now), at: now.toISOString(), ok, lines: [...lines, ...group_lines] };
  (deps.finish ?? finish_in_browser)(login, run);
  return run;
}

// The runs going on, by login: one at a time for each.
const in_flight = new Map<string, Promise<AutoPickupRun>>();

export function auto_pickup_running(login: string): boolean {
  return in_flight.has(login);
}

// Runs the login, or joins its run already going on.
export function run_auto_pickup(login: string, config: AutoPickupConfig, deps: AutoPickupDeps): Promise<AutoPickupRun> {
  const going = in_flight.get(login);
  if (going) return going;
  const run = run_login(login, config, deps).finally(() => in_flight.delete(login));
  in_flight.set(login, run);
  return run;
}

export interface SchedulerDeps extends AutoPickupDeps {
  logins: () => string[];
  // Signed in with a known identity and the first load done.
  active: () => boolean;
  config: (login: string) => AutoPickupConfig;
  last_run: (login: string) => AutoPickupRun | null;
}

export class AutoPickupScheduler {
  private first: unknown = null;
  private every: unknown = null;
  private checking = false;

  constructor(
    private readonly deps: SchedulerDeps,
    private readonly timers: Timers,
  ) {}

  start(): void {
    this.stop();
    this.first = this.timers.set_timeout(() => {
      this.first = null;
      void this.check();
      this.every = this.timers.set_interval(() => void this.check(), CHECK_EVERY_MS);
    }, FIRST_CHECK_MS);
  }

  stop(): void {
    if (this.first !== null) this.timers.clear_timeout(this.first);
    if (this.every !== null) this.timers.clear_interval(this.every);
    this.first = this.every = null;
  }

  // One check: the due accounts one after another; nothing while a check
  // runs or while the frame is not ready.
  async check(): Promise<void> {
    if (this.checking || !this.deps.active()) return;
    this.checking = true;
    try {
      for (const login of this.deps.logins()) {
        if (auto_pickup_running(login)) continue;
        const config = this.deps.config(login);
        if (!is_due(config, this.deps.last_run(login), new Date(this.timers.now()))) continue;
        await run_auto_pickup(login, config, this.deps);
      }
    } finally {
      this.checking = false;
    }
  }
}
