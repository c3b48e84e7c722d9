import { expect, it } from "vitest";
import { has_flag } from "./country_flag";
import { COUNTRIES } from "./phone_input";

// A country added to the phone list without a drawing would show the grey field.
it("every country of the phone list has its flag drawn", () => {
  expect(COUNTRIES.map(([region]) => region).filter((region) => !has_flag(region))).toEqual([]);
});
