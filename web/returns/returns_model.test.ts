import { beforeEach, describe, expect, it } from "vitest";
import type { ReturnCase } from "./api";
import {
  account_counts,
  account_options,
  cache_fresh,
  figures,
  filter_cases,
  page_slice,
  rejection_blocked,
  reset_caches_for_test,
  row_actions,
  status_counts,
  status_steps,
  store_list,
  type ReturnFilters,
} from "./returns_model";

function make(fields: Partial<ReturnCase> & { id: number }): ReturnCase {
  return {
    sourcePlatform: "manual",
    accountName: null,
    customerName: "Jan Kowalski",
    returnType: "WITHDRAWAL",
    status: "REQUESTED",
    resolution: "PENDING",
    reasonCode: "OTHER",
    requestedAt: "2026-12-01T10:00:00Z",
    refundStatus: "NOT_REQUIRED",
    refundAmount: 0,
    currency: "PLN",
    restockPolicy: "INSPECT",
    revision: 1,
    createdAt: "2026-12-01T10:00:00Z",
    updatedAt: "2026-12-01T10:00:00Z",
    items: [],
    ...fields,
  };
}

const t = (key: string) => key;
// Non-breaking spaces of the currency format read as plain ones here.
const plain = (text: string) => text.replace(/\s/g, " ");
const ALL: ReturnFilters = { search: "", status: "ALL", accounts: [] };

describe("figures", () => {
  const list = [
    make({ id: 1, status: "REQUESTED", refundStatus: "PENDING", refundDueAt: "2026-12-17", refundAmount: 10, currency: "PLN" }),
    // Due today: not overdue yet.
    make({ id: 2, status: "RECEIVED", refundStatus: "PENDING", refundDueAt: "2026-12-18", refundAmount: 5.5, currency: "EUR" }),
    make({ id: 3, status: "INSPECTING", refundStatus: "PENDING", refundAmount: 2, currency: "PLN" }),
    // Overdue by date but no longer pending.
    make({ id: 4, status: "REFUNDED", refundStatus: "COMPLETED", refundDueAt: "2026-11-01", refundAmount: 99 }),
    make({ id: 5, status: "REJECTED" }),
    make({ id: 6, status: "CLOSED" }),
  ];

  it("counts open, to inspect and overdue by the UTC date, and sums pending refunds per currency", () => {
    const result = figures(list, "2026-12-18", "pl-PL");
    expect(result).toMatchObject({ open: 3, received: 2, overdue: 1, refunds_pending: true });
    expect(plain(result.refunds)).toBe("5,50 EUR · 12,00 zł");
  });

  it("shows zero in PLN without pending refunds", () => {
    const result = figures([make({ id: 1 })], "2026-12-18", "pl-PL");
    expect(plain(result.refunds)).toBe("0,00 zł");
    expect(result.refunds_pending).toBe(false);
  });
});

