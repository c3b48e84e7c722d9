// The shipment creation form under an order's shipments: a tab per way of
// dispatching the order (by its marketplace), the fields of that way, and
// the two dispatch buttons ("Nadaj i drukuj", "Nadaj bez druku"), or for an
// Erli order shipped otherwise the mark-as-shipped button.
//
// The dispatch itself (dispatch.ts) runs outside the form, per order
// (dispatch_runs.ts): the rest of the interface stays usable meanwhile, the
// form shows the running step, and the outcome shows when it ends (also
// after the order was closed and opened again).
import { useEffect, useRef, useState, type ReactNode } from "react";
import { open_file } from "../../state/commands";
import { useLanguage } from "../../i18n/language";
import { useCommerceDialogs } from "../commerce/dialogs";
import { failure_note, note, note_text, type Note } from "../notes/note";
import * as api from "./api";
import {
  COURIER_SERVICES,
  ERLI_SHIPPING_TYPES,
  ERLI_VENDORS,
  EXTRA_SERVICES,
  LOCKER_SIZES,
  SOURCE_BADGES,
  TAB_LABELS,
  is_locker_service,
  locker_groups_for,
  service_text,
  type Label,
  type LockerSize,
  type TabKey,
} from "./catalogue";
import { dispatch, type DispatchCommands } from "./dispatch";
import { clear_dispatch_message, dismiss_dispatch_outcome, start_dispatch_run, useDispatchRun } from "./dispatch_runs";
import {
  COD_CURRENCY,
  apply_proposal,
  default_tab,
  group_delivery_services,
  initial_form,
  matching_point,
  order_currency,
  order_login,
  order_method_listed,
  order_source,
  pick_locker_size,
  standing_shipments,
  switch_tab,
  tabs_of,
  type DeliveryService,
  type PostingPoint,
  type ShipmentForm as FormState,
  type ShipmentOrder,
} from "./form_model";
import { is_cash_on_delivery } from "../orders/payment";
import "./shipment_form.css";

export interface ShipmentFormProps {
  order: ShipmentOrder;
  printers: readonly string[];
  shipx_connected: boolean;
  // Called after every dispatch that changed the order (the view's refresh).
  on_done: () => void;
  commands?: DispatchCommands;
}

type Translate = (key: string, params?: Record<string, unknown>) => string;

const label_text = (label: Label, t: Translate) => ("key" in label ? t(label.key) : label.text);

function Field({ label, children, wide = false }: { label: ReactNode; children: ReactNode; wide?: boolean }) {
  return (
    <label className={`sf-field${wide ? " sf-field-wide" : ""}`}>
      <span className="sf-field-label">{label}</span>
      {children}
    </label>
  );
}

