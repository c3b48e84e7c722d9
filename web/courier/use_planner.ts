// The pickup planner of one Allegro login: its rows and carriers from the
// courier data, the delivery services and the ready-to-ship list; the
// selection; the automatic creation of the selected carrier's shipments;
// the slots; and the booking. The view mounts it anew for each login.
//
// One busy flag covers slot loading, automatic creation and booking. The
// creation and the booking are long operations kept by login beside the
// caches (caches.ts): they show while they run, the rest of the interface
// stays usable, and their outcome per order shows when they end, also
// after the view was left and entered again.
import { order_number_text } from "../shared/orders/order_number";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { note, type Note, type NoteParam } from "../shared/notes";
import type { OrderRow } from "../shared/orders/order_row";
import * as commands from "./api";
import { courier_cache, finish_operation, set_operation, useOperation, type OutcomeLine } from "./caches";
import {
  carrier_key,
  has_address,
  planner_carriers,
  planner_rows,
  slots_for,
  type BulkOutcome,
  type CourierData,
  type DeliveryService,
  type PickupSlot,
  type PlannerRow,
} from "./courier_model";
import { count_key } from "../i18n/dictionary";

// A message key with its parameters (a Note of its own, a failure among
// them), read when shown.
export interface PlannerMessage {
  tone: "error" | "info";
  key: string;
  params?: Record<string, NoteParam>;
}

type Translate = (key: string, params?: Record<string, unknown>) => string;

// An order's outcome says why it got no shipment: the service's text, or
// an interface code ("i18n:" + key) in the seller's words.
function outcome_lines(rows: readonly PlannerRow[], outcomes: readonly BulkOutcome[]): OutcomeLine[] {
  return outcomes.map((outcome) => {
    const row = rows.find((item) => item.order?.orderDbId === outcome.orderDbId);
    const label = row?.primary ?? order_number_text(outcome.orderId);
    return outcome.shipmentId
      ? { label, ok: true, note: note("cp_outcome_created", { id: outcome.shipmentId }) }
      : { label, ok: false, note: { failure: outcome.error ?? "" } };
  });
}

