import { describe, expect, it } from "vitest";
import {
  CACHE_ENTRIES,
  EMPTY_PAGE,
  MANUAL_ACCOUNT,
  OfferPageCache,
  account_options,
  badge_tone,
  cache_key,
  kpis,
  list_query,
  manual_form_valid,
  row_actions,
  tax_text,
  type ManualForm,
} from "./offers_model";

describe("offer row", () => {
  it.each([
    ["23", "23%"],
    ["8.5", "8.5%"],
    ["5%", "5%"],
    ["ZW", "ZW"],
    ["Unknown", "-"],
    ["unknown", "-"],
    ["  ", "-"],
    [" 0 ", "0%"],
  ])("tax rate %j shows %j", (stored, shown) => {
    expect(tax_text(stored)).toBe(shown);
  });

  it("a conflict or a failed sync turns the badge to danger", () => {
    expect(badge_tone({ status: "ACTIVE", syncStatus: "CONFLICT" })).toBe("danger");
    expect(badge_tone({ status: "ACTIVE", syncStatus: "ERROR" })).toBe("danger");
    expect(badge_tone({ status: "ACTIVE", syncStatus: "SYNCED" })).toBe("good");
    expect(badge_tone({ status: "READY", syncStatus: "LOCAL_ONLY" })).toBe("accent");
  });

  it.each([
    [{ status: "ACTIVE", sourcePlatform: "manual" }, ["edit", "transfer", "pause"]],
    [{ status: "ACTIVE", sourcePlatform: "allegro" }, ["edit", "transfer", "end"]],
    [{ status: "DRAFT", sourcePlatform: "allegro", externalOfferId: "77" }, ["edit", "transfer", "ready"]],
    [{ status: "DRAFT", sourcePlatform: "erli", externalOfferId: null }, ["edit", "transfer", "ready", "delete"]],
    [{ status: "PAUSED", sourcePlatform: "erli" }, ["edit", "transfer", "activate"]],
    [{ status: "ENDED", sourcePlatform: "erli" }, ["transfer"]],
  ] as const)("%j has the actions %j", (offer, actions) => {
    expect(row_actions(offer)).toEqual(actions);
  });
});

describe("offer page cache", () => {
  it("keeps twelve pages; a thirteenth drops the least recently stored", () => {
    const cache = new OfferPageCache();
    const keys = Array.from({ length: 13 }, (_, page) =>
      cache_key({ page: page + 1, page_size: 20, search: "", status: "ALL", accounts: [] }),
    );
    keys.slice(0, 12).forEach((key, index) => cache.store(key, EMPTY_PAGE, index));
    expect(cache.keys()).toHaveLength(CACHE_ENTRIES);
    cache.store(keys[0], EMPTY_PAGE, 20); // stored again: the newest now
    cache.store(keys[12], EMPTY_PAGE, 21);
    expect(cache.get(keys[1])).toBeUndefined();
    expect(cache.get(keys[0])?.stored_at).toBe(20);
    expect(cache.keys()).toHaveLength(CACHE_ENTRIES);
  });

  it("keys on the trimmed search and the sorted accounts", () => {
    const a = cache_key({ page: 1, page_size: 20, search: " kubek ", status: "ALL", accounts: ["b", "a"] });
    const b = cache_key({ page: 1, page_size: 20, search: "kubek", status: "ALL", accounts: ["a", "b"] });
    expect(a).toBe(b);
  });

  it("sends the manual marker as the empty account and ALL as no status", () => {
    expect(list_query({ page: 2, page_size: 50, search: "  ", status: "ALL", accounts: [MANUAL_ACCOUNT, "ceramika"] })).toEqual({
      page: 2,
      pageSize: 50,
      search: null,
      status: null,
      accounts: ["", "ceramika"],
    });
  });
});

describe("key figures and account options", () => {
  it("sums the status counts, colours attention and shows stock per currency", () => {
    const figures = kpis(
      {
        ...EMPTY_PAGE,
        statusCounts: { ACTIVE: 3, READY: 2, ERROR: 1, DRAFT: 4 },
        activeStockValues: [
          { currency: "PLN", amount: 12345.5 },
          { currency: "EUR", amount: 10 },
        ],
      },
      "pl-PL",
    );
    expect(figures).toMatchObject({ all: 10, active: 3, attention: 3, attention_tone: "danger" });
    expect(figures.value.replace(/\s/g, " ")).toBe("10,00 EUR · 12 345,50 zł");
    expect(kpis(EMPTY_PAGE, "en-GB").value).toBe("0.00 zł");
    expect(kpis({ ...EMPTY_PAGE, statusCounts: { READY: 1 } }, "pl-PL").attention_tone).toBe("warn");
  });

  it("names accounts from the facet, else the integration, and marks the manual offers", () => {
    const options = account_options(
      [
        { key: "ceramika", label: "Ceramika Demo", count: 5, platforms: ["allegro"] },
        { key: "erli-1", count: 2 },
        { key: "", count: 1 },
      ],
      [{ platform: "erli", accountKey: "erli-1", accountName: "Sklep Erli" }],
      (key) => key,
      (code) => code.toUpperCase(),
    );
    expect(options.map((o) => [o.value, o.platform, o.platformLabel, o.accountDisplayName, o.count])).toEqual([
      ["ceramika", "allegro", "ALLEGRO", "Ceramika Demo", 5],
      ["erli-1", "erli", "ERLI", "Sklep Erli", 2],
      [MANUAL_ACCOUNT, "manual", "offer_manual", "—", 1],
    ]);
  });
});

describe("manual offer form", () => {
  const form: ManualForm = {
    id: 1,
    expectedRevision: 1,
    title: "Kubek",
    sku: "K-1",
    ean: "",
    priceAmount: "10",
    currency: "PLN",
    availableQuantity: "3",
    taxRate: "23",
    category: "",
    brand: "",
    conditionCode: "NEW",
    description: "",
  };
  it.each([
    [{}, true],
    [{ title: " " }, false],
    [{ sku: "" }, false],
    [{ priceAmount: "-1" }, false],
    [{ priceAmount: "" }, false],
    [{ availableQuantity: "1.5" }, false],
    [{ currency: "pln" }, false],
  ])("%j is valid: %s", (change, valid) => {
    expect(manual_form_valid({ ...form, ...change })).toBe(valid);
  });
});
