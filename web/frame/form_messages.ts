// The forms' own validation messages, in the interface's language. The web
// view would otherwise show its built-in bubble in the language of the
// system or of the browser ("Fill out this field" in a Polish interface).
// One listener on the document catches every `invalid` event of every
// form, cancels the built-in bubble and shows the message under the first
// invalid field of that submission, focused. No custom validity is ever set,
// so a field never stays invalid after its value changed in code.
import type { MessageParams } from "../i18n/dictionary";
import { count_key } from "../i18n/dictionary";

type Field = HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement;

export interface FieldMessage {
  key: string;
  params?: MessageParams;
}

// The message for a field's validity; the first failed rule wins.
export function validity_message(
  validity: Pick<ValidityState, "valueMissing" | "typeMismatch" | "tooShort" | "tooLong" | "rangeUnderflow" | "rangeOverflow">,
  field: { type: string; minLength: number; maxLength: number; min: string; max: string },
): FieldMessage {
  if (validity.valueMissing) return { key: "form_required" };
  if (validity.typeMismatch && field.type === "email") return { key: "form_email" };
  if (validity.tooShort) return { key: count_key("form_too_short", field.minLength), params: { count: field.minLength } };
  if (validity.tooLong) return { key: count_key("form_too_long", field.maxLength), params: { count: field.maxLength } };
  if (validity.rangeUnderflow) return { key: "form_min", params: { limit: field.min } };
  if (validity.rangeOverflow) return { key: "form_max", params: { limit: field.max } };
  return { key: "form_invalid" };
}

const is_field = (target: EventTarget | null): target is Field =>
  target instanceof HTMLInputElement || target instanceof HTMLSelectElement || target instanceof HTMLTextAreaElement;

// Installs the listener; `translate` gives the text of a message. Returns
// the removal.
export function install_form_messages(translate: (key: string, params?: MessageParams) => string): () => void {
  let hint: HTMLDivElement | null = null;
  let hinted: Field | null = null;
  // One submission fires `invalid` on every invalid field in a row, in
  // document order; only the first gets the message.
  let round_open = false;

  const hide = () => {
    hint?.remove();
    hint = null;
    hinted = null;
  };

  const on_invalid = (event: Event) => {
    const field = event.target;
    if (!is_field(field)) return;
    event.preventDefault();
    if (round_open) return;
    round_open = true;
    queueMicrotask(() => (round_open = false));
    hide();
    const message = validity_message(field.validity, {
      type: field.type,
      minLength: "minLength" in field ? field.minLength : -1,
      maxLength: "maxLength" in field ? field.maxLength : -1,
      min: "min" in field ? field.min : "",
      max: "max" in field ? field.max : "",
    });
    hint = document.createElement("div");
    hint.className = "form-hint";
    hint.setAttribute("role", "alert");
    hint.textContent = translate(message.key, message.params);
    document.body.appendChild(hint);
    hinted = field;
    field.focus();
    place();
  };
  // Under the field, also after the page or a dialog scrolled.
  const place = () => {
    if (!hint || !hinted) return;
    const box = hinted.getBoundingClientRect();
    hint.style.left = `${Math.max(4, box.left)}px`;
    hint.style.top = `${box.bottom + 6}px`;
  };
  const on_edit = (event: Event) => {
    if (event.target === hinted) hide();
  };
  const on_away = (event: Event) => {
    if (hint && event.target !== hinted) hide();
  };

  document.addEventListener("invalid", on_invalid, true);
  document.addEventListener("input", on_edit, true);
  document.addEventListener("change", on_edit, true);
  document.addEventListener("pointerdown", on_away, true);
  window.addEventListener("resize", place);
  document.addEventListener("scroll", place, true);
  return () => {
    hide();
    document.removeEventListener("invalid", on_invalid, true);
    document.removeEventListener("input", on_edit, true);
    document.removeEventListener("change", on_edit, true);
    document.removeEventListener("pointerdown", on_away, true);
    window.removeEventListener("resize", place);
    document.removeEventListener("scroll", place, true);
  };
}
