// Product thumbnails and mosaics of order and return lines.
import "./thumbnails.css";
export { ProductThumbnail } from "./product_thumbnail";
export { ProductMosaic } from "./product_mosaic";
export type { ProductLine } from "./thumbnail_math";
