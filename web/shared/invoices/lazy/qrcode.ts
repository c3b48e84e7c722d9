// The QR-code generator, loaded only for documents with a KSeF link (see pdfmake.ts).
import * as qrcode from "qrcode";
export default qrcode;
