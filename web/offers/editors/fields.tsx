// Small pieces shared by the offer editors: a choice list, the account
// resource choice, the validation issues box, the failure line and the
// category picker.
import { useEffect, useRef, useState } from "react";
import { note_text, type Note } from "../../shared/notes";
import { useLanguage } from "../../i18n/language";
import { get_marketplace_offer_categories } from "../api";
import type { OfferIssue } from "../offers_model";
import type { Resource } from "./allegro_model";
import { as_record } from "./payload";

export function Choice({
  value,
  options,
  on_change,
  label,
}: {
  value: string;
  options: [string, string][];
  on_change: (value: string) => void;
  label?: string;
}) {
  return (
    <select value={value} aria-label={label} onChange={(event) => on_change(event.target.value)}>
      {options.map(([code, text]) => (
        <option key={code} value={code}>
          {text}
        </option>
      ))}
    </select>
  );
}

// The chosen resource ({id}, other fields kept for display), or null.
export function ResourceChoice({
  chosen,
  options,
  on_change,
}: {
  chosen: unknown;
  options: Resource[];
  on_change: (value: { id: string } | null) => void;
}) {
  const { t } = useLanguage();
  const current = as_record(chosen);
  const id = current.id === undefined || current.id === null ? "" : String(current.id);
  const listed = options.some((option) => option.id === id);
  const own_name =
    typeof current.name === "string" && current.name !== ""
      ? current.name
      : id !== ""
        ? t("offer_selected_in_allegro")
        : t("offer_not_selected");
  const all = id !== "" && !listed ? [{ id, name: own_name }, ...options] : options;
  if (all.length === 0)
    return (
      <div className="ofr-readonly">
        <input readOnly value={own_name} />
        <span className="ofr-sub">{t("offer_no_account_options")}</span>
      </div>
    );
  return (
    <select value={id} onChange={(event) => on_change(event.target.value === "" ? null : { id: event.target.value })}>
      <option value="">{t("offer_not_selected")}</option>
      {all.map((option) => (
        <option key={option.id} value={option.id}>
          {option.name}
        </option>
      ))}
    </select>
  );
}

// Why the last save or publication failed, shown in the editor beside its
// buttons (where the seller is looking), brought into view when it appears.
export function EditorFailure({ failure }: { failure: Note | null }) {
  const { t } = useLanguage();
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (failure) box.current?.scrollIntoView?.({ block: "nearest" });
  }, [failure]);
  if (!failure) return null;
  return (
    <div ref={box} className="ofr-alert ofr-alert-error" role="alert" data-box="editor-failure">
      {note_text(failure, t)}
    </div>
  );
}

export function IssuesBox({ issues, heading }: { issues: readonly OfferIssue[]; heading: string }) {
  if (issues.length === 0) return null;
  return (
    <div className="ofr-alert ofr-alert-warn" data-box="issues">
      <strong>{heading}</strong>
      <ul className="ofr-box-list">
        {issues.map((issue, index) => (
          <li key={index}>
            {issue.code}
            {issue.path ? ` · ${issue.path}` : ""}
          </li>
        ))}
      </ul>
    </div>
  );
}

export interface CategoryEntry {
  id: string;
  name: string;
  path: string;
  leaf: boolean;
}

export function category_entries(reply: unknown): CategoryEntry[] {
  return (Array.isArray(reply) ? reply : [])
    .map(as_record)
    .filter(
      (entry) => (typeof entry.id === "string" || typeof entry.id === "number") && typeof entry.name === "string" && entry.name !== "",
    )
    .map((entry) => ({
      id: String(entry.id),
      name: String(entry.name),
      path: typeof entry.path === "string" ? entry.path : "",
      leaf: entry.leaf !== false,
    }));
}

