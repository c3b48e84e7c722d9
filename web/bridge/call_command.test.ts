import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { translate } from "../i18n/dictionary";
import {
  call_command,
  classify_command_error,
  error_text,
  is_session_outage,
  on_command_error_class,
  reset_command_errors_for_test,
  type ErrorClass,
} from "./call_command";
import { set_transport_for_test } from "./transport";

describe("classify_command_error", () => {
  it.each([
    ["i18n:err_server_unauthorized", "unauthorized"],
    ["  i18n:  err_server_no_session  ", "unauthorized"],
    ["err_server_no_session", "unauthorized"],
    ["i18n:err_server_unavailable", "unavailable"],
    // A server that answered with a generic failure is no outage.
    ["i18n:err_server_generic", null],
    ["Brak połączenia z serwerem", "unavailable"],
    ["Usługa NIEDOSTĘPNA", "unavailable"],
    ["Serwer chwilowo nie odpowiada", "unavailable"],
    ["Server Unavailable (503)", "unavailable"],
    ["Can't reach the server", "unavailable"],
    // The marketplace's own outage is no server outage.
    ["i18n:err_marketplace_unavailable", null],
    ["i18n:err_desktop_operation", null],
    ["", null],
  ])("%j -> %s", (text, expected) => {
    expect(classify_command_error(text)).toBe(expected);
  });

  it("reads error objects and other values", () => {
    expect(classify_command_error(new Error("i18n:err_server_unavailable"))).toBe("unavailable");
    expect(classify_command_error({ message: "err_server_unauthorized" })).toBe("unauthorized");
    expect(classify_command_error(undefined)).toBeNull();
    expect(classify_command_error(null)).toBeNull();
    expect(classify_command_error(42)).toBeNull();
  });
});

describe("is_session_outage", () => {
  it.each([
    ["i18n:err_server_unavailable", true],
    [" i18n:err_server_generic ", true],
    ["Brak połączenia z serwerem", true],
    ["i18n:err_server_unauthorized", false],
    ["i18n:err_marketplace_unavailable", false],
    ["i18n:err_backend_database", false],
  ])("%j -> %s", (text, expected) => expect(is_session_outage(text)).toBe(expected));
});

describe("call_command notifications", () => {
  let clock = 0;
  let heard: ErrorClass[] = [];
  let failure: unknown = "i18n:err_server_unavailable";

  beforeEach(() => {
    clock = 10_000;
    heard = [];
    reset_command_errors_for_test(() => clock);
    set_transport_for_test({
      kind: "http",
      invoke: async (command) => {
        if (command === "ok") return { fine: true };
        throw failure;
      },
    });
    on_command_error_class((error_class) => heard.push(error_class));
  });
  afterEach(() => set_transport_for_test(null));

  it("passes results and failures through unchanged", async () => {
    await expect(call_command("ok")).resolves.toEqual({ fine: true });
    const object = { message: "i18n:err_server_generic", extra: 1 };
    failure = object;
    await expect(call_command("bad")).rejects.toBe(object);
    failure = "i18n:err_server_unavailable";
  });

  it("notifies once per 3000 ms across calls and classes", async () => {
    await expect(call_command("bad")).rejects.toBe("i18n:err_server_unavailable");
    clock += 1000;
    await expect(call_command("bad")).rejects.toBe("i18n:err_server_unavailable");
    expect(heard).toEqual(["unavailable"]);
    clock += 1999; // 2999 ms after the first
    failure = "i18n:err_server_no_session";
    await expect(call_command("bad")).rejects.toBeDefined();
    expect(heard).toEqual(["unavailable"]);
    clock += 501; // 3500 ms after the first
    await expect(call_command("bad")).rejects.toBeDefined();
    expect(heard).toEqual(["unavailable", "unauthorized"]);
    failure = "i18n:err_server_unavailable";
  });

  it("does not notify failures without a class, and keeps their gap untouched", async () => {
    failure = "i18n:err_order_sync";
    await expect(call_command("bad")).rejects.toBe("i18n:err_order_sync");
    failure = "i18n:err_server_unavailable";
    await expect(call_command("bad")).rejects.toBeDefined();
    expect(heard).toEqual(["unavailable"]);
  });

  it.each([
    ["Allegro: Usługa chwilowo niedostępna (503)", []],
    ["Erli niedostępne", []],
    ["i18n:err_server_unavailable", ["unavailable"]],
    ["i18n:err_server_no_session", ["unauthorized"]],
  ])("a call with texts of its own: %j notifies %j", async (text, expected) => {
    failure = text;
    await expect(call_command("bad", {}, { own_failure_text: true })).rejects.toBe(text);
    expect(heard).toEqual(expected);
    failure = "i18n:err_server_unavailable";
  });

  it("swallows a listener's exception and still tells the others; removal works", async () => {
    const order: string[] = [];
    reset_command_errors_for_test(() => clock);
    on_command_error_class(() => {
      order.push("first");
      throw new Error("listener broke");
    });
    const remove = on_command_error_class(() => order.push("second"));
    await expect(call_command("bad")).rejects.toBe("i18n:err_server_unavailable");
    expect(order).toEqual(["first", "second"]);
    remove();
    clock += 3000;
    await expect(call_command("bad")).rejects.toBeDefined();
    expect(order).toEqual(["first", "second", "first"]);
  });
});

describe("error_text", () => {
  const t_pl = (key: string) => translate("pl", key);
  const t_en = (key: string) => translate("en", key);
  it.each([
    [new Error("Error: i18n:err_order_sync"), t_pl("err_order_sync")],
    ["ERROR:   i18n:err_server_unavailable  ", t_pl("err_server_unavailable")],
    ["err_desktop_operation", t_pl("err_desktop_operation")],
    ["common_close", t_pl("common_close")],
    // A code that is no message key shows as it came, prefix included.
    ["i18n:err_unknown_code", "i18n:err_unknown_code"],
    ["Zamówienie nie istnieje", "Zamówienie nie istnieje"],
    [undefined, ""],
  ])("%j", (failure, expected) => {
    expect(error_text(failure, t_pl)).toBe(expected);
  });
  it("uses the current language", () => {
    expect(error_text("i18n:err_desktop_operation", t_en)).toBe("The system operation failed. Please try again.");
  });
});
