import { describe, expect, it } from "vitest";
import {
  byte_size_text,
  password_change_refusal,
  retention_step_index,
  storage_rows,
  storage_table_label,
  update_card_state,
} from "./settings_model";

describe("settings rules", () => {
  it.each([
    [6 * 1024 * 1024, "pl-PL", "6 MB"],
    [1536, "pl-PL", "2 kB"],
    [1023, "pl-PL", "1023 B"],
    [-5, "pl-PL", "0 B"],
    [1.5 * 1024 * 1024, "pl-PL", "1,5 MB"],
    [1.5 * 1024 * 1024, "en-GB", "1.5 MB"],
    [3.256 * 1024 ** 3, "en-GB", "3.26 GB"],
  ])("%d bytes in %s -> %s", (bytes, locale, text) => expect(byte_size_text(bytes, locale)).toBe(text));

  it.each([
    ["123456789", "123456789", "set_pw_min"],
    ["1234567890", "1234567891", "set_pw_mismatch"],
    ["1234567890", "1234567890", null],
  ])("new %j repeat %j -> %s", (next, repeat, refusal) => expect(password_change_refusal(next, repeat)).toBe(refusal));
});

describe("retention steps and table labels", () => {
  it("places a stored number of months on its step, or on none", () => {
    expect([1, 2, 3, 6, 12, 24].map(retention_step_index)).toEqual([0, 1, 2, 3, 4, 5]);
    // 9 months is no step: the slider stands at the first step, nothing highlighted.
    expect(retention_step_index(9)).toBeNull();
    expect(retention_step_index(0)).toBeNull();
  });

  it("labels tables in words, never by their names", () => {
    const t = (key: string) => `<${key}>`;
    expect(storage_table_label("offer_image_cache", t)).toBe("<set_storage_image_cache>");
    expect(storage_table_label("order_list_rows", t)).toBe("<set_storage_order_list>");
    expect(storage_table_label("sqlite_sequence", t)).toBe("<set_storage_other>");
  });

  it("adds up the tables of one label and keeps the first four rows", () => {
    const t = (key: string) => `<${key}>`;
    const rows = storage_rows(
      [
        { name: "order_list_rows", bytes: 900 },
        { name: "orders", bytes: 500 },
        { name: "order_list_counts", bytes: 100 },
        { name: "sqlite_stat1", bytes: 50 },
        { name: "buyers", bytes: 40 },
        { name: "delivery", bytes: 30 },
      ],
      t,
    );
    expect(rows.map((row) => [row.label, row.bytes])).toEqual([
      ["<set_storage_order_list>", 1000],
      ["<set_storage_orders>", 500],
      ["<set_storage_other>", 50],
      ["<set_storage_buyers>", 40],
    ]);
  });

  it("shows the updates card's state from the last check", () => {
    expect(update_card_state(null)).toBe("unknown");
    expect(update_card_state({ updateAvailable: false, updateRequired: false })).toBe("up_to_date");
    expect(update_card_state({ updateAvailable: true, updateRequired: false })).toBe("optional");
    expect(update_card_state({ updateAvailable: true, updateRequired: true })).toBe("required");
  });
});