describe("matching", () => {
  const list = [
    make({
      id: 1,
      sourcePlatform: "allegro",
      accountName: "Ceramika",
      externalOrderId: "A-100",
      customerName: "Anna Nowak",
      customerEmail: "anna@example.pl",
      status: "REQUESTED",
      items: [
        { id: 1, sku: "KUB-01", name: "Kubek", quantity: 1, itemCondition: "NEW", resolution: "REFUND" },
        { id: 2, sku: null, name: "Talerz głęboki", quantity: 1, itemCondition: "NEW", resolution: "REFUND" },
      ],
    }),
    make({
      id: 2,
      sourcePlatform: "erli",
      accountName: "Sklep",
      externalOrderId: "E-200",
      customerName: "Piotr Zieliński",
      customerEmail: "piotr@example.pl",
      status: "RECEIVED",
    }),
    make({ id: 3, sourcePlatform: "manual", externalOrderId: null, customerName: "Anna Wiśniewska", status: "RECEIVED" }),
  ];
  const ids = (filters: ReturnFilters) => filter_cases(list, filters).map((item) => item.id);

  it.each([
    ["empty text", ALL, [1, 2, 3]],
    ["text trimmed and in any case", { ...ALL, search: "  ANNA " }, [1, 3]],
    ["a SKU", { ...ALL, search: "kub-01" }, [1]],
    ["an item name without SKU", { ...ALL, search: "talerz" }, [1]],
    ["an e-mail", { ...ALL, search: "piotr@" }, [2]],
    ["a status", { ...ALL, status: "RECEIVED" as const }, [2, 3]],
    ["an account", { ...ALL, accounts: ["manual::"] }, [3]],
    ["two accounts", { ...ALL, accounts: ["manual::", "allegro::Ceramika"] }, [1, 3]],
    ["nothing", { ...ALL, search: "xyz" }, []],
  ])("lists by %s", (_name, filters, expected) => {
    expect(ids(filters)).toEqual(expected);
  });

  it("counts statuses without the items: a SKU lists a case but counts none", () => {
    const filters = { ...ALL, search: "kub-01" };
    expect(ids(filters)).toEqual([1]);
    expect(status_counts(list, filters)).toMatchObject({ ALL: 0, REQUESTED: 0 });
  });

  it("narrows the status counts by an e-mail but not the account counts", () => {
    const filters = { ...ALL, search: "piotr@example" };
    expect(status_counts(list, filters)).toMatchObject({ ALL: 1, RECEIVED: 1, REQUESTED: 0 });
    expect(account_counts(list, filters).size).toBe(0);
    const by_name = account_counts(list, { ...ALL, search: "anna" });
    expect(Object.fromEntries(by_name)).toEqual({ "allegro::Ceramika": 1, "manual::": 1 });
  });

  it("counts statuses within the chosen accounts and accounts within the chosen status", () => {
    expect(status_counts(list, { ...ALL, accounts: ["erli::Sklep"], status: "REQUESTED" })).toMatchObject({
      ALL: 1,
      RECEIVED: 1,
      REQUESTED: 0,
    });
    expect(Object.fromEntries(account_counts(list, { ...ALL, status: "RECEIVED", accounts: ["erli::Sklep"] }))).toEqual({
      "erli::Sklep": 1,
      "manual::": 1,
    });
  });

  it("offers every account of the whole list ordered by platform and account, manual by its bare id", () => {
    const options = account_options(
      list,
      account_counts(list, { ...ALL, status: "REQUESTED" }),
      t,
      (code) => ({ allegro: "Allegro", erli: "ERLI" })[code] ?? code,
    );
    expect(options.map((option) => [option.value, option.platformLabel, option.accountDisplayName, option.count])).toEqual([
      ["allegro::Ceramika", "Allegro", "Ceramika", 1],
      ["erli::Sklep", "ERLI", "Sklep", 0],
      ["manual::", "manual", "return_manual", 0],
    ]);
  });
});

describe("paging", () => {
  const list = Array.from({ length: 45 }, (_, index) => make({ id: index + 1 }));

  it.each([
    [1, 20, 1, 3, 20, 1],
    [2, 20, 2, 3, 20, 21],
    [3, 20, 3, 3, 5, 41],
    [1, 50, 1, 1, 45, 1],
    // Past the last page: the last one.
    [7, 20, 3, 3, 5, 41],
    [2, 50, 1, 1, 45, 1],
  ])("page %i of size %i shows page %i of %i with %i rows from #%i", (page, size, shown, pages, rows, first) => {
    const slice = page_slice(list, page, size);
    expect([slice.page, slice.pages, slice.rows.length, slice.rows[0].id]).toEqual([shown, pages, rows, first]);
  });

  it("keeps one page for an empty list", () => {
    expect(page_slice([], 3, 20)).toEqual({ page: 1, pages: 1, rows: [] });
  });
});

