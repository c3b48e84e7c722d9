// The navigation bar (brand, the views in order, help and the account
// button) and the account menu it opens (name, e-mail, settings, logout).
//
// The views that do not fit the bar's width (a narrow window, longer English
// labels, a wider fallback font) move, from the end, behind an overflow
// button ("Więcej", marked as the current page when the current view is
// among them) whose menu lists them; so every view stays reachable at any
// width. The widths come from an invisible copy of the labels, measured
// again whenever the bar or the labels change size.
import { useLayoutEffect, useRef, useState, type RefObject } from "react";
import { useLanguage } from "../i18n/language";
import { NAV_ITEMS, fitting_nav_items, initials_of, type ViewKey } from "./frame_model";

// The gap between the items, as .nav-items draws it.
const NAV_GAP = 4;

export interface NavBarProps {
  view: ViewKey;
  email: string;
  menu_open: boolean;
  on_open_view: (view: ViewKey) => void;
  on_toggle_menu: () => void;
  on_support: () => void;
}

// How many items fit in the bar, kept up to date with its size.
function useFittingItems(main: RefObject<HTMLDivElement | null>, measure: RefObject<HTMLDivElement | null>): number {
  const [count, set_count] = useState(NAV_ITEMS.length);
  useLayoutEffect(() => {
    const area = main.current;
    const copy = measure.current;
    if (!area || !copy) return;
    const fit = () => {
      const widths = [...copy.querySelectorAll<HTMLElement>("[data-nav-width]")].map((item) => item.getBoundingClientRect().width);
      const more = copy.querySelector<HTMLElement>("[data-nav-more]")?.getBoundingClientRect().width ?? 0;
      // Nothing laid out yet (a test without layout): everything shows.
      if (area.clientWidth === 0 || widths.every((width) => width === 0)) return set_count(NAV_ITEMS.length);
      set_count(fitting_nav_items(widths, more, area.clientWidth, NAV_GAP));
    };
    fit();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(fit);
    observer.observe(area);
    observer.observe(copy);
    return () => observer.disconnect();
  }, [main, measure]);
  return count;
}

export function NavBar({ view, email, menu_open, on_open_view, on_toggle_menu, on_support }: NavBarProps) {
  const { t } = useLanguage();
  const main = useRef<HTMLDivElement>(null);
  const measure = useRef<HTMLDivElement>(null);
  const shown = useFittingItems(main, measure);
  const [more_open, set_more_open] = useState(false);
  const visible = NAV_ITEMS.slice(0, shown);
  const hidden = NAV_ITEMS.slice(shown);
  const hidden_current = hidden.find((item) => item.key === view);

  const open = (key: ViewKey) => {
    set_more_open(false);
    on_open_view(key);
  };

  return (
    <nav className="nav">
      <span className="frame-brand">
        <img src="/logos/logo.svg" alt="" width={50} height={50} />
        Kartonix
      </span>
      <div className="nav-main" ref={main}>
        <div className="nav-items">
          {visible.map((item) => (
            <button
              key={item.key}
              type="button"
              className={`nav-item${view === item.key ? " active" : ""}`}
              aria-current={view === item.key ? "page" : undefined}
              onClick={() => open(item.key)}
            >
              {t(item.label_key)}
            </button>
          ))}
        </div>
        {hidden.length > 0 && (
          <div className="nav-more">
            <button
              type="button"
              className={`nav-item nav-more-button${hidden_current ? " active" : ""}`}
              aria-current={hidden_current ? "page" : undefined}
              aria-haspopup="menu"
              aria-expanded={more_open}
              onClick={() => set_more_open((previous) => !previous)}
            >
              {t("nav_more")}
              <svg
                width="12"
                height="12"
                viewBox="0 0 24 24"
                fill="none"
                stroke="currentColor"
                strokeWidth="2.4"
                strokeLinecap="round"
                strokeLinejoin="round"
                aria-hidden="true"
              >
                <path d="m6 9 6 6 6-6" />
              </svg>
            </button>
            {more_open && (
              <>
                <div className="menu-away" onClick={() => set_more_open(false)} />
                <div className="nav-more-menu" role="menu" onKeyDown={(event) => event.key === "Escape" && set_more_open(false)}>
                  {hidden.map((item) => (
                    <button
                      key={item.key}
                      type="button"
                      role="menuitem"
                      className={view === item.key ? "active" : undefined}
                      onClick={() => open(item.key)}
                    >
                      {t(item.label_key)}
                    </button>
                  ))}
                </div>
              </>
            )}
          </div>
        )}
        <div className="nav-measure" ref={measure} aria-hidden="true">
          {NAV_ITEMS.map((item) => (
            <span key={item.key} data-nav-width="">
              {t(item.label_key)}
            </span>
          ))}
          <span className="nav-more-button" data-nav-more="">
            {t("nav_more")}
            <svg width="12" height="12" viewBox="0 0 24 24" aria-hidden="true" />
          </span>
        </div>
      </div>
      <div className="nav-right">
        <button type="button" className="btn btn-ghost nav-help" title={t("support_tooltip")} onClick={on_support}>
          {t("support_tooltip")}
        </button>
        <button type="button" className="nav-account" aria-label={t("menu_account")} aria-expanded={menu_open} onClick={on_toggle_menu}>
          {initials_of(email)}
        </button>
      </div>
    </nav>
  );
}

export interface AccountMenuProps {
  name: string;
  email: string;
  on_away: () => void;
  on_settings: () => void;
  on_logout: () => void;
}

export function AccountMenu({ name, email, on_away, on_settings, on_logout }: AccountMenuProps) {
  const { t } = useLanguage();
  return (
    <>
      <div className="menu-away" onClick={on_away} />
      <div className="account-menu" role="menu">
        <div className="account-menu-name">{name}</div>
        <div className="account-menu-email">{email || "—"}</div>
        <hr />
        <button type="button" role="menuitem" onClick={on_settings}>
          {t("menu_settings")}
        </button>
        <button type="button" role="menuitem" className="danger" onClick={on_logout}>
          {t("menu_logout")}
        </button>
      </div>
    </>
  );
}
