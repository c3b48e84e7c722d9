// Confirmations and alerts in the interface's own dialog (CommerceModal), in
// the interface's language: the web view never shows a native script dialog
// (the lint forbids window.confirm, alert and prompt).
//
// A component takes `useCommerceDialogs()` and renders its `dialog` element;
// `confirm` resolves true only on the confirm button (its close button
// or a press on the layer give false), `alert` resolves once the dialog is closed. One
// dialog shows at a time: a new question answers an open one as closed. The
// texts are Notes, so they follow a change of language while shown; when the
// component unmounts an open question is answered as closed.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useLanguage } from "../../i18n/language";
import { note_text, type Note } from "../notes/note";
import { CommerceModal } from "./commerce";

export interface ConfirmOptions {
  title?: string; // a message key; `common_confirm` by default
  confirm_label?: string; // a message key; `common_confirm` by default
  danger?: boolean;
}

// The button that answers no: "Anuluj", or "Wróć" where the action itself
// is a cancelling ("Anuluj przesyłkę"), so the two never read alike.
export function refusal_key(confirm_text: string, t: (key: string) => string): string {
  const cancel = t("common_cancel");
  return confirm_text.toLocaleLowerCase().startsWith(cancel.toLocaleLowerCase()) ? "common_back" : "common_cancel";
}

export interface AlertOptions {
  title?: string; // a message key; `common_attention` by default
}

interface Pending {
  kind: "confirm" | "alert";
  message: Note;
  title: string;
  confirm_label: string;
  danger: boolean;
  answer: (confirmed: boolean) => void;
}

export interface CommerceDialogs {
  confirm(message: Note, options?: ConfirmOptions): Promise<boolean>;
  alert(message: Note, options?: AlertOptions): Promise<void>;
  dialog: ReactNode;
}

export function useCommerceDialogs(): CommerceDialogs {
  const { t } = useLanguage();
  const [pending, set_pending] = useState<Pending | null>(null);
  const current = useRef<Pending | null>(null);

  const open = useCallback((next: Omit<Pending, "answer">) => {
    return new Promise<boolean>((resolve) => {
      current.current?.answer(false);
      const entry: Pending = {
        ...next,
        answer: (confirmed) => {
          if (current.current !== entry) return;
          current.current = null;
          set_pending(null);
          resolve(confirmed);
        },
      };
      current.current = entry;
      set_pending(entry);
    });
  }, []);

  useEffect(() => () => current.current?.answer(false), []);

  const confirm = useCallback(
    (message: Note, options: ConfirmOptions = {}) =>
      open({
        kind: "confirm",
        message,
        title: options.title ?? "common_confirm",
        confirm_label: options.confirm_label ?? "common_confirm",
        danger: options.danger ?? false,
      }),
    [open],
  );
  const alert = useCallback(
    async (message: Note, options: AlertOptions = {}) => {
      await open({ kind: "alert", message, title: options.title ?? "common_attention", confirm_label: "common_close", danger: false });
    },
    [open],
  );

  const dialog = pending && (
    <CommerceModal title={t(pending.title)} on_close={() => pending.answer(false)}>
      <p className="commerce-dialog-text" role={pending.kind === "alert" ? "alert" : undefined}>
        {note_text(pending.message, t)}
      </p>
      <div className="commerce-modal-actions">
        {pending.kind === "confirm" && (
          <button type="button" className="btn btn-secondary" onClick={() => pending.answer(false)}>
            {t(refusal_key(t(pending.confirm_label), t))}
          </button>
        )}
        <button
          type="button"
          className={`btn ${pending.danger ? "btn-danger" : "btn-primary"}`}
          autoFocus
          onClick={() => pending.answer(pending.kind === "confirm")}
        >
          {t(pending.confirm_label)}
        </button>
      </div>
    </CommerceModal>
  );

  return { confirm, alert, dialog };
}