// `ready` is the frame's ready-to-ship list; while `ready_loading` it is
// being read again and may still hold an order an action has just shipped,
// so no shipment is created for its orders until it has answered.
export function usePlanner(login: string, ready: readonly OrderRow[] | null, ready_loading: boolean, t: Translate, on_history: () => void) {
  const [data, set_data] = useState<CourierData | null>(() => courier_cache.peek_data(login) ?? null);
  const [data_loading, set_data_loading] = useState(true);
  const [services, set_services] = useState<DeliveryService[]>(() => courier_cache.peek_services(login) ?? []);
  const [created_memory, set_created_memory] = useState<ReadonlySet<number>>(new Set());
  const tried = useRef(new Set<string>());
  const [carrier, set_carrier] = useState<string | null>(null);
  const [selected, set_selected] = useState<ReadonlySet<string>>(new Set());
  const [touched, set_touched] = useState(false);
  const [slots, set_slots] = useState<PickupSlot[]>([]);
  const [slots_loading, set_slots_loading] = useState(false);
  const [date_index, set_date_index] = useState(0);
  const [hour_index, set_hour_index] = useState(0);
  const [message, set_message] = useState<PlannerMessage | null>(null);
  const operation = useOperation(login);
  const busy = slots_loading || operation.running !== null;
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const load = useCallback(
    (force: boolean) => {
      set_data_loading(true);
      courier_cache.data(login, force).then(
        (value) => {
          if (!live.current) return;
          set_data(value);
          set_data_loading(false);
        },
        (failure) => {
          if (!live.current) return;
          set_data_loading(false);
          set_message({ tone: "error", key: "cp_err_load", params: { e: { failure } } });
        },
      );
      courier_cache.services(login, force).then(
        (value) => live.current && set_services(value ?? []),
        (failure) => console.error("get_delivery_services", failure),
      );
    },
    [login],
  );
  useEffect(() => load(false), [load]);
  useEffect(() => courier_cache.on_data((key, value) => key === login && set_data(value)), [login]);

  const rows = useMemo(() => planner_rows(login, data, ready, created_memory, t), [login, data, ready, created_memory, t]);
  const carriers = useMemo(() => planner_carriers(rows, services, data?.prep?.carriers ?? []), [rows, services, data]);
  const carrier_rows = useMemo(() => rows.filter((row) => carrier !== null && carrier_key(row.carrier) === carrier), [rows, carrier]);
  const carrier_entry = carriers.find((entry) => entry.key === carrier) ?? null;
  const address = data?.prep?.address ?? null;

  // The carrier of the first row when none is chosen; the selection follows
  // the carrier's rows until the user touches it.
  useEffect(() => {
    if (carrier === null && rows.length > 0) set_carrier(carrier_key(rows[0].carrier));
  }, [carrier, rows]);
  useEffect(() => {
    if (!touched) set_selected(new Set(carrier_rows.map((row) => row.id)));
  }, [carrier_rows, touched]);

  const choose_carrier = useCallback((key: string) => {
    set_carrier(key);
    set_touched(false);
    set_message(null);
  }, []);
  const click_row = useCallback(
    (row: PlannerRow) => {
      const key = carrier_key(row.carrier);
      set_touched(true);
      if (key !== carrier) {
        set_carrier(key);
        set_selected(new Set([row.id]));
        return;
      }
      set_selected((current) => {
        const next = new Set(current);
        if (next.has(row.id)) next.delete(row.id);
        else next.add(row.id);
        return next;
      });
    },
    [carrier],
  );
  const select_all = useCallback(
    (all: boolean) => {
      set_touched(true);
      set_selected(all ? new Set(carrier_rows.map((row) => row.id)) : new Set());
    },
    [carrier_rows],
  );

  // Creates the shipments of `orders`; answers the ids made, and the texts
  // of the orders that got none.
  const create = useCallback(
    async (orders: PlannerRow[]): Promise<{ made: string[]; failed: Note[] }> => {
      set_operation(login, { running: { key: "cp_running_create", n: orders.length } });
      try {
        const outcomes =
          (await commands.create_shipments_for_orders(
            login,
            orders.map((row) => row.order!),
          )) ?? [];
        const lines = outcome_lines(orders, outcomes);
        finish_operation(login, { key: "cp_running_create", lines });
        const made = outcomes.filter((outcome) => outcome.shipmentId);
        if (live.current) set_created_memory((current) => new Set([...current, ...made.map((outcome) => outcome.orderDbId)]));
        return { made: made.map((outcome) => outcome.shipmentId!), failed: lines.filter((line) => !line.ok).map((line) => line.note) };
      } catch (failure) {
        const failed: Note = { failure };
        finish_operation(login, {
          key: "cp_running_create",
          lines: orders.map((row) => ({ label: row.primary, ok: false, note: failed })),
        });
        return { made: [], failed: orders.map(() => failed) };
      }
    },
    [login],
  );

  // Automatic creation: once per carrier per visit, when the selected
  // carrier has rows and none is a created shipment.
  useEffect(() => {
    if (carrier === null || busy || data_loading || ready_loading || carrier_rows.length === 0) return;
    if (carrier_rows.some((row) => !row.pending) || tried.current.has(carrier)) return;
    tried.current.add(carrier);
    void create(carrier_rows).then(({ failed }) => {
      if (!live.current) return;
      if (failed.length > 0)
        set_message({ tone: "error", key: count_key("cp_create_err", failed.length), params: { n: failed.length, e: failed[0] } });
      set_touched(false);
      load(true);
    });
  }, [carrier, busy, data_loading, ready_loading, carrier_rows, create, load]);

  // Slots for exactly the carrier's created shipments.
  const shipment_ids = carrier_rows.filter((row) => !row.pending).map((row) => row.id);
  const ids_key = shipment_ids.join(",");
  const label = carrier_entry?.label ?? "";
  const address_key = JSON.stringify(address);
  useEffect(() => {
    set_slots([]);
    set_date_index(0);
    set_hour_index(0);
    if (!has_address(address) || carrier === null || ids_key === "") return;
    let current = true;
    set_slots_loading(true);
    commands.get_pickup_times(login, ids_key.split(","), address).then(
      (answer) => {
        if (!current) return;
        set_slots_loading(false);
        const offered = slots_for(answer ?? [], label, new Date());
        set_slots(offered);
        if (offered.length === 0) set_message({ tone: "error", key: "cp_no_slots" });
      },
      (failure) => {
        if (!current) return;
        set_slots_loading(false);
        set_message({ tone: "error", key: "cp_err_slots", params: { e: { failure } } });
      },
    );
    return () => {
      current = false;
      set_slots_loading(false);
    };
    // `address` is fully described by `address_key`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [login, carrier, ids_key, label, address_key]);

  const dates = useMemo(() => [...new Set(slots.map((slot) => slot.date))], [slots]);
  const day_slots = slots.filter((slot) => slot.date === dates[date_index]);
  const slot = day_slots[hour_index] ?? day_slots[0] ?? null;
  const chosen = rows.filter((row) => selected.has(row.id) && carrier !== null && carrier_key(row.carrier) === carrier);
  const pending_chosen = chosen.filter((row) => row.pending);
  const can_order = !busy && carrier !== null && chosen.length > 0 && slot !== null && !(ready_loading && pending_chosen.length > 0);

  const order = useCallback(async () => {
    if (!can_order || !slot || !carrier_entry) return;
    set_message(null);
    let extra: string[] = [];
    if (pending_chosen.length > 0) {
      const { made, failed } = await create(pending_chosen);
      if (failed.length > 0) {
        if (live.current)
          set_message({ tone: "error", key: count_key("cp_create_err", failed.length), params: { n: failed.length, e: failed[0] } });
        load(true);
        return;
      }
      extra = made;
    }
    const ids = [...chosen.filter((row) => !row.pending).map((row) => row.id), ...extra];
    set_operation(login, { running: { key: "cp_running_book", n: ids.length } });
    try {
      const reply = await commands.create_pickup({
        login,
        carrier: carrier_entry.label,
        shipmentIds: ids,
        date: slot.date,
        minTime: slot.minTime ?? null,
        maxTime: slot.maxTime ?? null,
        address,
      });
      const pickups = Number(reply?.pickups) || 0;
      const id = reply?.pickupId ?? "";
      finish_operation(login, {
        key: "cp_running_book",
        lines: chosen.map((row) => ({ label: row.primary, ok: true, note: note("cp_outcome_booked", { id }) })),
      });
      if (live.current) {
        set_message({
          tone: "info",
          key: "cp_ordered",
          params: {
            carrier: carrier_entry.label,
            extra: pickups > 1 ? note(count_key("cp_ordered_split", pickups), { n: pickups }) : "",
            id,
          },
        });
        set_touched(true);
        set_selected(new Set());
      }
      on_history();
      load(true);
    } catch (failure) {
      finish_operation(login, {
        key: "cp_running_book",
        lines: chosen.map((row) => ({ label: row.primary, ok: false, note: { failure } })),
      });
      if (live.current) set_message({ tone: "error", key: "common_error_with_message", params: { message: { failure } } });
      load(true);
    }
  }, [can_order, slot, carrier_entry, pending_chosen, chosen, create, login, address, load, on_history]);

  // After an automatic run of this login: its data again, the selection anew.
  const after_run = useCallback(() => {
    set_touched(false);
    set_selected(new Set());
    load(true);
  }, [load]);

  return {
    data,
    data_loading,
    services,
    rows,
    carriers,
    carrier,
    carrier_entry,
    carrier_rows,
    choose_carrier,
    selected,
    chosen,
    pending_chosen,
    click_row,
    select_all,
    address,
    slots,
    slots_loading,
    dates,
    date_index,
    set_date_index: (index: number) => {
      set_date_index(index);
      set_hour_index(0);
    },
    day_slots,
    hour_index,
    set_hour_index,
    message,
    busy,
    operation,
    dismiss_outcomes: () => set_operation(login, { outcomes: [] }),
    can_order,
    order,
    refresh: () => {
      load(true);
      on_history();
    },
    after_run,
  };
}

export type Planner = ReturnType<typeof usePlanner>;