export function ShipmentForm({ order, printers, shipx_connected, on_done, commands = api.dispatch_commands }: ShipmentFormProps) {
  const { t, language } = useLanguage();
  const source = order_source(order);
  const login = order_login(order);
  const [form, set_form] = useState<FormState>(() => initial_form(order));
  const [loading, set_loading] = useState(source !== "inpost_merchant");
  const [suggested, set_suggested] = useState<Record<string, unknown> | null>(null);
  const [services, set_services] = useState<DeliveryService[]>([]);
  const [points, set_points] = useState<PostingPoint[]>([]);
  const run = useDispatchRun(order.id);
  const dialogs = useCommerceDialogs();
  const done_ref = useRef(on_done);
  done_ref.current = on_done;
  const update = (change: Partial<FormState>) => set_form((current) => ({ ...current, ...change }));

  // The lists of the order's account; a load that ends after the form
  // closed (or the order changed) is dropped. Each failure is ignored.
  useEffect(() => {
    let live = true;
    const load = async () => {
      if (source === "inpost_merchant") return;
      if (source === "erli") {
        try {
          const reply = await api.get_erli_posting_points(login);
          if (live) set_points(Array.isArray(reply) ? reply : []);
        } catch (failure) {
          console.error("get_erli_posting_points", failure);
        }
        return;
      }
      try {
        const proposal = await api.get_delivery_proposal(login, order.externalOrderId);
        const input = proposal?.suggestedInput ?? null;
        if (live) {
          set_suggested(input);
          set_form((current) => apply_proposal(current, input));
        }
      } catch (failure) {
        console.error("get_delivery_proposal", failure);
      }
      try {
        const reply = api.services_of(await api.get_delivery_services(login));
        if (live) set_services(reply);
      } catch (failure) {
        console.error("get_delivery_services", failure);
      }
      if (live) update({ delivery_method_id: order.deliveryMethodId ?? "" });
    };
    set_loading(source !== "inpost_merchant");
    void load().finally(() => live && set_loading(false));
    return () => {
      live = false;
    };
    // The lists follow the account and the order number, not each new record.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [login, order.externalOrderId, source]);

  // The posting point follows the shipping type's matching point.
  const matched_point = matching_point(points, form.erli_type);
  useEffect(() => {
    update({ posting_point: matched_point });
  }, [matched_point]);

  const busy = run.running;
  const resume = run.outcome?.resume ?? null;
  const default_key = default_tab(order);
  const inpost_tab = form.tab === "inpost_paczkomat" || form.tab === "inpost_kurier";
  const allegro_tab = form.tab === "allegro" || form.tab === "inne";
  const cod_detected = is_cash_on_delivery(order);
  const currency = order_currency(order);

  const go = async (print: boolean, again = false) => {
    const standing = standing_shipments(order);
    if (!again && form.tab !== "manual" && standing > 0) {
      const sure = await dialogs.confirm(note("ship_another_confirm", { count: standing }), {
        title: "ship_another_title",
        confirm_label: "ship_another_confirm_button",
      });
      if (!sure) return;
    }
    const outcome = await start_dispatch_run(order.id, (progress) =>
      dispatch({ order, form, print, suggested, resume: again ? resume : null }, commands, progress),
    );
    // A created shipment changed the order even when a later step failed.
    if (outcome && (outcome.ok || outcome.resume)) done_ref.current();
  };

  const open_label = (path: string) => {
    open_file(path).catch((failure) => void dialogs.alert(failure_note("od_label_open_fail", failure)));
  };

  const tab_button = (tab: TabKey) => (
    <button
      key={tab}
      type="button"
      role="tab"
      aria-selected={form.tab === tab}
      className={`sf-tab${form.tab === tab ? " sf-tab-active" : ""}`}
      onClick={() => {
        clear_dispatch_message(order.id);
        set_form((current) => switch_tab(current, order, tab));
      }}
    >
      {label_text(TAB_LABELS[tab], t)}
      {tab === default_key ? " ★" : ""}
    </button>
  );

  const number_field = (key: "length" | "width" | "height" | "weight", label: string) => (
    <Field label={t(label)}>
      <input className="sf-input" inputMode="decimal" value={form[key]} onChange={(event) => update({ [key]: event.target.value })} />
    </Field>
  );

  const printer_field = (
    <Field label={t("ship_printer")} wide>
      <select className="sf-input" value={form.printer} onChange={(event) => update({ printer: event.target.value })}>
        <option value="">{t("print_use_profile")}</option>
        {printers.map((name) => (
          <option key={name} value={name}>
            {name}
          </option>
        ))}
      </select>
    </Field>
  );

  const package_fields = (
    <fieldset className="sf-group">
      <legend className="sf-legend">{t("ship_package_dims")}</legend>
      <div className="sf-grid sf-grid-4">
        {number_field("length", "ship_length")}
        {number_field("width", "ship_width")}
        {number_field("height", "ship_height")}
        {number_field("weight", "ship_weight")}
      </div>
    </fieldset>
  );

  const grouped = group_delivery_services(services);
  const service_count = grouped.reduce((sum, group) => sum + group.services.length, 0);
  const order_method = order.deliveryMethodId ?? "";

  const method_side = (() => {
    if (form.tab === "erli") {
      const point_label = `${t("ship_posting_point")}${points.length === 0 && !loading ? t("ship_posting_point_note") : ""}`;
      return (
        <>
          <Field label={t("ship_method")} wide>
            <select className="sf-input" value={form.erli_type} onChange={(event) => update({ erli_type: event.target.value })}>
              {[...new Set(ERLI_SHIPPING_TYPES.map((type) => type.group))].map((group) => (
                <optgroup key={group} label={group}>
                  {ERLI_SHIPPING_TYPES.filter((type) => type.group === group).map((type) => (
                    <option key={type.value} value={type.value}>
                      {type.label}
                    </option>
                  ))}
                </optgroup>
              ))}
            </select>
          </Field>
          <Field label={point_label} wide>
            <select className="sf-input" value={form.posting_point} onChange={(event) => update({ posting_point: event.target.value })}>
              <option value="">{t("ship_posting_point_default")}</option>
              {points.map((point) => (
                <option key={String(point.id)} value={String(point.id)}>
                  {`#${point.id}${point.groupId ? ` · ${point.groupId}` : ""}${point.isDefault ? ` ${t("ship_point_default_suffix")}` : ""}`}
                </option>
              ))}
            </select>
          </Field>
        </>
      );
    }
    if (allegro_tab) {
      return (
        <Field label={`${t("ship_service_delivery")} ${loading ? t("ship_loading_paren") : `(${service_count})`}`} wide>
          <select
            className="sf-input"
            value={form.delivery_method_id}
            onChange={(event) => update({ delivery_method_id: event.target.value })}
          >
            {order_method && !order_method_listed(order, services) && (
              <option value={order_method}>
                {(order.deliveryMethodName || t("ship_method_from_order")) + t("ship_from_order_suffix")}
              </option>
            )}
            {!order_method && <option value="">—</option>}
            {grouped.map((group) => (
              <optgroup key={group.carrier} label={group.carrier}>
                {group.services.map((service) => (
                  <option key={service.id} value={service.id}>
                    {service.label}
                  </option>
                ))}
              </optgroup>
            ))}
          </select>
        </Field>
      );
    }
    // InPost tabs
    const locker_tab = form.tab === "inpost_paczkomat";
    return (
      <>
        <Field label={t("ship_service")} wide>
          <select className="sf-input" value={form.service} onChange={(event) => update({ service: event.target.value })}>
            {locker_tab
              ? locker_groups_for(source).map((group) => (
                  <optgroup key={group.group} label={language === "en" ? group.en : group.group}>
                    {group.services.map((service) => (
                      <option key={service.code} value={service.code}>
                        {service_text(service, language)}
                      </option>
                    ))}
                  </optgroup>
                ))
              : COURIER_SERVICES.map((service) => (
                  <option key={service.code} value={service.code}>
                    {service_text(service, language)}
                  </option>
                ))}
          </select>
        </Field>
        {locker_tab && is_locker_service(form.service) && (
          <Field label={t("ship_locker_size")} wide>
            <select
              className="sf-input"
              value={form.locker_size}
              onChange={(event) => set_form((current) => pick_locker_size(current, event.target.value as LockerSize))}
            >
              {LOCKER_SIZES.map((size) => (
                <option key={size.value} value={size.value}>
                  {t(size.key)}
                </option>
              ))}
            </select>
          </Field>
        )}
        {!locker_tab && <p className="sf-note">{t("ship_courier_note")}</p>}
        <div className="sf-grid sf-grid-2">
          <Field
            label={
              <>
                {currency === COD_CURRENCY ? t("ship_cod") : t("ship_cod_in", { currency })}
                {cod_detected && (
                  <>
                    {" • "}
                    <span className="sf-good">{t("ship_cod_flag")}</span>
                  </>
                )}
              </>
            }
          >
            <input className="sf-input" inputMode="decimal" value={form.cod} onChange={(event) => update({ cod: event.target.value })} />
          </Field>
          <Field label={t("ship_insurance")}>
            <input
              className="sf-input"
              inputMode="decimal"
              value={form.insurance}
              onChange={(event) => update({ insurance: event.target.value })}
            />
          </Field>
        </div>
        <Field label={t("ship_content")} wide>
          <input className="sf-input" value={form.content} onChange={(event) => update({ content: event.target.value })} />
        </Field>
        {source !== "inpost_merchant" && (
          <fieldset className="sf-group">
            <legend className="sf-legend">{t("ship_extra_services")}</legend>
            <div className="sf-switches">
              {EXTRA_SERVICES.filter((entry) => !entry.courier_only || !locker_tab).map((entry) => (
                <label key={entry.value} className="sf-switch">
                  <input
                    type="checkbox"
                    checked={form.extras[entry.value]}
                    onChange={(event) => update({ extras: { ...form.extras, [entry.value]: event.target.checked } })}
                  />
                  <span>{t(entry.key)}</span>
                </label>
              ))}
            </div>
          </fieldset>
        )}
      </>
    );
  })();

  const message_line = (message: Note, tone: "ok" | "warning" | "error" | "running") => (
    <p className={`sf-message sf-message-${tone}`} role={tone === "error" ? "alert" : "status"}>
      {tone === "running" && <span className="sf-spinner" aria-hidden="true" />}
      {note_text(message, t)}
    </p>
  );

  const outcome = run.outcome;
  const retry_label = resume
    ? resume.step === "label"
      ? "ship_retry_label"
      : resume.step === "print"
        ? "od_print"
        : "ship_retry_mark"
    : "";

  return (
    <section className="card od-card sf" aria-labelledby={`sf-title-${order.id}`}>
      <div className="sf-head">
        <h3 className="od-card-title" id={`sf-title-${order.id}`}>
          {t("ship_header")}
        </h3>
        <span className="sf-badge">{SOURCE_BADGES[source]}</span>
      </div>
      <p className="sf-sub">{t("ship_choose_way")}</p>
      <div className="sf-tabs" role="tablist">
        {tabs_of(order).map(tab_button)}
      </div>
      {form.tab === "manual" ? (
        <div className="sf-manual">
          <p className="sf-note">{t("ship_manual_hint")}</p>
          <div className="sf-grid sf-grid-2">
            <Field label={t("od_col_carrier")}>
              <select className="sf-input" value={form.vendor} onChange={(event) => update({ vendor: event.target.value })}>
                {ERLI_VENDORS.map((vendor) => (
                  <option key={vendor.value} value={vendor.value}>
                    {label_text(vendor.label, t)}
                  </option>
                ))}
              </select>
            </Field>
            <Field label={t("od_col_waybill")}>
              <input
                className="sf-input"
                value={form.tracking_number}
                onChange={(event) => update({ tracking_number: event.target.value })}
              />
            </Field>
          </div>
        </div>
      ) : (
        <div className="sf-columns">
          <div className="sf-column">{method_side}</div>
          <div className="sf-column">
            {package_fields}
            {printer_field}
          </div>
        </div>
      )}
      <div className="sf-actions">
        {resume ? (
          <>
            <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void go(resume.print, true)}>
              {busy ? t("ship_processing") : t(retry_label)}
            </button>
            <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => dismiss_dispatch_outcome(order.id)}>
              {t("common_close")}
            </button>
          </>
        ) : form.tab === "manual" ? (
          <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void go(false)}>
            {busy ? t("ship_processing") : t("ship_mark_erli")}
          </button>
        ) : (
          <>
            <button type="button" className="btn btn-primary" disabled={busy || loading} onClick={() => void go(true)}>
              {busy ? t("ship_processing") : t("ship_send_print")}
            </button>
            <button type="button" className="btn btn-secondary" disabled={busy || loading} onClick={() => void go(false)}>
              {t("ship_send_noprint")}
            </button>
          </>
        )}
        {outcome?.label_path && !busy && (
          <button type="button" className="btn btn-secondary" onClick={() => open_label(outcome.label_path ?? "")}>
            {t("ship_open_label")}
          </button>
        )}
      </div>
      {inpost_tab && source !== "inpost_merchant" && !shipx_connected && <p className="sf-warning">{t("ship_shipx_warning")}</p>}
      {busy && message_line(run.progress ?? { key: "ship_processing" }, "running")}
      {busy && <p className="sf-note">{t("ship_running_elsewhere")}</p>}
      {!busy && outcome && message_line(outcome.message, outcome.warning ? "warning" : outcome.ok ? "ok" : "error")}
      {dialogs.dialog}
    </section>
  );
}
