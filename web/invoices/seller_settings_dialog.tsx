// The seller profiles and their KSeF connection: the list of profiles, the
// form of one, and for a stored profile its connection in the chosen
// environment with the certificate import, verification and disconnection.
// All storage and KSeF work is the application's; the password leaves the
// dialog only as the argument of the certificate import.
import { useCallback, useEffect, useRef, useState } from "react";
import { useLanguage } from "../i18n/language";
import { CommerceModal, FormField, StatusBadge } from "../shared/commerce/commerce";
import * as commands from "./api";
import {
  blank_profile_form,
  connection_of,
  profile_form_of,
  profile_form_valid,
  profile_to_show,
  type ProfileForm,
} from "./seller_settings_model";
import { KSEF_CONNECTION_KEYS, code_words } from "../shared/invoices/status_words";
import { note_text, type Note } from "../shared/notes";

export const KSEF_ENVIRONMENTS = ["TEST", "DEMO", "PRODUCTION"] as const;

// "Zweryfikowany" for the badge of its own.
function capitalised(text: string): string {
  return text.charAt(0).toLocaleUpperCase() + text.slice(1);
}

type ErrorPlace = "top" | "profile" | "ksef";

export function SellerSettingsDialog({ on_close, on_changed }: { on_close: () => void; on_changed: () => void }) {
  const { t } = useLanguage();
  const [profiles, set_profiles] = useState<commands.SellerProfile[]>([]);
  const [connections, set_connections] = useState<commands.KsefConnection[]>([]);
  const [form, set_form] = useState<ProfileForm>(blank_profile_form());
  const [environment, set_environment] = useState("TEST");
  const [password, set_password] = useState("");
  const [busy, set_busy] = useState(false);
  // A failure shows where the seller is looking: a failed load on top, a
  // failed action next to the buttons of its section (the KSeF section is
  // below the long profile form, whose top may be scrolled away).
  const [error, set_error] = useState<{ note: Note; place: ErrorPlace } | null>(null);
  // The failure is brought into view where it stands: the dialog may have
  // redrawn (and grown) around it when its lists reloaded.
  const error_box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (error) error_box.current?.scrollIntoView?.({ block: "nearest" });
  }, [error]);

  const load = useCallback(async (select: string | null, current: string | null) => {
    try {
      const [list, linked] = await Promise.all([commands.list_invoice_seller_profiles(), commands.list_ksef_connections().catch(() => [])]);
      const loaded = list ?? [];
      set_profiles(loaded);
      set_connections(linked ?? []);
      const shown = profile_to_show(loaded, select, current);
      // The first load keeps what the seller typed while it ran when there is
      // no stored profile to show.
      const first = select === null && current === null;
      set_form((typed) => (shown ? profile_form_of(shown) : first ? typed : blank_profile_form()));
      set_environment(shown?.ksefEnvironment || "TEST");
      set_password("");
    } catch (failure) {
      set_error({ note: { failure }, place: "top" });
      set_form(blank_profile_form());
    }
  }, []);

  useEffect(() => {
    void load(null, null);
  }, [load]);

  const stored = form.id ? (profiles.find((profile) => profile.id === form.id) ?? null) : null;
  const connection = connection_of(connections, form.id, environment);

  // One action at a time: on success the opener reloads; the failure's text beside the action's buttons.
  const act = async (action: () => Promise<string | null | void>, place: ErrorPlace = "profile") => {
    set_busy(true);
    set_error(null);
    try {
      const select = await action();
      on_changed();
      await load(select ?? form.id ?? null, form.id ?? null);
    } catch (failure) {
      set_error({ note: { failure }, place });
    } finally {
      set_busy(false);
    }
  };

  // Steps after the connection exists: whatever they end in, the dialog
  // shows the connection as the application now has it.
  const certificate_steps = async (connection_id: string) => {
    const typed = password;
    set_password("");
    try {
      await commands.import_ksef_certificate(connection_id, typed);
      await commands.verify_ksef_certificate_connection(connection_id, form.id!);
    } finally {
      await load(form.id ?? null, form.id ?? null);
    }
  };

  const error_line = (place: ErrorPlace) =>
    error?.place === place && (
      <div ref={error_box} className="inv-error" role="alert" data-error-place={place}>
        {note_text(error.note, t)}
      </div>
    );

  const field = (key: keyof ProfileForm, transform: (x: string) => string = (x) => x) => ({
    value: String(form[key] ?? ""),
    onChange: (event: { target: { value: string } }) => set_form({ ...form, [key]: transform(event.target.value) }),
  });
  const upper = (x: string) => x.toUpperCase();
  const choose = (profile: commands.SellerProfile | null) => {
    set_form(profile ? profile_form_of(profile) : blank_profile_form());
    set_environment(profile?.ksefEnvironment || "TEST");
    set_password("");
  };

  return (
    <CommerceModal title={t("invoice_settings")} on_close={on_close} wide>
      <div className="inv-profiles">
        <div className="inv-profile-list">
          <button type="button" className="btn btn-secondary" onClick={() => choose(null)}>
            {t("invoice_profile_add")}
          </button>
          {profiles.map((profile) => (
            <button
              type="button"
              key={profile.id}
              className={`inv-profile-card${profile.id === form.id ? " is-selected" : ""}`}
              onClick={() => choose(profile)}
            >
              <strong>{profile.displayName}</strong> {profile.active ? "★" : ""}
              <div className="inv-muted">{[profile.nip, profile.numberingPrefix].filter(Boolean).join(" · ")}</div>
            </button>
          ))}
        </div>
        <div>
          {error_line("top")}
          <h4>{t("invoice_profile_edit")}</h4>
          <div className="commerce-form-grid">
            <FormField label={t("invoice_profile_name")}>
              <input {...field("displayName")} />
            </FormField>
            <FormField label={t("invoice_field_name")}>
              <input {...field("legalName")} />
            </FormField>
            <FormField label={t("invoice_field_tax_id")}>
              <input inputMode="numeric" {...field("nip")} />
            </FormField>
            <FormField label={t("invoice_profile_prefix")}>
              <input maxLength={12} {...field("numberingPrefix", upper)} />
            </FormField>
            <FormField label={t("invoice_field_street")} span={2}>
              <input {...field("street")} />
            </FormField>
            <FormField label={t("invoice_field_post_code")}>
              <input {...field("postCode")} />
            </FormField>
            <FormField label={t("invoice_field_city")}>
              <input {...field("city")} />
            </FormField>
            <FormField label={t("invoice_field_country")}>
              <input maxLength={2} {...field("country", upper)} />
            </FormField>
            <FormField label={t("invoice_field_issue_place")}>
              <input {...field("issuePlace")} />
            </FormField>
            <FormField label={t("invoice_field_email")}>
              <input type="email" {...field("email")} />
            </FormField>
            <FormField label={t("invoice_field_phone")}>
              <input {...field("phone")} />
            </FormField>
            <FormField label={t("invoice_field_bank_account")}>
              <input {...field("bankAccount")} />
            </FormField>
            <FormField label={t("invoice_field_bank_swift")}>
              <input {...field("bankSwift", upper)} />
            </FormField>
            <FormField label={t("invoice_profile_registry")} span={2}>
              <div className="invoice-editor-item-row">
                <input placeholder="KRS" aria-label="KRS" {...field("krs")} />
                <input placeholder="REGON" aria-label="REGON" {...field("regon")} />
                <input placeholder="BDO" aria-label="BDO" {...field("bdo")} />
              </div>
            </FormField>
            <label className="invoice-editor-check">
              <input type="checkbox" checked={form.active} onChange={(event) => set_form({ ...form, active: event.target.checked })} />
              {t("invoice_profile_active")}
            </label>
          </div>
          {error_line("profile")}
          <div className="commerce-modal-actions">
            <button
              type="button"
              className="btn btn-danger"
              disabled={busy || !form.id}
              onClick={() =>
                void act(async () => {
                  await commands.delete_invoice_seller_profile(form.id!);
                  return null;
                })
              }
            >
              {t("common_delete")}
            </button>
            <button
              type="button"
              className="btn btn-primary"
              disabled={busy || !profile_form_valid(form)}
              onClick={() => void act(() => commands.save_invoice_seller_profile({ ...form, ksefEnvironment: environment }))}
            >
              {t("common_save")}
            </button>
          </div>
          {stored && form.id && (
            <section className="inv-ksef" aria-label={t("invoice_ksef_connection")}>
              <div className="inv-ksef-head">
                <strong>{t("invoice_ksef_connection")}</strong>
                {connection && (
                  <StatusBadge tone={connection.status === "VERIFIED" ? "good" : connection.status === "ERROR" ? "danger" : "warn"}>
                    {capitalised(code_words(KSEF_CONNECTION_KEYS, connection.status, t))}
                  </StatusBadge>
                )}
              </div>
              <div className="commerce-form-grid">
                <FormField label={t("invoice_ksef_environment")}>
                  <select
                    value={environment}
                    onChange={(event) => {
                      set_environment(event.target.value);
                      set_password("");
                    }}
                  >
                    {KSEF_ENVIRONMENTS.map((code) => (
                      <option key={code} value={code}>
                        {code}
                      </option>
                    ))}
                  </select>
                </FormField>
                <FormField label={t("invoice_ksef_auth_method")}>
                  <input value={t("invoice_ksef_certificate")} readOnly />
                </FormField>
                <FormField label={t("invoice_ksef_certificate_password")}>
                  <input
                    type="password"
                    autoComplete="new-password"
                    value={password}
                    onChange={(event) => set_password(event.target.value)}
                  />
                </FormField>
              </div>
              {connection && (
                <div className="inv-muted">
                  <div>
                    {connection.localCertificateStored ? t("invoice_ksef_certificate_ready") : t("invoice_ksef_certificate_missing")}
                  </div>
                  {connection.certificateSerialNumber && (
                    <div>
                      {t("invoice_ksef_certificate_serial")}: {connection.certificateSerialNumber}
                    </div>
                  )}
                  {connection.certificateValidTo && (
                    <div>
                      {t("invoice_ksef_certificate_valid_to")}: {new Date(connection.certificateValidTo).toLocaleDateString()}
                    </div>
                  )}
                </div>
              )}
              <div className="inv-muted">{t("invoice_ksef_certificate_notice")}</div>
              <div className="inv-ksef-actions">
                {!connection ? (
                  <button
                    type="button"
                    className="btn btn-primary"
                    disabled={busy || password === ""}
                    onClick={() =>
                      void act(async () => {
                        const made = await commands.save_ksef_connection({
                          localProfileId: form.id!,
                          displayName: form.displayName,
                          nip: form.nip.replace(/\D/g, ""),
                          environment,
                        });
                        await certificate_steps(made.id);
                        return form.id ?? null;
                      }, "ksef")
                    }
                  >
                    {t("invoice_ksef_connect_verify")}
                  </button>
                ) : (
                  <>
                    <button
                      type="button"
                      className="btn btn-primary"
                      disabled={busy || password === ""}
                      onClick={() =>
                        void act(async () => {
                          await certificate_steps(connection.id);
                          return form.id ?? null;
                        }, "ksef")
                      }
                    >
                      {connection.localCertificateStored ? t("invoice_ksef_certificate_replace") : t("invoice_ksef_certificate_choose")}
                    </button>
                    {connection.localCertificateStored && (
                      <button
                        type="button"
                        className="btn btn-secondary"
                        disabled={busy}
                        onClick={() =>
                          void act(async () => {
                            await commands.verify_ksef_certificate_connection(connection.id, form.id!);
                            return form.id ?? null;
                          }, "ksef")
                        }
                      >
                        {connection.status === "EXPIRED" ? t("invoice_ksef_reauthorize") : t("invoice_ksef_verify")}
                      </button>
                    )}
                    <button
                      type="button"
                      className="btn btn-secondary"
                      disabled={busy}
                      onClick={() =>
                        void act(async () => {
                          await commands.delete_ksef_connection(connection.id, form.id!);
                          return form.id ?? null;
                        }, "ksef")
                      }
                    >
                      {t("invoice_ksef_disconnect")}
                    </button>
                  </>
                )}
              </div>
              {error_line("ksef")}
            </section>
          )}
        </div>
      </div>
    </CommerceModal>
  );
}
