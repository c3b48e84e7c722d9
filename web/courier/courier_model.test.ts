import { describe, expect, it } from "vitest";
import {
  account_label_of,
  address_text,
  carrier_brand,
  carrier_key,
  next_working_day,
  pickup_sources,
  planner_carriers,
  planner_rows,
  slot_dates,
  slots_for,
} from "./courier_model";

const t = (key: string) => key;

describe("carrier brands", () => {
  it.each([
    ["InPost Kurier", "InPost", "INPOST"],
    ["paczkomat_24", "InPost", "INPOST"],
    ["Allegro One Punkt", "One", "ONE"],
    ["ALLEGRO", "Allegro", "ALLEGRO"],
    ["ORLEN Paczka", "ORLEN", "ORLEN"],
    ["Kurier Zielony", null, "KURIERZIELONY"],
  ])("%s is %s with the key %s", (text, short, key) => {
    expect(carrier_brand(text)?.short ?? null).toBe(short);
    expect(carrier_key(text)).toBe(key);
  });
});

describe("planner rows and carriers", () => {
  const data = {
    created: [{ shipmentId: "sh-dpd-1", orderId: "abcdef123456", waybill: "WB1" }],
    prep: {
      groups: [
        { carrier: "DPD", program: "Allegro Kurier DPD", shipmentIds: ["sh-dpd-1", "sh-dpd-2"] },
        { carrier: "InPost", program: "Allegro Paczkomaty InPost", shipmentIds: ["sh-inp-1"] },
      ],
      carriers: ["DHL", "DPD"],
    },
  };
  const ready = [
    {
      id: 7,
      externalOrderId: "ord-seven-xyz",
      marketplace: "allegro",
      accountName: "sklep",
      derivedStatus: "do_wyslania",
      carrier: "dpd",
      shipments: [],
    },
    {
      id: 8,
      externalOrderId: "abcdef123456",
      marketplace: "allegro",
      accountName: "sklep",
      derivedStatus: "do_wyslania",
      carrier: "dpd",
      shipments: [],
    },
    {
      id: 9,
      externalOrderId: "other-login",
      marketplace: "allegro",
      accountName: "inne",
      derivedStatus: "do_wyslania",
      carrier: "dpd",
      shipments: [],
    },
    {
      id: 10,
      externalOrderId: "erli-order",
      marketplace: "erli",
      accountName: "sklep",
      derivedStatus: "do_wyslania",
      carrier: "dpd",
      shipments: [],
    },
    {
      id: 11,
      externalOrderId: "made-in-visit",
      marketplace: "allegro",
      accountName: "sklep",
      derivedStatus: "do_wyslania",
      carrier: "inpost",
      shipments: [],
    },
  ];
  const rows = planner_rows("sklep", data, ready, new Set([11]), t);

  it("lists the groups' shipments, then the login's orders without one, by carrier", () => {
    expect(rows.map((row) => [row.id, row.primary, row.secondary, row.pending])).toEqual([
      ["sh-dpd-1", "#ABCDEF123456", "WB1", false],
      ["sh-dpd-2", "#SH-DPD-2", "Allegro Kurier DPD", false],
      ["order:7", "#ORD-SEVEN-XYZ", "cp_no_shipment_tag", true],
      ["sh-inp-1", "#SH-INP-1", "Allegro Paczkomaty InPost", false],
    ]);
  });

  it("counts rows per carrier, adds the known carriers with 0, and keeps the shortest row text", () => {
    const carriers = planner_carriers(rows, [{ carrierId: "UPS" }, { realCarrier: "DPD Polska", carrierId: "DPD" }], data.prep.carriers);
    expect(carriers).toEqual([
      { key: "DPD", label: "DPD", count: 3 },
      { key: "INPOST", label: "InPost", count: 1 },
      { key: "DHL", label: "DHL", count: 0 },
      { key: "UPS", label: "UPS", count: 0 },
    ]);
  });
});

describe("slots", () => {
  it.each([
    ["2026-03-14T10:00:00", "2026-03-16"], // Saturday
    ["2026-03-15T23:30:00", "2026-03-16"], // Sunday
    ["2026-03-16T07:00:00", "2026-03-16"],
    ["2026-03-20T18:00:00", "2026-03-20"], // Friday
  ])("the next working day after %s is %s", (now, expected) => expect(next_working_day(new Date(now))).toBe(expected));

  it("offers InPost the next working day without hours when nothing came; others nothing", () => {
    const saturday = new Date("2026-03-14T10:00:00");
    expect(slots_for([], "Paczkomat InPost", saturday)).toEqual([{ date: "2026-03-16", minTime: null, maxTime: null }]);
    expect(slots_for([], "DPD", saturday)).toEqual([]);
    const answer = [
      { date: "2026-03-17", minTime: "09:00", maxTime: "12:00" },
      { date: "2026-03-16", minTime: "12:00", maxTime: "16:00" },
      { date: "2026-03-17", minTime: "12:00", maxTime: "16:00" },
    ];
    expect(slot_dates(slots_for(answer, "DPD", saturday))).toEqual(["2026-03-17", "2026-03-16"]);
  });
});

describe("sources and labels", () => {
  const accounts = [
    { integrationId: "i1", allegroId: "1", login: "sklep", firstName: null, lastName: null, email: null, accountName: "Sklep" },
  ];
  const integrations = [
    { id: "i1", platform: "allegro", accountName: "Ceramika" },
    { id: "e1", platform: "erli", accountKey: "erli-key", accountName: "Erli shop" },
    { id: "s1", platform: "inpost" },
  ];
  it("builds the Allegro, Erli and ShipX sources", () => {
    expect(pickup_sources(accounts, integrations).map((source) => [source.key, source.label])).toEqual([
      ["allegro:sklep", "Ceramika"],
      ["erli:erli-key", "Erli shop"],
      ["inpost", "InPost ShipX"],
    ]);
    expect(account_label_of("sklep", accounts, integrations)).toBe("Ceramika");
    expect(account_label_of("nieznany", accounts, integrations)).toBe("nieznany");
  });
  it.each([
    [{ name: "Jan", street: "Lipowa 1", postalCode: "00-001", city: "Warszawa" }, "Jan, Lipowa 1, 00-001 Warszawa"],
    [{ company: "Firma", city: "Łódź" }, "Firma, Łódź"],
    [{}, "—"],
    [null, "—"],
  ])("address %j reads %s", (address, expected) => expect(address_text(address)).toBe(expected));
});
