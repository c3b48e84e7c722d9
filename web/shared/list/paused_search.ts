// A list's search box: the typed text shows at once, the search itself
// follows once typing has paused for `pause_ms` (at once with no pause, and
// an emptied box at once where `blank_at_once`); every key sends the list
// back to its first page (`set_page(1)`). A pending search is dropped when
// the list unmounts.
import { useCallback, useEffect, useRef, useState } from "react";

export function usePausedSearch(pause_ms: number, set_page: (page: number) => void, blank_at_once = false) {
  const [search_input, set_search_input] = useState("");
  const [search, set_search] = useState("");
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  const type_search = useCallback(
    (text: string) => {
      set_search_input(text);
      set_page(1);
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = null;
      if (pause_ms <= 0 || (blank_at_once && text.trim() === "")) {
        set_search(text);
        return;
      }
      timer.current = setTimeout(() => {
        timer.current = null;
        set_search(text);
      }, pause_ms);
    },
    [pause_ms, set_page, blank_at_once],
  );
  return { search_input, search, type_search };
}
