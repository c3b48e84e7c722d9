// The navigation bar (brand, the views in order, help and the account
// button) and the account menu it opens (name, e-mail, settings, logout).
import { useEffect, useRef } from "react";
import { useLanguage } from "../i18n/language";
import { NAV_ITEMS, initials_of, type ViewKey } from "./frame_model";

export interface NavBarProps {
  view: ViewKey;
  email: string;
  menu_open: boolean;
  on_open_view: (view: ViewKey) => void;
  on_toggle_menu: () => void;
  on_support: () => void;
}

export function NavBar({ view, email, menu_open, on_open_view, on_toggle_menu, on_support }: NavBarProps) {
  const { t } = useLanguage();
  const nav_ref = useRef<HTMLElement>(null);

  // The current view's item stays in sight, also when the window narrows.
  useEffect(() => {
    const scroll = () => nav_ref.current?.querySelector('[aria-current="page"]')?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
    scroll();
    window.addEventListener("resize", scroll);
    return () => window.removeEventListener("resize", scroll);
  }, [view]);

  return (
    <nav className="nav" ref={nav_ref}>
      <span className="frame-brand">
        <img src="/logos/logo.svg" alt="" width={50} height={50} />
        Kartonix
      </span>
      <div className="nav-items">
        {NAV_ITEMS.map((item) => (
          <button
            key={item.key}
            type="button"
            className={`nav-item${view === item.key ? " active" : ""}`}
            aria-current={view === item.key ? "page" : undefined}
            onClick={() => on_open_view(item.key)}
          >
            {t(item.label_key)}
          </button>
        ))}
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