describe("status steps and row actions", () => {
  const steps = (fields: Partial<ReturnCase>) => status_steps(make({ id: 1, ...fields })).map((step) => `${step.target}:${step.label}`);

  it.each([
    ["REQUESTED", "manual", "PENDING", ["AUTHORIZED:return_action_authorize"]],
    ["AUTHORIZED", "erli", "PENDING", ["IN_TRANSIT:return_action_in_transit", "RECEIVED:return_action_receive"]],
    ["IN_TRANSIT", "manual", "PENDING", ["RECEIVED:return_action_receive"]],
    ["RECEIVED", "allegro", "PENDING", ["INSPECTING:return_action_inspect", "ACCEPTED:return_action_accept"]],
    ["INSPECTING", "manual", "PENDING", ["ACCEPTED:return_action_accept"]],
    ["ACCEPTED", "manual", "REFUND", ["REFUNDED:return_action_refund"]],
    ["ACCEPTED", "erli", "PARTIAL_REFUND", ["REFUNDED:return_action_refund"]],
    ["ACCEPTED", "manual", "REPLACEMENT", ["CLOSED:return_action_close"]],
    ["ACCEPTED", "allegro", "REFUND", []],
    ["ACCEPTED", "allegro", "REPAIR", []],
    ["REFUNDED", "allegro", "REFUND", ["CLOSED:return_action_close"]],
    ["REJECTED", "manual", "PENDING", ["CLOSED:return_action_close"]],
    ["CLOSED", "manual", "REFUND", []],
  ] as const)("%s from %s with %s", (status, sourcePlatform, resolution, expected) => {
    expect(steps({ status, sourcePlatform, resolution })).toEqual(expected);
  });

  const kinds = (fields: Partial<ReturnCase>, shipx = false) =>
    row_actions(make({ id: 1, ...fields }), shipx).map((action) => (action.kind === "step" ? `step:${action.step.target}` : action.kind));

  it.each([
    [
      "an accepted Allegro refund offers only the marketplace refund",
      { sourcePlatform: "allegro", status: "ACCEPTED", resolution: "REFUND", refundStatus: "PENDING" },
      false,
      ["details", "refund"],
    ],
    [
      "a manual case in the same state steps to refunded",
      { sourcePlatform: "manual", status: "ACCEPTED", resolution: "REFUND", refundStatus: "PENDING" },
      false,
      ["details", "step:REFUNDED"],
    ],
    [
      "a failed Allegro refund is not offered again",
      { sourcePlatform: "allegro", status: "ACCEPTED", resolution: "REFUND", refundStatus: "FAILED" },
      false,
      ["details"],
    ],
    [
      "a manual request: label, step, reject, delete",
      { sourcePlatform: "manual", status: "REQUESTED" },
      true,
      ["details", "label_create", "step:AUTHORIZED", "reject", "delete"],
    ],
    ["no label without ShipX", { sourcePlatform: "erli", status: "AUTHORIZED" }, false, ["details", "step:IN_TRANSIT", "step:RECEIVED"]],
    [
      "no label once received",
      { sourcePlatform: "erli", status: "RECEIVED" },
      true,
      ["details", "edit", "step:INSPECTING", "step:ACCEPTED"],
    ],
    [
      "a stored label is sent instead",
      { sourcePlatform: "allegro", status: "REQUESTED", returnLabelPath: "/l.pdf" },
      true,
      ["details", "label_send", "step:AUTHORIZED", "reject"],
    ],
    [
      "inspecting: edit, accept, reject",
      { sourcePlatform: "allegro", status: "INSPECTING" },
      false,
      ["details", "edit", "step:ACCEPTED", "reject"],
    ],
  ] as const)("%s", (_name, fields, shipx, expected) => {
    expect(kinds(fields as Partial<ReturnCase>, shipx)).toEqual(expected);
  });

  it.each([
    ["REFUND_REJECTED", "  ", true],
    ["REFUND_REJECTED", "Uszkodzony przez kupującego", false],
    ["ITEM_FIXED", "", false],
  ])("rejection with %s and reason %j blocked: %s", (code, reason, blocked) => {
    expect(rejection_blocked(code, reason)).toBe(blocked);
  });
});

describe("list cache", () => {
  beforeEach(() => reset_caches_for_test());

  it("is fresh for 60 seconds after a fetch and never before one", () => {
    expect(cache_fresh(0)).toBe(false);
    store_list([make({ id: 1 })], 1_000_000);
    expect(cache_fresh(1_000_000 + 30_000)).toBe(true);
    expect(cache_fresh(1_000_000 + 61_000)).toBe(false);
  });
});
