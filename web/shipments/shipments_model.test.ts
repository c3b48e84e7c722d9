import { describe, expect, it } from "vitest";
import { translate } from "../i18n/dictionary";
import type { ShipmentTextKey } from "./use_shipment_texts";
import {
  NO_CARRIER_MATCH,
  age_days,
  badge_tone,
  carrier_name,
  carriers_for,
  count_key,
  customer_name,
  destination,
  has_label,
  label_request,
  provider_name,
  shipment_carrier_counts,
  shipments_query,
  status_from_storage,
  status_steps,
  status_text,
  tracking_carrier,
  tracking_link,
} from "./shipments_model";

const t = (key: string) => (key === "carrier_other" ? "Inny" : key);
const text = (key: ShipmentTextKey) => translate("pl", key);

describe("stored filters", () => {
  it.each([
    [null, "ALL"],
    ["ISSUES", "ISSUES"],
    ["READY_FOR_PICKUP", "READY_FOR_PICKUP"],
    ["do_wyslania", "ALL"],
    ["issues", "ALL"],
  ])("status %j opens on %s", (stored, expected) => expect(status_from_storage(stored)).toBe(expected));
});

describe("carrier tiles and the carriers of the query", () => {
  const buckets = [
    { carrier: "INPOST", count: 5 },
    { carrier: "inpost_kurier", count: 2 },
    { carrier: "Pocztex", count: 3 },
    { carrier: "", count: 1 },
  ];
  it("adds each bucket to the catalogue id it resolves to", () => {
    const counts = shipment_carrier_counts(buckets);
    expect(counts).toMatchObject({ all: 11, inpost: 7, "poczta-polska": 3, other: 1 });
  });
  it.each([
    ["all", undefined],
    ["inpost", ["INPOST", "inpost_kurier"]],
    ["poczta-polska", ["Pocztex"]],
    ["gls", [NO_CARRIER_MATCH]],
  ])("tile %s asks for %j", (tile, expected) => expect(carriers_for(tile, buckets)).toEqual(expected));
  it("builds the query without what is not chosen", () => {
    expect(shipments_query({ page: 1, page_size: 20, status: "ALL", channels_key: "", search: "  ", carriers: undefined })).toEqual({
      page: 1,
      pageSize: 20,
    });
    expect(
      shipments_query({
        page: 2,
        page_size: 50,
        status: "ISSUES",
        channels_key: "allegro::a|erli::b",
        search: " 123 ",
        carriers: [NO_CARRIER_MATCH],
      }),
    ).toEqual({
      page: 2,
      pageSize: 50,
      status: "ISSUES",
      channels: ["allegro::a", "erli::b"],
      search: "123",
      carriers: ["\u0000brak-dopasowania"],
    });
  });
});

