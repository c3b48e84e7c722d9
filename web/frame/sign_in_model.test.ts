import { describe, expect, it } from "vitest";
import { filter_countries, international_value } from "./phone_input";
import { can_confirm, email_code_input, password_shortfall, remember_in_list, sms_code_input } from "./sign_in_model";

describe("recent e-mails", () => {
  it("a ninth distinct e-mail drops the oldest; a known one moves to the front", () => {
    const eight = Array.from({ length: 8 }, (_, n) => `u${n}@x.pl`);
    const nine = remember_in_list(eight, "  New@X.pl ");
    expect(nine).toHaveLength(8);
    expect(nine[0]).toBe("new@x.pl");
    expect(nine).not.toContain("u7@x.pl");
    expect(remember_in_list(nine, "u3@x.pl").slice(0, 2)).toEqual(["u3@x.pl", "new@x.pl"]);
    expect(remember_in_list(nine, "u3@x.pl")).toHaveLength(8);
    expect(remember_in_list(["a@x.pl"], "   ")).toEqual(["a@x.pl"]);
  });
});

describe("codes and passwords", () => {
  it.each([
    ["12ab34", "1234"],
    ["1234567", "123456"], // a seventh digit is dropped
  ])("e-mail code %j -> %j", (typed, kept) => expect(email_code_input(typed)).toBe(kept));

  it("SMS code keeps at most 10 digits; confirming needs 6 and at least 4", () => {
    expect(sms_code_input("1-2-3-4-5-6-7-8-9-0-1")).toBe("1234567890");
    expect(can_confirm("123456", "1234")).toBe(true);
    expect(can_confirm("12345", "1234")).toBe(false);
    expect(can_confirm("123456", "123")).toBe(false);
  });

  it("a password of 8 characters signs in but does not register", () => {
    expect(password_shortfall("login", "12345678")).toBeNull();
    expect(password_shortfall("register", "12345678")).toBe(10);
    expect(password_shortfall("login", "12345")).toBe(6);
    expect(password_shortfall("register", "1234567890")).toBeNull();
  });
});

describe("phone input", () => {
  const countries = [
    { region: "PL", code: "48", name: "Polska" },
    { region: "DE", code: "49", name: "Niemcy" },
    { region: "US", code: "1", name: "Stany Zjednoczone" },
  ];
  it.each([
    ["pol", ["PL"]],
    ["+4", ["PL", "DE"]],
    ["49", ["DE"]],
    ["+1", ["US"]],
    ["NIEM", ["DE"]],
    ["xyz", []],
    ["", ["PL", "DE", "US"]],
  ])("search %j", (text, regions) => {
    expect(filter_countries(countries, text).map((country) => country.region)).toEqual(regions);
  });

  it("gives the international form or the empty text", () => {
    expect(international_value("48", "600 700-800")).toBe("+48600700800");
    expect(international_value("48", " - ")).toBe("");
  });
});
