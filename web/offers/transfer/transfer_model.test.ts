import { describe, expect, it } from "vitest";
import type { TransferPreview } from "../api";
import { result_text, transfer_result } from "../use_offer_workflows";
import { default_image_mode, fixed_stock, markup_value } from "./transfer_model";

const preview = (images: Partial<TransferPreview["capabilities"]["images"]>, extra: Partial<TransferPreview> = {}): TransferPreview => ({
  sourcePlatform: "allegro",
  targetPlatform: "inpost_merchant",
  capabilities: {
    platform: "inpost_merchant",
    maxTitleLen: 75,
    images: { copyUrls: false, uploadCopies: false, uploadNeedsPublishedOffer: false, maxImages: 10, ...images },
    needsCategory: true,
  },
  fields: [],
  imageCount: 3,
  titlePreview: "",
  titleTruncated: false,
  ...extra,
});

describe("transfer options", () => {
  it.each([
    [preview({ copyUrls: true, uploadCopies: true }, { imageCount: 0 }), "NONE"],
    [preview({ uploadCopies: true, uploadNeedsPublishedOffer: true }), "UPLOAD_COPIES"],
    [preview({ copyUrls: true, uploadCopies: true }, { targetPlatform: "allegro" }), "COPY_URLS"],
    [preview({ copyUrls: true, uploadCopies: true }), "UPLOAD_COPIES"],
    [preview({ copyUrls: true }), "COPY_URLS"],
    [preview({}), "NONE"],
  ])("default image mode %#", (given, mode) => {
    expect(default_image_mode(given)).toBe(mode);
  });

  it("reads the markup and the own stock", () => {
    expect(markup_value("")).toBe(0);
    expect(markup_value("7.5")).toBe(7.5);
    expect(fixed_stock("2.7")).toBe(2);
    expect(fixed_stock("-4")).toBe(0);
  });

  it("reports a partial transfer with the failed accounts' names and the queued images", () => {
    const t = (key: string, params?: Record<string, unknown>) => `${key}${JSON.stringify(params ?? {})}`;
    // The words the banner shows.
    const shown = (result: ReturnType<typeof transfer_result>) => ({ text: result_text(result, t), warn: result.warn });
    expect(shown(transfer_result({ created: [{}], failed: [{ accountName: "k2" }], queuedImages: 3 }, (name) => `Konto ${name}`))).toEqual({
      text: 'offer_transfer_partial{"ok":1,"total":2,"accounts":"Konto k2"} offer_transfer_queued_images_few{"n":3}',
      warn: true,
    });
    expect(shown(transfer_result({ created: [{}, {}], failed: [], queuedImages: 0 }, String)).text).toBe(
      'offer_transfer_done_multi_few{"n":2}',
    );
  });
});
