import { describe, expect, it } from "vitest";
import { order_number_text } from "./order_number";

describe("order number", () => {
  it.each([
    ["glinka-04101", "#GLINKA-04101"],
    ["ERL-50001", "#ERL-50001"],
    ["  erl-50009 ", "#ERL-50009"],
    ["1234567890123456", "#1234567890123456"],
    ["12345678901234567", "#12345678"],
    ["5a3c1ef2-0001-4e21", "#5A3C1EF2"],
    ["cer00001-demo-4c1a-9e2b-000000000001", "#CER00001"],
    ["", "#"],
    [null, "#"],
  ])("%j reads %s", (id, shown) => expect(order_number_text(id)).toBe(shown));
});
