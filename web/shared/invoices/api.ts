// The one command of the invoice documents: printing on the invoice printer.
import { call_command } from "../../bridge/call_command";

export const print_invoice_pdf = (pdf_bytes: number[], file_name: string) =>
  call_command<unknown>("print_invoice_pdf", { pdfBytes: pdf_bytes, fileName: file_name, printerName: null });
