// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LanguageProvider } from "../../i18n/language";
import { translate } from "../../i18n/dictionary";
import {
  CarrierTiles,
  ChannelMultiSelect,
  PlatformLogo,
  carrier_counts,
  carrier_label,
  channel_options,
  parse_platform,
  platform_has,
  platform_label,
  platform_logo_sources,
  platforms_with,
  popover_place,
  resolve_carrier,
  status_path_progress,
  type StatusStep,
} from "./index";

const t = (key: string) => translate("pl", key);
afterEach(cleanup);
const wrap = (node: React.ReactNode) => render(<LanguageProvider>{node}</LanguageProvider>);

describe("platform names and logos", () => {
  it.each([
    [null, "—"],
    ["", "—"],
    ["ALLEGRO", "Allegro"],
    ["ebay", "eBay"],
    ["shopify", "Sklep własny"],
    ["kaufland", "Kaufland"],
  ])("label of %j is %s", (code, label) => expect(platform_label(code, t)).toBe(label));

  it.each([
    ["allegro", ["/logos/allegro.svg", "/logos/allegro.png"]],
    ["inpost-merchant", ["/logos/inpost_merchant.png", "/logos/inpost.png"]],
    ["Temu-Shop", ["/logos/temu_shop.svg", "/logos/temu_shop.png"]],
    ["", []],
  ])("logos of %j", (code, sources) => expect(platform_logo_sources(code)).toEqual(sources));

  it.each([
    [" Allegro ", "allegro"],
    ["INPOST_MERCHANT", "inpost_merchant"],
    ["inpost", "inpost"],
    ["kaufland", null],
    ["toString", null],
    ["", null],
    [null, null],
  ])("the platform of %j is %j", (code, platform) => expect(parse_platform(code)).toBe(platform));

  it.each([
    ["offers", ["allegro", "erli", "inpost_merchant"]],
    ["returns", ["allegro", "erli"]],
    ["marketplace_returns", ["allegro"]],
    ["mark_order_sent", ["allegro"]],
    ["carrier", ["inpost"]],
  ] as const)("the platforms with %s", (flag, platforms) => expect(platforms_with(flag)).toEqual(platforms));

  it("asks the table by any code as it arrives", () => {
    expect(platform_has("ERLI", "offers")).toBe(true);
    expect(platform_has("inpost", "offers")).toBe(false);
    expect(platform_has("kaufland", "carrier")).toBe(false);
  });

  it("tries the next image on failure and ends with the initial", () => {
    const { container } = wrap(<PlatformLogo platform="allegro" size={22} />);
    fireEvent.error(container.querySelector("img")!);
    expect(container.querySelector("img")!.getAttribute("src")).toBe("/logos/allegro.png");
    fireEvent.error(container.querySelector("img")!);
    expect(container.querySelector("img")).toBeNull();
    expect(container.textContent).toBe("A");
  });
});

