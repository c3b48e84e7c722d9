// What the courier view keeps for the life of the interface (not stored):
// courier data per login (fresh for 60 s), delivery services per login (5
// minutes) and the booked-pickup history (60 s); the integrations are the
// frame's.
// Identical requests in flight share one call. Also the long operations of
// the planner (a bulk shipment run, a pickup booking) by login: they go on
// when the view is left, and the view shows them again when entered.
import { useSyncExternalStore } from "react";
import type { Note } from "../shared/notes";
import * as commands from "./api";
import type { CourierData, DeliveryService, PickupHistoryRow } from "./courier_model";

export const COURIER_FRESH_MS = 60_000;
export const SERVICES_FRESH_MS = 5 * 60_000;
export const HISTORY_FRESH_MS = 60_000;

interface Entry<T> {
  value: T;
  at: number;
}

class TimedCache<T> {
  private entries = new Map<string, Entry<T>>();
  private flying = new Map<string, Promise<T>>();
  // Told of every value stored, with its key.
  readonly listeners = new Set<(key: string, value: T) => void>();
  constructor(
    private readonly fresh_ms: number,
    private readonly prefix: string,
  ) {}

  peek(key: string): T | undefined {
    return this.entries.get(key)?.value;
  }

  // The fresh value, else one call (shared by identical requests in flight).
  get(key: string, fetch: () => Promise<T>, force = false, now = Date.now()): Promise<T> {
    const entry = this.entries.get(key);
    if (!force && entry && now - entry.at < this.fresh_ms) return Promise.resolve(entry.value);
    const name = this.prefix + key;
    const going = this.flying.get(name);
    if (going) return going;
    const call = fetch()
      .then((value) => {
        this.entries.set(key, { value, at: Date.now() });
        for (const listener of this.listeners) listener(key, value);
        return value;
      })
      .finally(() => this.flying.delete(name));
    this.flying.set(name, call);
    return call;
  }

  clear(): void {
    this.entries.clear();
  }
}

const courier = new TimedCache<CourierData | null>(COURIER_FRESH_MS, "courier-data:");
const services = new TimedCache<DeliveryService[] | null>(SERVICES_FRESH_MS, "services:");
const history = new TimedCache<PickupHistoryRow[] | null>(HISTORY_FRESH_MS, "pickups:");

export const courier_cache = {
  data: (login: string, force = false) => courier.get(login, () => commands.get_courier_data(login), force),
  peek_data: (login: string) => courier.peek(login),
  // Every courier data stored from now on (a planner mounted anew sees what
  // a booking started before it reloaded).
  on_data: (listener: (login: string, value: CourierData | null) => void) => {
    courier.listeners.add(listener);
    return () => void courier.listeners.delete(listener);
  },
  services: (login: string, force = false) => services.get(login, () => commands.get_delivery_services(login), force),
  peek_services: (login: string) => services.peek(login),
  history: (force = false) => history.get("", () => commands.get_pickups(), force),
  on_history: (listener: (value: PickupHistoryRow[] | null) => void) => {
    const told = (_key: string, value: PickupHistoryRow[] | null) => listener(value);
    history.listeners.add(told);
    return () => void history.listeners.delete(told);
  },
  peek_history: () => history.peek(""),
  reset_for_test: () => [courier, services, history].forEach((cache) => cache.clear()),
};

// ---- long operations ---------------------------------------------------------

export interface OutcomeLine {
  label: string; // "#ABCD1234", or a carrier
  ok: boolean;
  note: Note;
}

export interface Outcome {
  key: string; // the message key of what ran
  lines: OutcomeLine[];
}

export interface Operation {
  // What runs now: the message key and its count; null when nothing runs.
  running: { key: string; n: number } | null;
  // The outcomes of the last operations, newest first, per order, until dismissed.
  outcomes: Outcome[];
}

export const KEPT_OUTCOMES = 3;
const IDLE: Operation = { running: null, outcomes: [] };
const operations = new Map<string, Operation>();
const listeners = new Set<() => void>();

export function operation_of(login: string): Operation {
  return operations.get(login) ?? IDLE;
}

export function set_operation(login: string, change: Partial<Operation>): void {
  operations.set(login, { ...operation_of(login), ...change });
  for (const listener of listeners) listener();
}

// Ends the running operation with its outcome.
export function finish_operation(login: string, outcome: Outcome): void {
  set_operation(login, { running: null, outcomes: [outcome, ...operation_of(login).outcomes].slice(0, KEPT_OUTCOMES) });
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useOperation(login: string): Operation {
  return useSyncExternalStore(subscribe, () => operation_of(login));
}
