// The scanner terminal: one product at one place per scan, for a scanner
// used at the shelf. The place stays for the next scan; the product field
// takes the focus after every result.
import { useEffect, useRef, useState } from "react";
import { useLanguage } from "../i18n/language";
import { CommerceModal, FormField } from "../shared/commerce/commerce";
import * as commands from "./api";
import { note_text, type Note } from "../shared/notes";

export function scan_qty(text: string): number {
  const value = Number(text);
  return text.trim() !== "" && Number.isFinite(value) ? value : 0;
}

export function ScannerTerminal({ on_close, on_received }: { on_close: () => void; on_received: () => void }) {
  const { t } = useLanguage();
  const [product, set_product] = useState("");
  const [place, set_place] = useState("");
  const [qty, set_qty] = useState("1");
  const [busy, set_busy] = useState(false);
  const [error, set_error] = useState<Note | null>(null);
  const [last, set_last] = useState<{ name: string; location: string; qty: number } | null>(null);
  const product_field = useRef<HTMLInputElement>(null);
  const place_field = useRef<HTMLInputElement>(null);
  useEffect(() => product_field.current?.focus(), []);

  const book = async () => {
    if (busy || product.trim() === "" || place.trim() === "") return;
    set_busy(true);
    set_error(null);
    set_last(null);
    try {
      const reply = await commands.stock_scan_receive(product.trim(), place.trim(), scan_qty(qty));
      set_last(reply);
      set_product("");
      set_qty("1");
      on_received();
    } catch (failure) {
      set_error({ failure });
    } finally {
      set_busy(false);
      product_field.current?.focus();
    }
  };
  const enter = (handler: () => void) => (event: React.KeyboardEvent) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    handler();
  };

  return (
    <CommerceModal title={t("wh_scan_title")} on_close={on_close}>
      <p className="wh-muted">{t("wh_scan_subtitle")}</p>
      <div className="wh-scan-fields">
        <FormField label={t("wh_scan_product")}>
          <input
            ref={product_field}
            value={product}
            onChange={(event) => set_product(event.target.value)}
            onKeyDown={enter(() => (place.trim() !== "" ? void book() : place_field.current?.focus()))}
          />
        </FormField>
        <FormField label={t("wh_scan_location")}>
          <input
            ref={place_field}
            className="wh-mono"
            value={place}
            onChange={(event) => set_place(event.target.value.toUpperCase())}
            onKeyDown={enter(() => void book())}
          />
        </FormField>
        <FormField label={t("wh_scan_qty")}>
          <input type="number" min={0} value={qty} onChange={(event) => set_qty(event.target.value)} onKeyDown={enter(() => void book())} />
        </FormField>
      </div>
      {last && (
        <div className="wh-good-note" role="status">
          {t("wh_scan_done", { name: last.name, location: last.location, qty: last.qty })}
        </div>
      )}
      {error && (
        <div className="wh-error" role="alert">
          {note_text(error, t)}
        </div>
      )}
      <div className="wh-dialog-actions">
        {(last || error) && (
          <button
            type="button"
            className="btn btn-secondary"
            onClick={() => {
              set_last(null);
              set_error(null);
              set_product("");
              product_field.current?.focus();
            }}
          >
            {t("wh_scan_next")}
          </button>
        )}
        <button type="button" className="btn btn-secondary" onClick={on_close}>
          {t("common_close")}
        </button>
        <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void book()}>
          {busy ? t("common_please_wait") : t("wh_scan_submit")}
        </button>
      </div>
    </CommerceModal>
  );
}