describe("channel options", () => {
  it("drop rows without a marketplace and sort by platform label, then account, in Polish order", () => {
    const options = channel_options(
      [
        { marketplace: "erli", accountName: "aaa", count: 1 },
        { marketplace: "Allegro", accountName: "Żuraw", count: 2 },
        { marketplace: "allegro", accountName: "Łoś", accountDisplayName: "Sklep Łoś", count: 0 },
        { marketplace: "", accountName: "x", count: 9 },
        { marketplace: "allegro", accountName: "Mewa", count: 3 },
      ],
      t,
    );
    expect(options.map((option) => option.value)).toEqual(["allegro::Łoś", "allegro::Mewa", "allegro::Żuraw", "erli::aaa"]);
    expect(options[0].accountDisplayName).toBe("Sklep Łoś");
    expect(options[1].accountDisplayName).toBe("Mewa");
  });

  const options = channel_options(
    [
      { marketplace: "allegro", accountName: "shop1", count: 5 },
      { marketplace: "allegro", accountName: "shop2", count: 0 },
    ],
    t,
  );

  it.each([
    [[], "Wszystkie"],
    [["allegro::shop1"], "Allegro · shop1"],
    // A selected channel the facets no longer list still filters: it counts and shows, with 0.
    [["allegro::shop1", "allegro::shop2", "gone::x"], "Konta: 3"],
    [["gone::x"], "Gone · x0"],
    [["allegro::shop2"], "Allegro · shop20"],
  ])("the button for %j reads %s", (selected, face) => {
    wrap(<ChannelMultiSelect selected={selected} options={options} on_change={() => {}} label="Kanał" />);
    expect(screen.getByRole("button", { name: "Kanał" }).textContent).toContain(face);
  });

  it("adds and removes values at once; 'all' clears the selection", () => {
    const on_change = vi.fn();
    wrap(<ChannelMultiSelect selected={["allegro::shop1"]} options={options} on_change={on_change} label="Kanał" />);
    fireEvent.click(screen.getByRole("button", { name: "Kanał" }));
    const boxes = screen.getAllByRole("checkbox");
    expect(boxes.map((box) => (box as HTMLInputElement).checked)).toEqual([false, true, false]);
    fireEvent.click(boxes[2]);
    expect(on_change).toHaveBeenLastCalledWith(["allegro::shop1", "allegro::shop2"]);
    fireEvent.click(boxes[1]);
    expect(on_change).toHaveBeenLastCalledWith([]);
    fireEvent.click(boxes[0]);
    expect(on_change).toHaveBeenLastCalledWith([]);
    expect(screen.getByRole("dialog")).toBeTruthy(); // stays open
  });

  it("a selected channel missing from the facets is listed with 0 and the selection can be cleared", () => {
    const on_change = vi.fn();
    wrap(<ChannelMultiSelect selected={["erli::zniknięte"]} options={options} on_change={on_change} label="Kanał" />);
    fireEvent.click(screen.getByRole("button", { name: "Kanał" }));
    const entries = screen.getAllByRole("checkbox").map((box) => [box.closest("label")?.textContent, (box as HTMLInputElement).checked]);
    expect(entries).toEqual([
      ["Wszystkie", false],
      ["Allegroshop15", false],
      ["Allegroshop20", false],
      ["Erlizniknięte0", true],
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Wyczyść filtr" }));
    expect(on_change).toHaveBeenLastCalledWith([]);
  });
});

describe("carriers", () => {
  it.each([
    ["InPost Kurier", "inpost"],
    ["Pocztex 24", "poczta-polska"],
    ["poczta_polska", "poczta-polska"],
    ["RUCH", "orlen"],
    ["Allegro One Box", "allegro-one"],
    ["XY", "other"],
    ["", "other"],
    [null, "other"],
  ])("%j resolves to %s", (text, id) => expect(resolve_carrier(text)).toBe(id));

  it("counts buckets per entry by the normalised code and aliases", () => {
    const counts = carrier_counts([
      { carrier: "InPost", count: 4 },
      { carrier: "in-post", deliveryMethodName: "Paczkomat", count: 1 },
      { carrier: "Poczta Polska", count: 2 },
      { carrier: "pocztex", count: 3 },
      { carrier: "other", count: 5 },
      { carrier: "Kurier XYZ", count: 7 },
    ]);
    expect(counts.all).toBe(22);
    expect(counts.inpost).toBe(5);
    expect(counts["poczta-polska"]).toBe(5);
    expect(counts.other).toBe(5); // an unknown carrier counts in "all" only
  });

  it.each([
    ["", ""],
    ["other", "Inny"],
    ["orlen", "Orlen"],
    ["Poczta Polska", "Poczta Polska"],
    // A catalogue code reads as the entry's label, never as the raw code.
    ["allegro_one", "Allegro One"],
    ["express_one", "Express One"],
    ["poczta_polska", "Poczta Polska"],
    ["kurier-xyz", "kurier-xyz"],
  ])("label of %j is %j", (code, label) => expect(carrier_label(code, t)).toBe(label));

  it("a selected carrier without orders keeps its tile with 0 and can be cleared", () => {
    const on_change = vi.fn();
    wrap(<CarrierTiles selected="other" counts={{ all: 3, inpost: 3, other: 0 }} on_change={on_change} />);
    const tiles = screen.getAllByRole("button");
    expect(tiles.map((tile) => [tile.textContent, tile.getAttribute("aria-pressed")])).toEqual([
      ["Wszystkie3", "false"],
      ["InPost3", "false"],
      ["INNInny0", "true"],
      ["×", null],
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Wyczyść filtr" }));
    expect(on_change).toHaveBeenLastCalledWith("all");
    fireEvent.click(screen.getByRole("button", { name: /Inny/ }));
    expect(on_change).toHaveBeenLastCalledWith("all");
  });
});

describe("anchored popover place", () => {
  it.each([
    // anchor top, bottom, window height -> above, max height
    [100, 130, 900, false, 360],
    [700, 730, 900, true, 360], // 158 px below, 688 above
    [700, 730, 850, true, 360],
    [80, 110, 260, false, 160], // little room either way: held at 160
    [400, 430, 700, false, 258],
  ])("anchor %i-%i in %i px", (top, bottom, height, above, max) => {
    const place = popover_place({ top, bottom, left: 40, right: 240 }, 1200, height, "left");
    expect([place.above, place.max_height]).toEqual([above, max]);
    if (above) expect(place.bottom).toBe(height - top + 6);
    else expect(place.top).toBe(bottom + 6);
    expect(place.left).toBe(40);
  });

  it("aligns to the right edge when asked", () => {
    expect(popover_place({ top: 10, bottom: 40, left: 900, right: 1000 }, 1200, 800, "right").right).toBe(200);
  });
});

describe("status path", () => {
  const step = (state: StatusStep["state"], key: string): StatusStep => ({ key, label: key, state });
  it.each([
    [[], 0],
    [[step("current", "a")], 0],
    [[step("done", "a"), step("done", "b"), step("pending", "c")], 0.5],
    [[step("done", "a"), step("issue", "b"), step("current", "c"), step("pending", "d"), step("pending", "e")], 0.25],
    [[step("done", "a"), step("done", "b"), step("done", "c")], 1],
    [[step("pending", "a"), step("pending", "b")], 0],
  ])("%# runs to the reached step", (steps, progress) => expect(status_path_progress(steps)).toBe(progress));
});
