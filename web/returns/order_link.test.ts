import { describe, expect, it, vi } from "vitest";
import { find_linked_order, order_belongs, type LinkedOrder, type OrderLookup } from "./order_link";

const order = (id: number, externalOrderId: string): LinkedOrder => ({ id, externalOrderId });

function lookup(over: Partial<OrderLookup> = {}) {
  return {
    details: vi.fn(async (id: number) => order(id, "BY-ID")),
    page: vi.fn(async () => ({ orders: [order(1, "A-1000"), order(2, "A-100")] })),
    ...over,
  };
}

describe("the order of a case", () => {
  it("is fetched by the register id when the case knows it, never searched", async () => {
    const commands = lookup();
    expect(await find_linked_order({ orderDbId: 9, externalOrderId: "A-100" }, commands)).toEqual(order(9, "BY-ID"));
    expect(commands.page).not.toHaveBeenCalled();
  });

  it("is the first order whose number equals the case's exactly", async () => {
    const commands = lookup();
    expect(await find_linked_order({ orderDbId: null, externalOrderId: "A-100" }, commands)).toEqual(order(2, "A-100"));
    expect(commands.page).toHaveBeenCalledWith("A-100");
  });

  it.each([
    ["no references", { orderDbId: null, externalOrderId: null }, lookup()],
    ["a number no order has", { orderDbId: null, externalOrderId: "A-10" }, lookup()],
    [
      "a failed lookup",
      { orderDbId: 9, externalOrderId: null },
      lookup({ details: vi.fn(async () => Promise.reject("i18n:err_backend_database")) }),
    ],
  ])("is none for %s", async (_name, item, commands) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await find_linked_order(item, commands)).toBeNull();
    logged.mockRestore();
  });

  it.each([
    [order(9, "X"), { orderDbId: 9, externalOrderId: null }, true],
    [order(2, "A-100"), { orderDbId: 9, externalOrderId: "A-100" }, true],
    [order(2, "A-100"), { orderDbId: null, externalOrderId: "A-1000" }, false],
    [order(2, ""), { orderDbId: null, externalOrderId: "" }, false],
  ])("%j belongs to %j: %s", (linked, item, belongs) => {
    expect(order_belongs(linked, item)).toBe(belongs);
  });
});
