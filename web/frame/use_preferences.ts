// The frame's stored choices: the open view (session storage, so each
// window keeps its own), the theme and the sync interval (local storage).
// A choice that cannot be stored still applies for the life of the page.
import { useCallback, useEffect, useState } from "react";
import { read_key, session_area, write_key } from "../state/storage";
import {
  SYNC_INTERVAL_KEY,
  THEME_KEY,
  VIEW_KEY,
  sync_interval_from_storage,
  theme_from_storage,
  view_from_storage,
  type Theme,
  type ViewKey,
} from "./frame_model";

export interface Preferences {
  view: ViewKey;
  set_view: (view: ViewKey) => void;
  theme: Theme;
  set_theme: (theme: Theme) => void;
  sync_interval: number;
  set_sync_interval: (minutes: number) => void;
}

export function usePreferences(): Preferences {
  const [view, set_view_state] = useState<ViewKey>(() => view_from_storage(read_key(VIEW_KEY, session_area())));
  const [theme, set_theme] = useState<Theme>(() => theme_from_storage(read_key(THEME_KEY)));
  const [sync_interval, set_sync_interval_state] = useState(() => sync_interval_from_storage(read_key(SYNC_INTERVAL_KEY)));

  useEffect(() => {
    document.documentElement.setAttribute("data-theme", theme);
    write_key(THEME_KEY, theme);
  }, [theme]);

  const set_view = useCallback((next: ViewKey) => {
    write_key(VIEW_KEY, next, session_area());
    set_view_state(next);
  }, []);

  // An interval outside the offered ones is stored as the default.
  const set_sync_interval = useCallback((minutes: number) => {
    const value = sync_interval_from_storage(String(minutes));
    write_key(SYNC_INTERVAL_KEY, String(value));
    set_sync_interval_state(value);
  }, []);

  return { view, set_view, theme, set_theme, sync_interval, set_sync_interval };
}