// The Allegro category search picker.
export function CategoryPicker({
  offer_id,
  value,
  selected,
  on_change,
}: {
  offer_id: number;
  value: string;
  selected: CategoryEntry | null;
  on_change: (id: string) => void;
}) {
  const { t } = useLanguage();
  const [open, set_open] = useState(false);
  const [search, set_search] = useState("");
  const [path, set_path] = useState<CategoryEntry[]>([]);
  const [list, set_list] = useState<CategoryEntry[]>([]);
  const [loading, set_loading] = useState(false);
  const [failure, set_failure] = useState<Note | null>(null);
  const [picked, set_picked] = useState<CategoryEntry | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const request = useRef(0);
  const parent = path.at(-1)?.id ?? null;

  useEffect(() => {
    if (!open) return;
    const mine = ++request.current;
    set_loading(true);
    get_marketplace_offer_categories(offer_id, parent, search.trim() === "" ? null : search.trim()).then(
      (reply) => {
        if (mine !== request.current) return;
        set_list(category_entries(reply));
        set_failure(null);
        set_loading(false);
      },
      (error: unknown) => {
        if (mine !== request.current) return;
        set_list([]);
        set_failure({ failure: error });
        set_loading(false);
      },
    );
  }, [open, offer_id, parent, search]);

  useEffect(() => {
    if (!open) return;
    const away = (event: MouseEvent) => {
      if (box.current && !box.current.contains(event.target as Node)) toggle(false);
    };
    document.addEventListener("mousedown", away);
    return () => document.removeEventListener("mousedown", away);
  }, [open]);

  const toggle = (next: boolean) => {
    set_open(next);
    set_search("");
    set_path([]);
  };
  const shown = picked && picked.id === value ? picked : selected && selected.id === value ? selected : null;

  return (
    <div className="ofr-category" ref={box} data-picker="category">
      <div className="ofr-category-trigger">
        <button type="button" className="ofr-category-face" onClick={() => toggle(!open)}>
          {shown ? (
            <>
              <strong>{shown.name}</strong>
              <span className="ofr-sub">{shown.path}</span>
            </>
          ) : value !== "" ? (
            <strong>{t("offer_category_unavailable")}</strong>
          ) : (
            <span>{t("offer_category_choose")}</span>
          )}
        </button>
        {value !== "" && (
          <button
            type="button"
            className="btn btn-ghost btn-icon"
            aria-label={t("offer_category_clear")}
            title={t("offer_category_clear")}
            onClick={() => on_change("")}
          >
            ×
          </button>
        )}
      </div>
      {open && (
        <div className="ofr-category-pop">
          <input
            autoFocus
            type="search"
            value={search}
            placeholder={t("offer_category_search")}
            onChange={(event) => set_search(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Escape") toggle(false);
            }}
          />
          {path.length > 0 && search.trim() === "" && (
            <button type="button" className="btn btn-ghost" onClick={() => set_path(path.slice(0, -1))}>
              ← {t("offer_category_back")}
            </button>
          )}
          <div className="ofr-category-list">
            {loading ? (
              <p className="ofr-sub">{t("common_loading")}</p>
            ) : failure ? (
              <p className="ofr-sub">{note_text(failure, t)}</p>
            ) : list.length === 0 ? (
              <p className="ofr-sub">{t("offer_category_no_results")}</p>
            ) : (
              list.map((entry) => (
                <button
                  key={entry.id}
                  type="button"
                  className="ofr-category-option"
                  data-category-id={entry.id}
                  onClick={() => {
                    if (entry.leaf) {
                      set_picked(entry);
                      on_change(entry.id);
                      toggle(false);
                    } else {
                      set_path([...path, entry]);
                      set_search("");
                    }
                  }}
                >
                  <strong>{entry.name}</strong>
                  <span className="ofr-sub">
                    {entry.path}
                    {entry.leaf ? "" : ` - ${t("offer_category_open_children")}`}
                  </span>
                </button>
              ))
            )}
          </div>
        </div>
      )}
    </div>
  );
}
