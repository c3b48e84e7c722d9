// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LanguageProvider } from "../i18n/language";
import { INITIAL_NEAR, near_after } from "./near_rows";
import type { OrderRow } from "./orders_model";
import { OrdersTable } from "./orders_table";

// A stand-in observer: the test reports which rows are near.
class FakeObserver {
  static current: FakeObserver | null = null;
  readonly watched = new Set<Element>();
  constructor(readonly report: (entries: { target: Element; isIntersecting: boolean }[]) => void) {
    FakeObserver.current = this;
  }
  observe(element: Element) {
    this.watched.add(element);
  }
  unobserve(element: Element) {
    this.watched.delete(element);
  }
  disconnect() {
    this.watched.clear();
  }
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  FakeObserver.current = null;
});

const rows = (from: number, count: number): OrderRow[] =>
  Array.from({ length: count }, (_, index) => ({
    id: from + index,
    externalOrderId: `ext-${from + index}`,
    marketplace: "allegro",
    derivedStatus: "do_wyslania",
    items: [{ productName: "Kubek", imageUrl: `https://img.example/${from + index}.jpg` }],
  }));

const table = (page: OrderRow[]) => (
  <LanguageProvider>
    <OrdersTable rows={page} icon_cols={{ paid: true, shipment: true, invoice: true }} on_toggle_icon_col={() => {}} on_open={() => {}} />
  </LanguageProvider>
);

// The positions whose row shows its mosaic (a far row shows an empty box).
const with_pictures = (container: HTMLElement) =>
  [...container.querySelectorAll(".ord-row")].flatMap((row, position) =>
    row.querySelector(".kx-mosaic:not(.ord-pending-mosaic)") ? [position] : [],
  );

const report = (container: HTMLElement, near: Record<number, boolean>) =>
  act(() => {
    const shown = container.querySelectorAll(".ord-row");
    FakeObserver.current!.report(
      Object.entries(near).map(([position, isIntersecting]) => ({ target: shown[Number(position)], isIntersecting })),
    );
  });

describe("pictures of the orders table", () => {
  it("mount in the first rows, then where the observer reports rows near; a new page keeps the places", () => {
    vi.stubGlobal("IntersectionObserver", FakeObserver);
    const { container, rerender } = render(table(rows(1, 30)));
    expect(with_pictures(container)).toEqual(Array.from({ length: INITIAL_NEAR }, (_, index) => index));
    expect(container.querySelectorAll(".ord-row .kx-logo, .ord-row .kx-logo-badge")).toHaveLength(INITIAL_NEAR);
    expect(FakeObserver.current!.watched.size).toBe(30);

    report(container, { 0: false, 1: false, 25: true });
    expect(with_pictures(container)).toEqual([...Array.from({ length: INITIAL_NEAR - 2 }, (_, index) => index + 2), 25]);

    // Another page: its rows take the places of the previous page's, all of
    // them observed and the old ones no longer.
    rerender(table(rows(101, 30)));
    expect(with_pictures(container)).toEqual([...Array.from({ length: INITIAL_NEAR - 2 }, (_, index) => index + 2), 25]);
    expect([...FakeObserver.current!.watched].map((row) => Number((row as HTMLElement).dataset.orderId))).toEqual(
      Array.from({ length: 30 }, (_, index) => 101 + index),
    );
  });

  it("a new page fills the rows already there, in its order, with its own pictures; a shorter one drops the rest", () => {
    const { container, rerender } = render(table(rows(1, 3)));
    const before = [...container.querySelectorAll(".ord-row")];
    rerender(table(rows(201, 3).reverse()));
    const after = [...container.querySelectorAll(".ord-row")];
    expect(after).toHaveLength(3);
    after.forEach((row, position) => expect(row).toBe(before[position]));
    expect(after.map((row) => (row as HTMLElement).dataset.orderId)).toEqual(["203", "202", "201"]);
    expect(after.map((row) => row.querySelector(".kx-picture")?.getAttribute("src"))).toEqual(
      [203, 202, 201].map((id) => `https://img.example/${id}.jpg`),
    );
    expect(after.map((row) => row.querySelector(".ord-number")?.textContent)).toEqual(["#EXT-203", "#EXT-202", "#EXT-201"]);
    rerender(table(rows(301, 1)));
    expect([...container.querySelectorAll(".ord-row")].map((row) => (row as HTMLElement).dataset.orderId)).toEqual(["301"]);
  });

  it("all mount where no observer exists", () => {
    const { container } = render(table(rows(1, 30)));
    expect(with_pictures(container)).toHaveLength(30);
  });

  it("markers keep their titles, drawn as masks", () => {
    const { container } = render(table([{ ...rows(1, 1)[0], derivedStatus: "anulowane", invoiceRequired: true }]));
    const markers = [...container.querySelectorAll(".ord-marker")];
    expect(markers.map((marker) => [marker.getAttribute("title"), marker.className])).toEqual([
      ["Płatność: Anulowane", "ord-marker ord-marker-none ord-glyph-paid"],
      ["Brak przesyłki", "ord-marker ord-marker-none ord-glyph-shipment"],
      ["Faktura wymagana", "ord-marker ord-marker-good ord-glyph-invoice"],
    ]);
    expect((container.querySelector(".ord-table") as HTMLElement).style.getPropertyValue("--ord-glyph-paid")).toMatch(
      /^url\("data:image\/svg\+xml,/,
    );
  });
});

describe("near_after", () => {
  const row = (position: number, connected = true) => {
    const element = document.createElement("tr");
    element.setAttribute("data-position", String(position));
    if (connected) document.body.append(element);
    return element;
  };
  afterEach(() => document.body.replaceChildren());

  it.each([
    ["a row comes near", [1], [[2, true]], [1, 2]],
    ["a row goes far", [1, 2], [[1, false]], [2]],
    [
      "the last report of a row holds",
      [1],
      [
        [2, true],
        [2, false],
      ],
      [1],
    ],
    ["a row that left the document changes nothing", [1], [[1, false, false]], [1]],
  ] as const)("%s", (_name, before, entries, after) => {
    const current = new Set<number>(before);
    const next = near_after(
      current,
      entries.map(([position, isIntersecting, connected]) => ({ target: row(position, connected ?? true), isIntersecting })),
    );
    expect([...next].sort()).toEqual(after);
  });

  it("gives the same set back when nothing changed, so the table does not render again", () => {
    const current = new Set([1, 2]);
    expect(near_after(current, [{ target: row(1), isIntersecting: true }])).toBe(current);
  });
});
