import { describe, expect, it } from "vitest";
import { byte_size_text, password_change_refusal } from "./settings_model";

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
