// The PDF builder's browser build and its fonts ship without declarations;
// pdf.ts reads the little it uses through its own interfaces.
declare module "pdfmake/build/pdfmake" {
  const pdfmake: unknown;
  export default pdfmake;
}
declare module "pdfmake/build/vfs_fonts" {
  const vfs: unknown;
  export default vfs;
}
