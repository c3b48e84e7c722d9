// @vitest-environment jsdom
import { cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { fake_application } from "../bridge/fake_application";
import { set_transport_for_test } from "../bridge/transport";
import { translate } from "../i18n/dictionary";
import { note_text } from "../shared/notes";
import type { OrderRow } from "../shared/orders/order_row";
import { courier_cache } from "./caches";
import { usePlanner } from "./use_planner";

const t = (key: string, params?: Record<string, unknown>) => translate("pl", key, params);
// The frame's list, one value for every render as the frame keeps it.
const ready = [
  {
    id: 7,
    externalOrderId: "c3d4-07",
    marketplace: "allegro",
    accountName: "ceramika",
    derivedStatus: "do_wyslania",
    carrier: "dpd",
    shipments: [],
  },
] as OrderRow[];
const on_history = () => {};

beforeEach(() => {
  courier_cache.reset_for_test();
  window.localStorage.clear();
});
afterEach(() => {
  cleanup();
  set_transport_for_test(null);
});

describe("the planner's automatic creation", () => {
  it("waits while the ready-to-ship list is read again, and goes once it has answered", async () => {
    const calls = fake_application({
      get_courier_data: { created: [], prep: { groups: [], carriers: [], address: { name: "Ceramika" } } },
      get_delivery_services: [],
      create_shipments_for_orders: [{ orderId: "c3d4-07", orderDbId: 7, error: "i18n:err_shipment_unresolved_allegro" }],
    });
    const creations = () => calls.filter((call) => call.command === "create_shipments_for_orders");
    const { result, rerender } = renderHook(({ loading }) => usePlanner("ceramika", ready, loading, t, on_history), {
      initialProps: { loading: true },
    });
    await waitFor(() => expect(result.current.data_loading).toBe(false));
    expect(result.current.carrier_rows.map((row) => row.id)).toEqual(["order:7"]);
    expect(result.current.can_order).toBe(false);
    expect(creations()).toEqual([]);

    rerender({ loading: false });
    await waitFor(() => expect(result.current.message?.key).toBe("cp_create_err_one"));
    expect(creations()).toHaveLength(1);
    // The refusal reads in the seller's words, in the message and the order's outcome.
    expect(note_text(result.current.message, t)).toBe(t("cp_create_err_one", { n: 1, e: t("err_shipment_unresolved_allegro") }));
    const lines = result.current.operation.outcomes[0].lines.map((line) => ({
      label: line.label,
      ok: line.ok,
      text: note_text(line.note, t),
    }));
    expect(lines).toEqual([{ label: "#C3D4-07", ok: false, text: t("err_shipment_unresolved_allegro") }]);
  });
});
