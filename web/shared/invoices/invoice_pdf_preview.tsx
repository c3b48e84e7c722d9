// The PDF of an invoice value shown inside the interface; a result that
// comes after the value changed, or after the element went, is dropped.
import { useEffect, useState } from "react";
import { invoice_pdf_data_url } from "./pdf";

export function InvoicePdfPreview({ invoice }: { invoice: Record<string, unknown> }) {
  const [state, set_state] = useState<{ for: unknown; url: string | null; error: string | null }>({ for: null, url: null, error: null });
  useEffect(() => {
    let current = true;
    invoice_pdf_data_url(invoice).then(
      (url) => current && set_state({ for: invoice, url, error: null }),
      (failure: unknown) => {
        const message = failure instanceof Error && failure.message !== "" ? failure.message : "Nie udało się przygotować podglądu PDF.";
        if (current) set_state({ for: invoice, url: null, error: message });
      },
    );
    return () => {
      current = false;
    };
  }, [invoice]);
  if (state.for !== invoice) return <div className="invoice-pdf-loading">Przygotowywanie podglądu PDF…</div>;
  if (state.error !== null)
    return (
      <div className="invoice-pdf-error" role="alert">
        {state.error}
      </div>
    );
  return <iframe className="invoice-pdf-frame" title="Podgląd faktury PDF" src={state.url ?? undefined} />;
}
