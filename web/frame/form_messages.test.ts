// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { translate } from "../i18n/dictionary";
import { install_form_messages, validity_message } from "./form_messages";

const VALID = { valueMissing: false, typeMismatch: false, tooShort: false, tooLong: false, rangeUnderflow: false, rangeOverflow: false };
const FIELD = { type: "text", minLength: 8, maxLength: 40, min: "1", max: "20" };

describe("validity messages", () => {
  it.each([
    [{ valueMissing: true, typeMismatch: true }, "email", "Wypełnij to pole."], // an empty field is missing, not mistyped
    [{ typeMismatch: true }, "email", "Wpisz poprawny adres e-mail, np. jan@example.pl."],
    [{ tooShort: true }, "password", "Wpisz co najmniej 8 znaków."],
    [{ tooLong: true }, "text", "Wpisz najwyżej 40 znaków."],
    [{ rangeUnderflow: true }, "number", "Wpisz wartość nie mniejszą niż 1."],
    [{ rangeOverflow: true }, "number", "Wpisz wartość nie większą niż 20."],
    [{ typeMismatch: true }, "url", "Popraw wartość w tym polu."], // any other rule
  ])("%o on a %s field reads %s", (failed, type, text) => {
    const message = validity_message({ ...VALID, ...failed }, { ...FIELD, type });
    expect(translate("pl", message.key, message.params)).toBe(text);
  });
});

describe("the document listener", () => {
  let remove = () => {};
  afterEach(() => {
    remove();
    document.body.innerHTML = "";
  });

  it("replaces the built-in bubble by its own message under the first invalid field, gone once the field is edited", () => {
    remove = install_form_messages((key, params) => translate("en", key, params));
    document.body.innerHTML = '<form><input id="a" required><input id="b" type="email" value="x"></form>';
    const [first, second] = [document.getElementById("a") as HTMLInputElement, document.getElementById("b") as HTMLInputElement];
    const invalid = new Event("invalid", { cancelable: true });
    first.dispatchEvent(invalid);
    second.dispatchEvent(new Event("invalid", { cancelable: true }));
    expect(invalid.defaultPrevented).toBe(true);
    const hints = document.querySelectorAll(".form-hint");
    expect([...hints].map((hint) => hint.textContent)).toEqual(["Please fill in this field."]);
    expect(document.activeElement).toBe(first);
    first.value = "Jan";
    first.dispatchEvent(new Event("input", { bubbles: true }));
    expect(document.querySelector(".form-hint")).toBeNull();
  });
});
