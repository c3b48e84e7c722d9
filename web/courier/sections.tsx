// The courier view's collapsible sections (each remembers whether it is
// open under "cpSection:" and its id; every section starts closed), and
// the carrier mark in its brand colour.
import { useState, type ReactNode } from "react";
import { read_key, write_key } from "../state/storage";
import { SECTION_PREFIX, carrier_brand, type SectionId } from "./courier_model";

export function Section({
  id,
  title,
  count,
  subtitle,
  children,
}: {
  id: SectionId;
  title: ReactNode;
  count?: ReactNode;
  subtitle?: ReactNode;
  children: ReactNode;
}) {
  const [open, set_open] = useState(() => read_key(SECTION_PREFIX + id) === "1");
  const toggle = () => {
    write_key(SECTION_PREFIX + id, open ? "0" : "1");
    set_open(!open);
  };
  return (
    <section className="cp-section card" data-section={id}>
      <button type="button" className="cp-section-head" aria-expanded={open} onClick={toggle}>
        <span className="cp-section-chevron" aria-hidden="true">
          {open ? "▾" : "▸"}
        </span>
        <span className="cp-section-title">{title}</span>
        {count !== undefined && <span className="cp-section-count">{count}</span>}
      </button>
      {open && (
        <div className="cp-section-body">
          {subtitle !== undefined && <div className="cp-muted cp-section-subtitle">{subtitle}</div>}
          {children}
        </div>
      )}
    </section>
  );
}

export function CarrierMark({ text }: { text: string | null | undefined }) {
  const brand = carrier_brand(text);
  const label = brand?.short ?? ((text ?? "").slice(0, 8) || "—");
  return (
    <span className="cp-mark" style={brand ? { borderColor: brand.colour, color: brand.colour } : undefined} title={text ?? undefined}>
      {label}
    </span>
  );
}
