// Opening and closing a floating panel on hover: leaving the element or its
// panel starts a 160 ms timer that closes it; entering either again before
// it ends cancels it. Opening again measures the element anew.
import { useCallback, useEffect, useRef, useState } from "react";

export const CLOSE_DELAY_MS = 160;

export function useHoverPanel<P>(measure: () => P | null) {
  const [place, set_place] = useState<P | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cancel = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }, []);
  const open = useCallback(() => {
    cancel();
    set_place(measure());
  }, [cancel, measure]);
  const keep = cancel;
  const leave = useCallback(() => {
    cancel();
    timer.current = setTimeout(() => {
      timer.current = null;
      set_place(null);
    }, CLOSE_DELAY_MS);
  }, [cancel]);
  useEffect(() => cancel, [cancel]);
  return { place, open, keep, leave };
}
