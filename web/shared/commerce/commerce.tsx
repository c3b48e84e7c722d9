// The shared pieces every view is built from: the page frame, its header,
// the key-figure strip, the modal dialog, status badges, empty states, the
// pager and labelled form fields.
import { useEffect, useId, type ReactNode } from "react";
import { useLanguage } from "../../i18n/language";
import { PAGE_SIZES, pager_view } from "./pager_math";
import "./commerce.css";

export function CommercePage({ children }: { children: ReactNode }) {
  return (
    <main className="commerce-page">
      <div className="commerce-inner">{children}</div>
    </main>
  );
}

export function CommerceHeader({ title, subtitle, action }: { title: ReactNode; subtitle?: ReactNode; action?: ReactNode }) {
  return (
    <header className="commerce-header">
      <div>
        <h2 className="commerce-title">{title}</h2>
        {subtitle !== undefined && <div className="commerce-subtitle">{subtitle}</div>}
      </div>
      {action !== undefined && <div className="commerce-header-action">{action}</div>}
    </header>
  );
}

export type KpiTone = "default" | "good" | "warn" | "danger";
export interface KpiItem {
  label: string; // unique within the strip: it keys the item
  value: ReactNode;
  tone?: KpiTone;
}

export function KpiStrip({ items, auto_fit = false }: { items: KpiItem[]; auto_fit?: boolean }) {
  return (
    <div className={`kpi-strip${auto_fit ? " kpi-strip-auto" : ""}`}>
      {items.map((item) => (
        <div className="kpi-item" key={item.label}>
          <div className="kpi-label">{item.label}</div>
          <div className={`kpi-value kpi-${item.tone ?? "default"}`}>{item.value}</div>
        </div>
      ))}
    </div>
  );
}

// Closes only on a press that starts on the darkened layer itself: a press
// inside the dialog released over the layer does not close it.
export function CommerceModal({
  title,
  on_close,
  children,
  wide = false,
}: {
  title: ReactNode;
  on_close: () => void;
  children: ReactNode;
  wide?: boolean;
}) {
  const { t } = useLanguage();
  const title_id = useId();
  return (
    <div
      className="commerce-modal-layer"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) on_close();
      }}
    >
      <div className={`commerce-modal${wide ? " commerce-modal-wide" : ""}`} role="dialog" aria-modal="true" aria-labelledby={title_id}>
        <div className="commerce-modal-head">
          <h3 id={title_id} className="commerce-modal-title">
            {title}
          </h3>
          <button type="button" className="btn btn-ghost btn-icon" aria-label={t("common_close")} onClick={on_close}>
            ×
          </button>
        </div>
        <div className="commerce-modal-body">{children}</div>
      </div>
    </div>
  );
}

export type BadgeTone = "neutral" | "accent" | "good" | "warn" | "danger";

export function StatusBadge({ children, tone = "neutral" }: { children: ReactNode; tone?: BadgeTone }) {
  return <span className={`status-badge status-badge-${tone}`}>{children}</span>;
}

export function EmptyState({ title, detail }: { title: ReactNode; detail?: ReactNode }) {
  return (
    <div className="empty-state">
      <div className="empty-state-title">{title}</div>
      {detail !== undefined && <div className="empty-state-detail">{detail}</div>}
    </div>
  );
}

export function Pager({
  page,
  page_size,
  total,
  on_page_change,
  on_page_size_change,
}: {
  page: number;
  page_size: number;
  total: number;
  on_page_change: (page: number) => void;
  on_page_size_change: (size: number) => void;
}) {
  const { t } = useLanguage();
  const view = pager_view(page, page_size, total);
  useEffect(() => {
    if (view.move_to !== null) on_page_change(view.move_to);
  }, [view.move_to, on_page_change]);
  if (view.hidden) return null;
  return (
    <div className="commerce-pager">
      <span className="commerce-pager-info">{t("offer_pagination_info", { from: view.from, to: view.to, total })}</span>
      <label className="commerce-pager-size">
        {t("offer_pagination_size")}
        <select value={page_size} onChange={(event) => on_page_size_change(Number(event.target.value))}>
          {PAGE_SIZES.map((size) => (
            <option key={size} value={size}>
              {size}
            </option>
          ))}
        </select>
      </label>
      <button
        type="button"
        className="btn btn-secondary btn-icon"
        aria-label={t("offer_pagination_previous")}
        disabled={view.previous_disabled}
        onClick={() => on_page_change(view.shown_page - 1)}
      >
        ‹
      </button>
      <span className="commerce-pager-pages">
        {view.shown_page} / {view.pages}
      </span>
      <button
        type="button"
        className="btn btn-secondary btn-icon"
        aria-label={t("offer_pagination_next")}
        disabled={view.next_disabled}
        onClick={() => on_page_change(view.shown_page + 1)}
      >
        ›
      </button>
    </div>
  );
}

export function FormField({ label, children, span = 1 }: { label: ReactNode; children: ReactNode; span?: 1 | 2 }) {
  return (
    <label className={`form-field${span === 2 ? " form-field-span" : ""}`}>
      <span className="form-field-label">{label}</span>
      {children}
    </label>
  );
}
