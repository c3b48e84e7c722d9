// The one command of the invoice documents: printing on the invoice printer.
import { call } from "../../state/records";

export const print_invoice_pdf = (pdf_bytes: number[], file_name: string) =>
  call("print_invoice_pdf", { pdfBytes: pdf_bytes, fileName: file_name, printerName: null });

// A seller profile as the editor and the views read it.
export interface SellerProfile {
  id: string;
  displayName?: string | null;
  legalName?: string | null;
  nip?: string | null;
  street?: string | null;
  postCode?: string | null;
  city?: string | null;
  country?: string | null;
  email?: string | null;
  phone?: string | null;
  issuePlace?: string | null;
  bankAccount?: string | null;
  bankSwift?: string | null;
  active?: boolean | null;
  ksefConnectionId?: string | null;
  ksefEnvironment?: string | null;
  ksefConnectionStatus?: string | null;
  [key: string]: unknown;
}

export const list_invoice_seller_profiles = () => call("list_invoice_seller_profiles", {});
