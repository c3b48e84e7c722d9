// Which positions of a table (the orders, the shipments) lie in or near the
// visible part of the list. A row's pictures (the product mosaic and the
// platform logo) are the costliest part of it to create, lay out and paint,
// and a page of 100 rows
// shows about a dozen at a time: the table mounts them only in the rows that
// are near, and the others show a box of the same size until they come near.
//
// Nearness is kept per position, not per order: a new page lays its rows
// where the previous page's were, so the rows in sight get their pictures in
// the render that brings them, not one frame later when the observer has
// reported on the new elements.
//
// Invariants:
//   1. Until the observer first reports, the first INITIAL_NEAR positions are
//      near (the view opens scrolled to the top, and a page of 20 rows shows
//      exactly as it did without the observer).
//   2. Without IntersectionObserver every position is near.
//   3. A report on an element that has left the document changes nothing: a
//      row removed with its page does not make its position far for the row
//      that took its place.
import { useCallback, useEffect, useRef, useState } from "react";

export const INITIAL_NEAR = 20;
// How far beyond the scroll port a row counts as near: some rows ahead of a
// scroll, so the pictures are there before the rows come into sight.
export const NEAR_MARGIN = "600px 0px";
// Each observed row names its position in this attribute.
const POSITION_ATTRIBUTE = "data-position";

const FIRST_POSITIONS: ReadonlySet<number> = new Set(Array.from({ length: INITIAL_NEAR }, (_, index) => index));

// The element whose scrolling moves `element` up and down: the nearest
// ancestor that scrolls vertically now (a box that only scrolls sideways
// also computes overflow-y "auto", but holds all its content's height), or
// null for the window. Rows are still clipped by every scrolling ancestor;
// the root only decides where the near margin reaches.
function scroll_parent(element: Element): Element | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if ((overflow === "auto" || overflow === "scroll") && node.scrollHeight > node.clientHeight) return node;
  }
  return null;
}

// The positions near after `entries`, or `current` itself when none changed.
export function near_after(
  current: ReadonlySet<number>,
  entries: readonly { target: Element; isIntersecting: boolean }[],
): ReadonlySet<number> {
  let next: Set<number> | null = null;
  for (const entry of entries) {
    if (!entry.target.isConnected) continue;
    const position = Number(entry.target.getAttribute(POSITION_ATTRIBUTE));
    if (!Number.isInteger(position)) continue;
    const known = next ?? current;
    if (known.has(position) === entry.isIntersecting) continue;
    next ??= new Set(current);
    if (entry.isIntersecting) next.add(position);
    else next.delete(position);
  }
  return next ?? current;
}

export interface NearRows {
  is_near: (position: number) => boolean;
  // The ref of each row, which carries its position as "data-position":
  // observed while mounted.
  observe: (element: HTMLElement | null) => (() => void) | undefined;
}

export function useNearRows(): NearRows {
  const supported = typeof IntersectionObserver !== "undefined";
  const [near, set_near] = useState<ReadonlySet<number>>(FIRST_POSITIONS);
  const observer = useRef<IntersectionObserver | null>(null);
  useEffect(
    () => () => {
      observer.current?.disconnect();
      observer.current = null;
    },
    [],
  );
  const observe = useCallback((element: HTMLElement | null) => {
    if (!element || typeof IntersectionObserver === "undefined") return undefined;
    observer.current ??= new IntersectionObserver((entries) => set_near((current) => near_after(current, entries)), {
      root: scroll_parent(element),
      rootMargin: NEAR_MARGIN,
    });
    const watching = observer.current;
    watching.observe(element);
    return () => watching.unobserve(element);
  }, []);
  const is_near = useCallback((position: number) => !supported || near.has(position), [supported, near]);
  return { is_near, observe };
}
