// The invoice PDF: built on the client with the PDF builder and its Roboto
// fonts (loaded together, once, on first use) and, for documents with a KSeF
// verification link, the QR-code generator (loaded only then).
import * as commands from "./api";
import { KSEF_LINK_MISSING, invoice_document_definition, invoice_pdf_file_stem, ksef_verification_link } from "./document";

type Value = Record<string, unknown>;

interface OutputDocument {
  getBuffer(): Promise<Uint8Array>;
  getDataUrl(): Promise<string>;
}
interface PdfBuilder {
  createPdf(definition: Record<string, unknown>): OutputDocument;
  addVirtualFileSystem(vfs: Record<string, string>): void;
}

interface QrCode {
  toDataURL(text: string, options: { errorCorrectionLevel: "M"; margin: number; width: number }): Promise<string>;
}

let builder: Promise<PdfBuilder> | null = null;

function pdf_builder(): Promise<PdfBuilder> {
  builder ??= Promise.all([import("./lazy/pdfmake"), import("./lazy/vfs_fonts")])
    .then(([pdfmake, fonts]) => {
      const made = (pdfmake.default as { default?: unknown }).default ?? pdfmake.default;
      const vfs = (fonts.default as { default?: unknown }).default ?? fonts.default;
      (made as PdfBuilder).addVirtualFileSystem(vfs as Record<string, string>);
      return made as PdfBuilder;
    })
    .catch((failure: unknown) => {
      builder = null;
      throw failure;
    });
  return builder;
}

async function qr_image(link: string): Promise<string> {
  const loaded = (await import("./lazy/qrcode")).default as unknown as { default?: QrCode } & QrCode;
  const qrcode = loaded.default ?? loaded;
  return qrcode.toDataURL(link, { errorCorrectionLevel: "M", margin: 1, width: 220 });
}

export async function invoice_pdf_document(invoice: Value): Promise<Record<string, unknown>> {
  const link = ksef_verification_link(invoice);
  if (link === null && invoice.ksefStatus === "ACCEPTED") throw new Error(KSEF_LINK_MISSING);
  return invoice_document_definition(invoice, link === null ? null : await qr_image(link));
}

async function output(invoice: Value): Promise<OutputDocument> {
  const [made, definition] = await Promise.all([pdf_builder(), invoice_pdf_document(invoice)]);
  return made.createPdf(definition);
}

export async function invoice_pdf_data_url(invoice: Value): Promise<string> {
  return (await output(invoice)).getDataUrl();
}

export async function invoice_pdf_bytes(invoice: Value): Promise<Uint8Array> {
  return (await output(invoice)).getBuffer();
}

// Saves a file through the web view's download.
export function save_download(data: BlobPart, mime: string, file_name: string): void {
  const url = URL.createObjectURL(new Blob([data], { type: mime }));
  const link = document.createElement("a");
  link.href = url;
  link.download = file_name;
  link.style.display = "none";
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

export async function invoice_pdf_download(invoice: Value): Promise<void> {
  const bytes = await invoice_pdf_bytes(invoice);
  save_download(bytes as BlobPart, "application/pdf", `${invoice_pdf_file_stem(invoice)}.pdf`);
}

export async function invoice_pdf_print(invoice: Value): Promise<void> {
  const bytes = await invoice_pdf_bytes(invoice);
  await commands.print_invoice_pdf(Array.from(bytes), `${invoice_pdf_file_stem(invoice)}.pdf`);
}
