// The one command of the invoice documents: printing on the invoice printer.
import { call_command } from "../../bridge/call_command";

export const print_invoice_pdf = (pdf_bytes: number[], file_name: string) =>
  call_command<unknown>("print_invoice_pdf", { pdfBytes: pdf_bytes, fileName: file_name, printerName: null });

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

export const list_invoice_seller_profiles = () => call_command<SellerProfile[] | null>("list_invoice_seller_profiles", {});
