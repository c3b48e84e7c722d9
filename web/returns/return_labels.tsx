// The return label flow of a case: the label dialog (receiver address
// remembered on this computer, parcel weight), opening and revealing the
// stored PDF, copying the tracking number and the e-mail to the buyer.
//
// A label costs the seller money, so one creation runs at a time: a second
// press (the dialog's submit, a list row) while one is on the way does
// nothing, and the view's busy flag keeps the buttons shut until the
// reloaded list shows the label. A retry after a failure of unknown outcome
// is safe: the application follows the shipment it already ordered for the
// case instead of ordering another.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useLanguage } from "../i18n/language";
import { CommerceModal, FormField } from "../shared/commerce/commerce";
import { note, note_text, type Note } from "../shared/notes";
import * as commands from "./api";
import type { ReturnCase, ReturnLabelAddress } from "./api";
import {
  label_address_complete,
  label_mail_address,
  label_mail_texts,
  label_mailto,
  label_sender_complete,
  label_sender_needed,
  label_sender_sent,
  label_sender_start,
  label_weight_kg,
  read_label_address,
  write_label_address,
} from "./label_model";
import type { ReturnViewOps } from "./view_ops";
import "./return_labels.css";

export interface ReturnLabels {
  // Opens the label dialog for the case.
  open_create: (item: ReturnCase) => void;
  // Prepares the e-mail to the buyer; `order_email` is the linked order's
  // buyer address when the case's details are open with its order found.
  send: (item: ReturnCase, order_email?: string | null) => Promise<void>;
  open_file: (item: ReturnCase) => Promise<void>;
  reveal_file: (item: ReturnCase) => Promise<void>;
  copy_tracking: (item: ReturnCase) => Promise<void>;
  // The label dialog while open, else null; the view renders it.
  dialog: ReactNode;
}

// The clipboard of the page; missing where the page may not write it.
function write_clipboard(text: string): Promise<void> {
  if (typeof navigator === "undefined" || !navigator.clipboard) return Promise.reject(new Error("no clipboard"));
  return navigator.clipboard.writeText(text);
}

export function useReturnLabels(ops: ReturnViewOps): ReturnLabels {
  const { t } = useLanguage();
  // Both live while the view is shown: the address read once when it opens,
  // the weight "1" at first and then as last typed.
  const [address, set_address] = useState<ReturnLabelAddress>(() => read_label_address());
  const [weight, set_weight] = useState("1");
  const [target, set_target] = useState<ReturnCase | null>(null);
  // The buyer's address for the case whose dialog is open.
  const [sender, set_sender] = useState<ReturnLabelAddress>({});
  // The failure of the last attempt, shown in the dialog too: the view's
  // error bar lies under the darkened layer while the dialog is open.
  const [dialog_error, set_dialog_error] = useState<Note | null>(null);
  const creating = useRef(false);

  const create = async (item: ReturnCase, receiver: ReturnLabelAddress, weight_field: string, buyer: ReturnLabelAddress) => {
    if (creating.current || ops.busy || !label_address_complete(receiver) || !label_sender_complete(item, buyer)) return;
    creating.current = true;
    ops.set_busy(true);
    ops.set_error(null);
    set_dialog_error(null);
    // Remembered before the call, so that a refused label keeps what was typed.
    write_label_address(receiver);
    try {
      let reply: { trackingNumber: string } | null;
      try {
        reply = await commands.create_return_label(item.id, receiver, label_weight_kg(weight_field), label_sender_sent(buyer));
      } catch (failure) {
        ops.set_error({ failure });
        set_dialog_error({ failure });
        return;
      }
      ops.set_success(note("return_label_created", { tracking: reply?.trackingNumber ?? "" }));
      set_target(null);
      try {
        await ops.reload();
      } catch (failure) {
        ops.set_error({ failure });
      }
    } finally {
      ops.set_busy(false);
      creating.current = false;
    }
  };

  // Each call's failure goes to the view's error bar.
  const attempt = async (action: () => Promise<void>) => {
    ops.set_error(null);
    try {
      await action();
    } catch (failure) {
      ops.set_error({ failure });
    }
  };

  const send = async (item: ReturnCase, order_email?: string | null) => {
    const to = label_mail_address(item, order_email);
    if (to === null) {
      ops.set_error(note("return_label_no_email"));
      return;
    }
    const { subject, body } = label_mail_texts(t, item);
    await attempt(async () => {
      await commands.open_mail(label_mailto(to, subject, body));
      ops.set_success(note("return_label_mail_opened"));
      // Shown in the file explorer so that it can be attached.
      if (item.returnLabelPath) await commands.reveal_file(item.returnLabelPath);
    });
  };

  const open_file = async (item: ReturnCase) => {
    if (item.returnLabelPath) await attempt(() => commands.open_file(item.returnLabelPath!).then(() => {}));
  };
  const reveal_file = async (item: ReturnCase) => {
    if (item.returnLabelPath) await attempt(() => commands.reveal_file(item.returnLabelPath!).then(() => {}));
  };

  const copy_tracking = async (item: ReturnCase) => {
    try {
      await write_clipboard(item.returnLabelTracking ?? "");
    } catch {
      // A refused write says nothing: the number stays on the screen to copy by hand.
      return;
    }
    ops.set_success(note("return_label_tracking_copied"));
  };

  const open_create = (item: ReturnCase) => {
    set_dialog_error(null);
    set_sender(label_sender_start(item));
    set_target(item);
  };

  const dialog =
    target === null ? null : (
      <ReturnLabelDialog
        item={target}
        sender={sender}
        on_sender={set_sender}
        address={address}
        on_address={set_address}
        weight={weight}
        on_weight={set_weight}
        busy={ops.busy}
        error={dialog_error}
        on_submit={() => void create(target, address, weight, sender)}
        on_close={() => set_target(null)}
      />
    );

  return { open_create, send, open_file, reveal_file, copy_tracking, dialog };
}