describe("derived texts", () => {
  it.each([
    ["allegro_wza", "Wysyłam z Allegro"],
    ["inpost_shipx", "InPost ShipX"],
    ["erli", "ERLI"],
    ["dhl_direct", "dhl_direct"],
    ["", "-"],
  ])("provider %j reads %s", (provider, expected) => expect(provider_name(provider)).toBe(expected));

  it.each([
    ["InPost Kurier", "inpost"],
    [" Pocztex 24 ", "poczta"],
    ["RUCH", "orlen"],
    ["Allegro One Box", "allegroonebox"],
    ["Paczka_24-h", "paczka24h"],
    ["", null],
  ])("tracking carrier of %j is %j", (value, expected) => expect(tracking_carrier(value)).toBe(expected));

  it.each([
    ["pocztex", "Poczta Polska"],
    ["GLS", "GLS"],
    ["inpost", "InPost"],
    ["allegro_one", "Allegro One"],
    ["", "-"],
  ])("carrier name of %j is %s", (value, expected) => expect(carrier_name(value, t)).toBe(expected));

  it.each([
    [{ deliveryFirstName: "Anna", deliveryLastName: "Nowak", buyerLogin: "x" }, "Anna Nowak"],
    [{ deliveryFirstName: "Anna", buyerFirstName: "Jan", buyerLastName: " " }, "Jan"],
    [{ buyerLogin: "kupujacy1" }, "kupujacy1"],
    [{ buyerCompanyName: "Firma" }, "Firma"],
    [{}, "-"],
  ])("customer of %j is %s", (order, expected) => expect(customer_name({ id: 1, ...order })).toBe(expected));

  it.each([
    [{ deliveryZipCode: "31-019", deliveryCity: "Kraków", pickupPointId: "KRA01" }, "31-019 Kraków"],
    [{ deliveryCity: "Kraków" }, "Kraków"],
    [{ pickupPointId: "KRA01M" }, "KRA01M"],
    [{}, "-"],
  ])("destination of %j is %s", (order, expected) => expect(destination({ id: 1, ...order })).toBe(expected));

  const now = Date.parse("2026-03-10T12:00:00Z");
  it.each([
    ["2026-03-07T13:00:00Z", 2],
    ["2026-03-10T11:00:00Z", 0],
    ["2026-03-11T11:00:00Z", 0],
    ["soon", null],
    [null, null],
  ])("age of %j is %j days", (at, expected) => expect(age_days(at, now)).toBe(expected));

  it.each([
    ["poczta-polska", "RR 123/PL", "https://emonitoring.poczta-polska.pl/?numer=RR%20123%2FPL"],
    ["dhl", "JD01", "https://www.dhl.com/pl-pl/home/tracking/tracking-parcel.html?submit=1&tracking-id=JD01"],
    ["inpost", "6200", "https://inpost.pl/sledzenie-przesylek?number=6200"],
    ["dpd", "", null],
    ["other", "X1", null],
  ])("tracking link of %s %j", (carrier, number, expected) => expect(tracking_link(carrier, number)).toBe(expected));

  it.each([
    [{ provider: "allegro_wza" }, true],
    [{ provider: "erli" }, false],
    [{ provider: "erli", labelPath: "/labels/a.pdf" }, true],
  ])("label of %j: %s", (shipment, expected) => expect(has_label(shipment)).toBe(expected));

  it("asks the label of an Allegro shipment by its account, id and order number", () => {
    expect(
      label_request({ key: "k", order: { id: 4, accountName: "sklep", externalOrderId: "ab-12" }, shipment: { id: "0123456789abc" } }),
    ).toEqual({
      login: "sklep",
      shipmentIds: ["0123456789abc"],
      pageSize: "A6",
      fileName: "ab-12_01234567",
    });
  });

  it.each([
    [0, "shp_count_many"],
    [1, "shp_count_one"],
    [2, "shp_count_few"],
    [4, "shp_count_few"],
    [12, "shp_count_many"],
    [22, "shp_count_few"],
  ])("a total of %d uses %s", (total, key) => expect(count_key(total)).toBe(key));
});

describe("status looks", () => {
  it.each([
    ["CREATED", "Utworzone"],
    ["CANCELED", "Anulowana"],
    ["FAILED", "Błąd"],
    ["RETURNED", "RETURNED"],
    [null, "-"],
  ])("status %j reads %s", (status, expected) => expect(status_text(status, text)).toBe(expected));

  it.each([
    ["DELIVERED", false, "good"],
    ["DELIVERED", true, "warn"],
    ["READY_FOR_PICKUP", false, "warn"],
    ["IN_TRANSIT", false, "accent"],
    ["FAILED", false, "danger"],
    ["CREATED", false, "neutral"],
  ])("badge of %s (stale %s) is %s", (status, stale, tone) => expect(badge_tone(status, stale)).toBe(tone));

  it.each([
    ["DELIVERED", "done done done current"],
    ["READY_FOR_PICKUP", "done done current pending"],
    ["CREATED", "current pending pending pending"],
    ["CANCELED", "done issue pending pending"],
  ])("path of %s", (status, states) =>
    expect(
      status_steps(status, text)
        .map((step) => step.state)
        .join(" "),
    ).toBe(states),
  );
  it("names the issue step by the status", () => {
    expect(status_steps("CANCELED", text)[1].label).toBe("Anulowana");
    expect(status_steps("FAILED", (key) => translate("en", key))[1].label).toBe("Issue");
  });
});
