// Dispatches under way and their last outcomes, per order, for as long as
// the page lives. A dispatch goes on when its form closes (the seller may
// open another order meanwhile); opening the order again shows it running,
// or its outcome, and an Allegro shipment created by it is continued rather
// than made again. One dispatch runs per order at a time.
import { useSyncExternalStore } from "react";
import type { Note } from "../notes/note";
import type { Outcome } from "./dispatch";

export interface DispatchRun {
  running: boolean;
  progress: Note | null;
  outcome: Outcome | null;
}

const IDLE: DispatchRun = { running: false, progress: null, outcome: null };
const runs = new Map<number, DispatchRun>();
const listeners = new Set<() => void>();

function set_run(order_id: number, run: DispatchRun) {
  runs.set(order_id, run);
  for (const listener of listeners) listener();
}

export function dispatch_run(order_id: number): DispatchRun {
  return runs.get(order_id) ?? IDLE;
}

// Starts `work` for the order unless one runs already; resolves with its
// outcome (none when refused). `work` reports its steps through `progress`.
export async function start_dispatch_run(
  order_id: number,
  work: (progress: (message: Note) => void) => Promise<Outcome>,
): Promise<Outcome | null> {
  if (dispatch_run(order_id).running) return null;
  const previous = dispatch_run(order_id).outcome;
  // The created shipment stays known while the next attempt runs.
  set_run(order_id, { running: true, progress: null, outcome: previous?.resume ? previous : null });
  const outcome = await work((message) => set_run(order_id, { ...dispatch_run(order_id), progress: message }));
  set_run(order_id, { running: false, progress: null, outcome });
  return outcome;
}

// The outcome's message is dropped (a tab switch); a created shipment that
// still waits for its label stays offered.
export function clear_dispatch_message(order_id: number) {
  const run = dispatch_run(order_id);
  if (run.running || !run.outcome || run.outcome.resume) return;
  set_run(order_id, { ...run, outcome: null });
}

// The seller closes the outcome, a created shipment's offer included (for
// example after cancelling that shipment).
export function dismiss_dispatch_outcome(order_id: number) {
  const run = dispatch_run(order_id);
  if (!run.running) set_run(order_id, { ...run, outcome: null });
}

export function forget_dispatch_runs_for_test() {
  runs.clear();
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function useDispatchRun(order_id: number): DispatchRun {
  return useSyncExternalStore(subscribe, () => dispatch_run(order_id));
}
