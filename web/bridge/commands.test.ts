import { describe, expect, it } from "vitest";
import { normalize_phone } from "./commands";

describe("normalize_phone", () => {
  it.each([
    ["+48 600 700 800", "+48600700800"],
    [" +48 (600) 700-800 ", "+48600700800"],
    ["+48\u00a0600.700.800", "+48600700800"],
    ["\uff0b48600700800", "+48600700800"],
    ["+1234567", null], // 7 digits after the plus
    ["+12345678", "+12345678"], // 8
    ["+123456789012345", "+123456789012345"], // 15
    ["+1234567890123456", null], // 16
    ["0048600700800", null],
    ["+048600700800", null],
    ["600700800", null],
    ["", null],
  ])("%j -> %j", (raw, expected) => {
    if (expected === null) {
      expect(() => normalize_phone(raw)).toThrow("err_phone_international_required");
    } else {
      expect(normalize_phone(raw)).toBe(expected);
    }
  });
});
