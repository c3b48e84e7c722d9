import { describe, expect, it } from "vitest";
import { translate } from "../i18n/dictionary";
import { note_text } from "../shared/notes";
import { AccountSettingsController, purge_buttons, type AccountSettingsCommands } from "./account_settings_model";
import type { AccountOptions } from "./api";

const OPTIONS: AccountOptions = { collectOrders: true, orders: 12, offers: 3, returns: 1, products: 7 };

function harness(overrides: Partial<AccountSettingsCommands> = {}, options: AccountOptions[] = [OPTIONS]) {
  const calls: unknown[][] = [];
  const events: string[] = [];
  const record =
    <T>(name: string, reply: T) =>
    async (...args: unknown[]) => {
      calls.push([name, ...args]);
      return reply;
    };
  const commands: AccountSettingsCommands = {
    get_account_options: async (id) => {
      calls.push(["get_account_options", id]);
      return options.length > 1 ? options.shift()! : options[0];
    },
    set_account_collect_orders: record("set_account_collect_orders", null),
    purge_account_orders: record("purge_account_orders", 12),
    purge_account_stock: record("purge_account_stock", 7),
    purge_account_all: record("purge_account_all", { orders: 12, offers: 3, returns: 1, products: 7 }),
    disconnect_integration: record("disconnect_integration", null),
    ...overrides,
  };
  const controller = new AccountSettingsController(
    "int-1",
    commands,
    () => events.push("changed"),
    () => events.push("closed"),
  );
  return { controller, calls, events };
}

// The message as the dialog shows it, in the given language.
function shown(controller: AccountSettingsController, language: "pl" | "en" = "pl") {
  const message = controller.get().message;
  return message && { text: note_text(message.note, (key, params) => translate(language, key, params as never)), tone: message.tone };
}

describe("purge buttons", () => {
  it.each([
    ["before the options", null, false, { orders: true, stock: true, all: true }],
    ["0 orders", { ...OPTIONS, orders: 0 }, false, { orders: true, stock: false, all: false }],
    ["0 products", { ...OPTIONS, products: 0 }, false, { orders: false, stock: true, all: false }],
    ["while busy", OPTIONS, true, { orders: true, stock: true, all: true }],
  ])("%s", (_name, options, busy, disabled) => {
    const buttons = purge_buttons({ options, busy });
    expect({ orders: buttons.orders.disabled, stock: buttons.stock.disabled, all: buttons.all.disabled }).toEqual(disabled);
  });
});

describe("account settings", () => {
  it("a failed load shows the error text as a danger message", async () => {
    const { controller } = harness({ get_account_options: async () => Promise.reject("i18n:err_account_not_found") });
    await controller.load();
    expect(controller.get().message?.tone).toBe("danger");
    expect(controller.get().options).toBeNull();
  });

  it("the collect switch takes its stored value and goes back when the change fails", async () => {
    const { controller, events } = harness({ set_account_collect_orders: async () => Promise.reject("i18n:err_backend_database") }, [
      { ...OPTIONS, collectOrders: true },
    ]);
    await controller.load();
    const pending = controller.set_collect(false);
    expect(controller.get().collect).toBe(false);
    await pending;
    expect(controller.get().collect).toBe(true);
    expect(shown(controller)).toEqual({ text: translate("pl", "err_backend_database"), tone: "danger" });
    expect(events).toEqual([]);
  });

  it("a successful collect change tells the page", async () => {
    const { controller, calls, events } = harness();
    await controller.load();
    await controller.set_collect(false);
    expect(calls).toContainEqual(["set_account_collect_orders", "int-1", false]);
    expect(events).toEqual(["changed"]);
  });

  it("purging the stock shows the returned count, then the reloaded options", async () => {
    const { controller, calls, events } = harness({}, [OPTIONS, { ...OPTIONS, products: 0 }]);
    await controller.load();
    controller.ask_purge("stock");
    expect(controller.get().confirming).toBe("stock");
    await controller.confirm_purge();
    expect(calls.map((call) => call[0])).toEqual(["get_account_options", "purge_account_stock", "get_account_options"]);
    expect(shown(controller)).toEqual({ text: "Usunięto 7 rekordów.", tone: "good" });
    expect(purge_buttons(controller.get()).stock).toEqual({ count: 0, disabled: true });
    expect(controller.get()).toMatchObject({ busy: false, confirming: null });
    expect(events).toEqual(["changed"]);
  });

  it("with 0 orders the orders purge cannot start but everything can", async () => {
    const { controller, calls } = harness({}, [{ ...OPTIONS, orders: 0 }]);
    await controller.load();
    controller.ask_purge("orders");
    expect(controller.get().confirming).toBeNull();
    controller.ask_purge("all");
    await controller.confirm_purge();
    expect(calls.map((call) => call[0])).toContain("purge_account_all");
    expect(shown(controller)?.text).toBe("Usunięto: zamówienia 12, oferty 3, zwroty 1, produkty 7.");
  });

  it("a failed purge keeps the dialog, shows the error and closes the box", async () => {
    const { controller, events } = harness({ purge_account_orders: async () => Promise.reject("Dysk pełny") });
    await controller.load();
    controller.ask_purge("orders");
    await controller.confirm_purge();
    expect(controller.get()).toMatchObject({ busy: false, confirming: null });
    expect(shown(controller)).toEqual({ text: "Dysk pełny", tone: "danger" });
    expect(events).toEqual([]);
  });

  it.each<[string, Partial<AccountSettingsCommands>, (controller: AccountSettingsController) => Promise<void>, string, string]>([
    [
      "a purge of everything",
      {},
      async (controller) => {
        controller.ask_purge("all");
        await controller.confirm_purge();
      },
      "Usunięto: zamówienia 12, oferty 3, zwroty 1, produkty 7.",
      "Deleted: orders 12, offers 3, returns 1, products 7.",
    ],
    [
      "a failed collect change",
      { set_account_collect_orders: async () => Promise.reject("i18n:err_backend_database") },
      (controller) => controller.set_collect(false),
      "Nie udało się zapisać danych lokalnych. Spróbuj ponownie.",
      "Local data could not be saved. Please try again.",
    ],
  ])("keeps the message of %s as a value, worded in the language it is shown in", async (_name, overrides, act, polish, english) => {
    const { controller } = harness(overrides);
    await controller.load();
    await act(controller);
    expect([shown(controller, "pl")?.text, shown(controller, "en")?.text]).toEqual([polish, english]);
  });

  it.each([false, true])("disconnecting with the stock switch %s always deletes the orders", async (also_stock) => {
    const { controller, calls, events } = harness();
    await controller.load();
    controller.open_disconnect(true);
    controller.set_also_stock(also_stock);
    controller.open_confirm(true);
    await controller.confirm_disconnect();
    expect(calls).toContainEqual(["disconnect_integration", "int-1", also_stock]);
    expect(events).toEqual(["changed", "closed"]);
    expect(controller.get().confirm_open).toBe(false);
  });

  it("a failed disconnect stays open with the error", async () => {
    const { controller, events } = harness({ disconnect_integration: async () => Promise.reject("i18n:err_server_unavailable") });
    controller.open_confirm(true);
    await controller.confirm_disconnect();
    expect(events).toEqual([]);
    expect(controller.get()).toMatchObject({ busy: false, confirm_open: false, message: { tone: "danger" } });
  });
});