interface DialogProps {
  item: ReturnCase;
  sender: ReturnLabelAddress;
  on_sender: (sender: ReturnLabelAddress) => void;
  address: ReturnLabelAddress;
  on_address: (address: ReturnLabelAddress) => void;
  weight: string;
  on_weight: (weight: string) => void;
  busy: boolean;
  error: Note | null;
  on_submit: () => void;
  on_close: () => void;
}

function ReturnLabelDialog({
  item,
  sender,
  on_sender,
  address,
  on_address,
  weight,
  on_weight,
  busy,
  error,
  on_submit,
  on_close,
}: DialogProps) {
  const { t } = useLanguage();
  const enabled = !busy && label_address_complete(address) && label_sender_complete(item, sender);
  const field = (key: keyof ReturnLabelAddress) => ({
    value: address[key] ?? "",
    onChange: (event: { target: { value: string } }) => on_address({ ...address, [key]: event.target.value }),
  });
  const buyer = (key: keyof ReturnLabelAddress) => ({
    value: sender[key] ?? "",
    onChange: (event: { target: { value: string } }) => on_sender({ ...sender, [key]: event.target.value }),
  });
  const needed = label_sender_needed(item);
  const error_box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (error !== null) error_box.current?.scrollIntoView?.({ block: "nearest" });
  }, [error]);
  return (
    <CommerceModal title={t("return_label_section")} on_close={on_close}>
      <form
        className="rl-form"
        data-dialog="return-label"
        // The weight's minimum and step guide the arrows only: 0 or an
        // emptied field sends 1 kg instead of stopping the label.
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          if (enabled) on_submit();
        }}
      >
        <p className="rl-hint">
          {t("return_label_hint")} {t("return_label_attach_hint")}
        </p>
        <h4 className="rl-heading">{t("return_label_sender")}</h4>
        <p className={needed ? "rl-hint" : "rl-note"}>{t(needed ? "return_label_sender_needed" : "return_label_sender_from_order")}</p>
        <div className="commerce-form-grid" data-box="sender">
          <FormField label={t("return_label_sender_name")}>
            <input {...buyer("name")} />
          </FormField>
          <FormField label={t("return_label_sender_phone")}>
            <input {...buyer("phone")} type="tel" />
          </FormField>
          <FormField label={t("return_label_sender_street")} span={2}>
            <input {...buyer("street")} placeholder={t("return_label_street_example")} />
          </FormField>
          <FormField label={t("return_label_sender_city")}>
            <input {...buyer("city")} />
          </FormField>
          <FormField label={t("return_label_sender_post_code")}>
            <input {...buyer("postCode")} />
          </FormField>
          <FormField label={t("return_label_sender_email")}>
            <input {...buyer("email")} type="email" />
          </FormField>
        </div>
        <h4 className="rl-heading">{t("return_label_receiver")}</h4>
        <div className="commerce-form-grid">
          <FormField label={t("return_label_company")}>
            <input {...field("companyName")} autoComplete="organization" />
          </FormField>
          <FormField label={t("return_label_person")}>
            <input {...field("name")} autoComplete="name" />
          </FormField>
          <FormField label={t("return_label_street")} span={2}>
            <input {...field("street")} autoComplete="street-address" />
          </FormField>
          <FormField label={t("return_label_city")}>
            <input {...field("city")} autoComplete="address-level2" />
          </FormField>
          <FormField label={t("return_label_post_code")}>
            <input {...field("postCode")} autoComplete="postal-code" />
          </FormField>
          <FormField label={t("return_label_phone")}>
            <input {...field("phone")} type="tel" autoComplete="tel" />
          </FormField>
          <FormField label={t("return_label_email")}>
            <input {...field("email")} type="email" autoComplete="email" />
          </FormField>
          <FormField label={t("return_label_point")}>
            <input {...field("targetPoint")} className="rl-code" placeholder="np. KRA01A" />
          </FormField>
        </div>
        <h4 className="rl-heading">{t("return_label_parcel")}</h4>
        <div className="commerce-form-grid">
          <FormField label={t("return_label_weight")}>
            <input type="number" min={0.1} step={0.1} value={weight} onChange={(event) => on_weight(event.target.value)} />
          </FormField>
        </div>
        <p className="rl-note">
          {t("return_label_point_hint")} {t("return_label_remember")}
        </p>
        {/* Beside the button pressed, in the footer that stays in view while the
            form above scrolls. */}
        <div className="rl-footer">
          {error !== null && (
            <div ref={error_box} className="rl-error" role="alert">
              {note_text(error, t)}
            </div>
          )}
          <div className="commerce-modal-actions">
            <button type="button" className="btn btn-secondary" onClick={on_close}>
              {t("common_cancel")}
            </button>
            <button type="submit" className="btn btn-primary" disabled={!enabled}>
              {busy ? t("common_please_wait") : t("return_label_create")}
            </button>
          </div>
        </div>
      </form>
    </CommerceModal>
  );
}
