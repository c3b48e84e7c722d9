// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LanguageProvider } from "../../i18n/language";
import { ProductMosaic, ProductThumbnail } from "./index";
import { enlarged_place, enlarged_side, line_quantity, list_place, mosaic_layout, placeholder_letter } from "./thumbnail_math";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});
const wrap = (node: React.ReactNode) => render(<LanguageProvider>{node}</LanguageProvider>);
const lines = (n: number) =>
  Array.from({ length: n }, (_, i) => ({ productName: `Kubek ${i + 1}`, imageUrl: `https://img.example/${i}.jpg` }));

describe("mosaic layout", () => {
  it.each([
    [1, '"a"', ["a"], null],
    [2, '"a b"', ["a", "b"], null],
    [3, '"a b" "a c"', ["a", "b", "c"], null], // a spans both rows: twice as tall
    [4, '"a b" "c d"', ["a", "b", "c", "d"], null],
    [6, '"a b" "c d"', ["a", "b", "c", "d"], 3], // three tiles and "+3"
  ])("%i lines", (count, areas, tiles, more) => {
    const layout = mosaic_layout(lines(count));
    expect(layout.areas).toBe(areas);
    expect(layout.tiles.map((tile) => tile.area)).toEqual(tiles);
    expect(layout.tiles.find((tile) => tile.line === null)?.more ?? null).toBe(more);
  });

  it.each([
    [{ quantity: "2" }, 2],
    [{}, 1],
    [{ quantity: null }, 1],
    [{ quantity: "x" }, 1],
    [{ quantity: 3 }, 3],
  ])("quantity of %j is %i", (line, quantity) => expect(line_quantity(line)).toBe(quantity));

  it.each([
    [{ productName: "  żółty kubek" }, "Ż"],
    [{ productName: "   " }, null],
    [{}, null],
  ])("placeholder of %j", (line, letter) => expect(placeholder_letter(line)).toBe(letter));
});

describe("panel places", () => {
  const thumb = (left: number, top: number, size = 40) => ({ left, top, width: size, height: size });
  it("opens right of the thumbnail, or left of it near the right edge", () => {
    expect(enlarged_side(40)).toBe(200);
    expect(enlarged_side(120)).toBe(300);
    expect(enlarged_place(thumb(100, 300), 200, 1200, 800)).toEqual({ left: 152, top: 220 });
    expect(enlarged_place(thumb(1100, 300), 200, 1200, 800)).toEqual({ left: 888, top: 220 });
  });
  it("stays 12 px inside the window at the bottom and in a narrow window", () => {
    expect(enlarged_place(thumb(100, 760), 200, 1200, 800).top).toBe(588);
    expect(enlarged_place(thumb(100, 0), 200, 1200, 800).top).toBe(12);
    expect(enlarged_place(thumb(150, 300), 200, 300, 800).left).toBe(88); // neither side fits
  });
  it("puts the line list below the mosaic, or above it near the bottom edge", () => {
    const mosaic = { left: 1100, top: 100, width: 46, height: 46 };
    expect(list_place(mosaic, 1200, 800)).toEqual({ left: 880, top: 154, max_height: 380 });
    const low = list_place({ left: 5, top: 700, width: 46, height: 46 }, 1200, 800);
    expect(low).toEqual({ left: 12, bottom: 108, max_height: 380 });
  });
});

describe("thumbnail and mosaic", () => {
  it("falls back to the name's letter on a broken picture; a blank name shows the package", () => {
    const { container } = wrap(<ProductThumbnail item={{ productName: "miska", imageUrl: "https://img.example/x.jpg" }} />);
    fireEvent.error(container.querySelector("img")!);
    expect(container.textContent).toBe("M");
    cleanup();
    const blank = wrap(<ProductThumbnail item={{ productName: " " }} />);
    expect(blank.container.querySelector("svg")).toBeTruthy();
  });

  it("never opens an enlargement without a picture link", () => {
    const { container } = wrap(<ProductThumbnail item={{ productName: "Kubek", productUrl: "https://shop.example/1" }} />);
    fireEvent.mouseEnter(container.querySelector(".kx-thumb")!);
    expect(document.querySelector(".kx-enlarged")).toBeNull();
  });

  it("opens the enlargement with the listing link; leaving closes it after 160 ms", () => {
    vi.useFakeTimers();
    const { container } = wrap(
      <ProductThumbnail item={{ productName: "Kubek", imageUrl: "https://img.example/1.jpg", productUrl: "https://shop.example/1" }} />,
    );
    const box = container.querySelector(".kx-thumb")!;
    fireEvent.mouseEnter(box);
    expect(screen.getByTitle("Otwórz aukcję").getAttribute("href")).toBe("https://shop.example/1");
    fireEvent.mouseLeave(box);
    act(() => vi.advanceTimersByTime(159));
    expect(document.querySelector(".kx-enlarged")).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(document.querySelector(".kx-enlarged")).toBeNull();
  });

  it("shows a quantity badge above 1 only, and '+3' for six lines whose list shows all six", () => {
    vi.useFakeTimers();
    const items = lines(6).map((line, i) => ({ ...line, quantity: i === 0 ? "2" : undefined, externalOfferId: `off-${i}` }));
    const { container } = wrap(<ProductMosaic items={items} />);
    expect([...container.querySelectorAll(".kx-qty-badge")].map((badge) => badge.textContent)).toEqual(["2"]);
    expect(container.querySelector(".kx-tile-more")!.textContent).toBe("+3");
    const mosaic = container.querySelector(".kx-mosaic")!;
    fireEvent.mouseEnter(mosaic);
    const list = document.querySelector(".kx-line-list")!;
    expect(list.querySelector(".kx-line-list-head")!.textContent).toBe("Pozycje zamówienia · 6");
    expect(list.querySelectorAll(".kx-line")).toHaveLength(6);
    // Into the list within 160 ms: it stays open.
    fireEvent.mouseLeave(mosaic);
    act(() => vi.advanceTimersByTime(100));
    fireEvent.mouseEnter(list);
    act(() => vi.advanceTimersByTime(500));
    expect(document.querySelector(".kx-line-list")).toBeTruthy();
    fireEvent.mouseLeave(list);
    act(() => vi.advanceTimersByTime(160));
    expect(document.querySelector(".kx-line-list")).toBeNull();
  });

  it("shows an empty box with a package icon for no lines", () => {
    const { container } = wrap(<ProductMosaic items={[]} />);
    expect(container.querySelector(".kx-mosaic-empty svg")).toBeTruthy();
  });
});
