// The transfer dialog's rules: the starting options, the default image mode
// once the preview is known, and the field chips by group.
import type { TransferOptions, TransferPreview } from "../api";

export const START_OPTIONS: TransferOptions = {
  description: "FULL",
  images: "COPY_URLS",
  copyPrice: true,
  priceMarkupPercent: 0,
  quantityOverride: null,
  copyTaxRate: true,
  copyHandlingTime: true,
  copySafety: true,
  categoryId: null,
};

export function default_image_mode(preview: TransferPreview): TransferOptions["images"] {
  const images = preview.capabilities?.images ?? { copyUrls: false, uploadCopies: false, uploadNeedsPublishedOffer: false, maxImages: 0 };
  if (!preview.imageCount) return "NONE";
  if (!images.copyUrls && images.uploadCopies) return "UPLOAD_COPIES";
  if (preview.sourcePlatform === preview.targetPlatform && images.copyUrls) return "COPY_URLS";
  if (images.uploadCopies) return "UPLOAD_COPIES";
  if (images.copyUrls) return "COPY_URLS";
  return "NONE";
}

export const FIELD_KEYS = new Set([
  "title",
  "sku",
  "ean",
  "brand",
  "description",
  "images",
  "price",
  "quantity",
  "tax_rate",
  "handling_time",
  "safety",
  "category",
  "parameters",
  "shipping_rates",
  "return_policy",
  "warranty",
  "location",
]);

export function markup_value(typed: string): number {
  const value = Number(typed);
  return typed.trim() === "" || !Number.isFinite(value) ? 0 : value;
}

export function fixed_stock(typed: string): number {
  const value = Number(typed);
  return Number.isFinite(value) ? Math.max(0, Math.trunc(value)) : 0;
}
