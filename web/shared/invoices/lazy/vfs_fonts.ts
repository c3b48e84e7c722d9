// The PDF builder's Roboto fonts, loaded with the builder (see pdfmake.ts).
import vfs from "pdfmake/build/vfs_fonts";
export default vfs;
