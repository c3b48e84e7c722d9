// The PDF builder as a module of its own: the build input and the import()
// of the invoice PDF are this one module, so its chunk has no facade.
import pdfmake from "pdfmake/build/pdfmake";
export default pdfmake;
