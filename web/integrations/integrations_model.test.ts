import { describe, expect, it } from "vitest";
import { translate, type Language } from "../i18n/dictionary";
import { filter_tiles, format_wait, needs_reconnect, seconds_left } from "./integrations_model";
import { logo_initial, platform_label, platform_logos } from "./platform_mark";

const keys = (language: Language, search: string) => filter_tiles(search, (key) => translate(language, key)).map((tile) => tile.key);

describe("add dialog search", () => {
  it.each<[Language, string, string[]]>([
    ["pl", "SHIP", ["inpost"]],
    ["pl", "shipx", ["inpost"]],
    ["pl", "Zamówienia", ["allegro", "erli", "inpost-merchant"]],
    ["en", "ship", ["allegro", "inpost"]],
    ["pl", "", ["allegro", "erli", "inpost", "inpost-merchant"]],
    ["pl", "amazon", []],
  ])("%s %j keeps %j", (language, search, expected) => {
    expect(keys(language, search)).toEqual(expected);
  });
});

describe("reconnect warning", () => {
  it.each([
    [{ status: "ERROR", errorAction: "RECONNECT_REQUIRED" }, true],
    [{ status: "ERROR", errorAction: "RETRY" }, false],
    [{ status: "ERROR", errorAction: null }, false],
    [{ status: null, errorAction: "RECONNECT_REQUIRED" }, false],
  ])("%j -> %s", (integration, shown) => {
    expect(needs_reconnect(integration)).toBe(shown);
  });
});

describe("wait countdown", () => {
  it.each([
    [180_000, "3:00"],
    [125_000, "2:05"],
    [124_001, "2:05"],
    [999, "0:01"],
    [0, "0:00"],
    [-5000, "0:00"],
  ])("%i ms left shows %s", (left, shown) => {
    expect(format_wait(seconds_left(10_000 + left, 10_000))).toBe(shown);
  });
});

describe("platform mark", () => {
  it.each([
    ["allegro", "Allegro", ["/logos/allegro.svg", "/logos/allegro.png"]],
    ["inpost_merchant", "InPost Merchant", ["/logos/inpost_merchant.png", "/logos/inpost.png"]],
    ["inpost-merchant", "Inpost-merchant", ["/logos/inpost_merchant.png", "/logos/inpost.png"]],
    ["inpost", "InPost ShipX", ["/logos/inpost.png"]], // the ShipX connection
    ["kaufland", "Kaufland", ["/logos/kaufland.svg", "/logos/kaufland.png"]],
    ["", "—", []],
  ])("%j is labelled %j with logos %j", (platform, label, logos) => {
    expect(platform_label(platform)).toBe(label);
    expect(platform_logos(platform)).toEqual(logos);
  });

  it("the badge letter comes from the fallback, else the platform, else ?", () => {
    expect(logo_initial("sklep", "erli")).toBe("S");
    expect(logo_initial("", "erli")).toBe("E");
    expect(logo_initial(null, "")).toBe("?");
  });
});
