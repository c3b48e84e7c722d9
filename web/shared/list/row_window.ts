// The windowed body of a long page of a list's table (the orders, the
// shipments): only the rows in or near the window are built; every other
// row stands in as an empty row of the same height that carries only its
// key, so the table keeps its height, its scroll position and its rows in
// order, and a new page changes a few attributes there instead of building
// a hundred rows.
//
// Rows are kept by position: a new page lays its rows where the previous
// page's were, so the rows in sight are built in the render that brings
// them.
//
// Invariants:
//   1. A page of WINDOW_FROM rows or fewer is built whole.
//   2. The built range covers the part of the body inside the window's
//      viewport, OVERSCAN rows more on each side, and moves with every
//      scroll (of the page or of any box around it) and resize.
//   3. The stand-ins' height is the height of a built row as laid out.
import { useCallback, useLayoutEffect, useRef, useState } from "react";

export const WINDOW_FROM = 40;
export const OVERSCAN = 6;
// Before the first row is laid out: the rows built and their height.
const FIRST_ROWS = 24;
const ESTIMATED_HEIGHT = 60;

interface Range {
  first: number;
  last: number; // past the last built
  height: number;
}

// The built range of `count` rows of `height` whose body starts at `top`
// (relative to the viewport of `viewport` pixels).
export function window_range(count: number, top: number, viewport: number, height: number): { first: number; last: number } {
  const first = Math.max(0, Math.min(count, Math.floor(-top / height) - OVERSCAN));
  const last = Math.max(first, Math.min(count, Math.ceil((viewport - top) / height) + OVERSCAN));
  return { first, last };
}

export interface RowWindow {
  // The table body's ref.
  body: (element: HTMLTableSectionElement | null) => void;
  built: (position: number) => boolean;
  // The stand-in rows' height in pixels.
  height: number;
}

export function useRowWindow(count: number): RowWindow {
  const windowed = count > WINDOW_FROM;
  const element = useRef<HTMLTableSectionElement | null>(null);
  const [range, set_range] = useState<Range>({ first: 0, last: FIRST_ROWS, height: ESTIMATED_HEIGHT });
  const body = useCallback((node: HTMLTableSectionElement | null) => {
    element.current = node;
  }, []);

  useLayoutEffect(() => {
    if (!windowed || typeof window === "undefined") return undefined;
    let frame = 0;
    const measure = () => {
      frame = 0;
      const node = element.current;
      if (!node) return;
      const row = node.querySelector<HTMLElement>(":scope > tr[data-built]");
      const laid = row ? row.getBoundingClientRect().height : 0;
      set_range((current) => {
        const height = laid > 0 ? laid : current.height;
        const next = window_range(count, node.getBoundingClientRect().top, window.innerHeight, height);
        return next.first === current.first && next.last === current.last && height === current.height ? current : { ...next, height };
      });
    };
    const later = () => {
      if (frame === 0) frame = requestAnimationFrame(measure);
    };
    measure();
    document.addEventListener("scroll", later, { capture: true, passive: true });
    window.addEventListener("resize", later);
    return () => {
      if (frame !== 0) cancelAnimationFrame(frame);
      document.removeEventListener("scroll", later, { capture: true });
      window.removeEventListener("resize", later);
    };
  }, [windowed, count]);

  const built = useCallback((position: number) => !windowed || (position >= range.first && position < range.last), [windowed, range]);
  return { body, built, height: range.height };
}
