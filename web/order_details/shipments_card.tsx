// The order's shipments in two groups: those the application or a
// marketplace made outside Allegro's shipment management (shown from the
// order record), and Allegro shipments, whose live facts are asked from
// Allegro whenever the order or its list of Allegro shipment ids changes.
import { useEffect, useState } from "react";
import { open_file, open_url } from "../state/commands";
import { useLanguage } from "../i18n/language";
import { carrier_label } from "../shared/channels";
import { useCommerceDialogs, type CommerceDialogs } from "../shared/commerce/dialogs";
import { failure_note, note } from "../shared/notes";
import * as commands from "./api";
import {
  cancel_failure_note,
  format_order_time,
  label_file_name,
  other_shipment_carrier,
  split_shipments,
  text_of,
  tracking_url,
} from "./order_details_model";
import type { AllegroShipmentInfo, OrderRecord, OrderShipment } from "./order_record";

type Translate = (key: string) => string;

function ActionButton({ label, on_click }: { label: string; on_click: () => void }) {
  return (
    <button type="button" className="btn btn-secondary od-action" onClick={on_click}>
      {label}
    </button>
  );
}

type Dialogs = Pick<CommerceDialogs, "confirm" | "alert">;

function open_tracking(url: string, dialogs: Dialogs) {
  open_url(url).catch((failure) => void dialogs.alert(failure_note("od_track_fail", failure)));
}

function OtherShipmentRow({
  order,
  shipment,
  t,
  dialogs,
}: {
  order: OrderRecord;
  shipment: OrderShipment;
  t: Translate;
  dialogs: Dialogs;
}) {
  const carrier = other_shipment_carrier(shipment);
  const track = tracking_url(text_of(shipment.carrier) || text_of(order.carrier), shipment.trackingNumber);
  const label = text_of(shipment.labelPath);
  const open_label = async () => {
    try {
      await open_file(label);
    } catch (failure) {
      void dialogs.alert(failure_note("od_label_open_fail", failure));
    }
  };
  const print = async () => {
    try {
      await commands.print_label(label);
    } catch (failure) {
      void dialogs.alert(failure_note("od_print_fail", failure));
    }
  };
  return (
    <tr>
      <td>{"key" in carrier ? t(carrier.key) : carrier.text || "—"}</td>
      <td className="od-mono">{text_of(shipment.trackingNumber) || "—"}</td>
      <td>
        <span className="od-ship-state od-good">{t("od_ship_sent")}</span>
      </td>
      <td className="od-actions">
        {track && <ActionButton label={t("od_track")} on_click={() => open_tracking(track, dialogs)} />}
        {label && <ActionButton label={t("od_label")} on_click={open_label} />}
        {label && <ActionButton label={t("od_print")} on_click={print} />}
      </td>
    </tr>
  );
}

function AllegroShipmentRow({
  order,
  info,
  t,
  dialogs,
  on_cancelled,
}: {
  order: OrderRecord;
  info: AllegroShipmentInfo;
  t: Translate;
  dialogs: Dialogs;
  on_cancelled: () => void;
}) {
  const { locale } = useLanguage();
  const login = text_of(order.accountName);
  const waybill = text_of(info.waybills?.[0]);
  const carrier = text_of(info.carrier) || text_of(info.transport?.[0]) || carrier_label(order.carrier, t) || "—";
  const track = tracking_url(order.carrier, waybill);
  const fetch_label = async () => commands.path_of(await commands.get_label(login, info.id, label_file_name(order, info.id)));
  const open_label = async () => {
    try {
      await open_file(await fetch_label());
    } catch (failure) {
      void dialogs.alert(failure_note("od_label_fail", failure));
    }
  };
  const print = async () => {
    try {
      await commands.print_label(await fetch_label());
    } catch (failure) {
      void dialogs.alert(failure_note("od_print_fail", failure));
    }
  };
  const protocol = async () => {
    try {
      await open_file(commands.path_of(await commands.get_shipment_protocol(login, [info.id])));
    } catch (failure) {
      void dialogs.alert(failure_note("od_protocol_fail", failure));
    }
  };
  const cancel = async () => {
    if (
      !(await dialogs.confirm(note("od_cancel_confirm"), {
        title: "od_cancel_shipment",
        confirm_label: "od_cancel_shipment",
        danger: true,
      }))
    )
      return;
    try {
      await commands.cancel_shipment(login, info.id, order);
      on_cancelled();
    } catch (failure) {
      void dialogs.alert(cancel_failure_note(failure));
    }
  };
  return (
    <tr>
      <td>{info.createdDate ? format_order_time(info.createdDate, locale) : "—"}</td>
      <td>{carrier}</td>
      <td className="od-mono">{waybill || "—"}</td>
      <td>
        {info.canceled ? (
          <span className="od-ship-state od-bad">{t("od_ship_cancelled")}</span>
        ) : (
          <span className="od-ship-state od-good">{t("od_ship_registered")}</span>
        )}
      </td>
      <td className="od-actions">
        {!info.canceled && (
          <>
            {waybill && track && <ActionButton label={t("od_track")} on_click={() => open_tracking(track, dialogs)} />}
            <ActionButton label={t("od_label")} on_click={open_label} />
            <ActionButton label={t("od_print")} on_click={print} />
            <ActionButton label={t("od_protocol")} on_click={protocol} />
            <ActionButton label={t("od_cancel_shipment")} on_click={cancel} />
          </>
        )}
      </td>
    </tr>
  );
}

export function ShipmentsCard({ order, on_refresh }: { order: OrderRecord; on_refresh: () => void }) {
  const { t } = useLanguage();
  const dialogs = useCommerceDialogs();
  const { allegro, other } = split_shipments(order.shipments);
  const allegro_ids = allegro.map((shipment) => shipment.id);
  const ids_key = allegro_ids.join("|");
  const login = text_of(order.accountName);
  const [facts, set_facts] = useState<AllegroShipmentInfo[]>([]);
  const [loading, set_loading] = useState(false);
  const [facts_version, set_facts_version] = useState(0);

  useEffect(() => {
    if (!ids_key) {
      set_facts([]);
      return;
    }
    let live = true;
    set_loading(true);
    set_facts([]);
    commands
      .get_shipments_info(login, ids_key.split("|"))
      .then(
        (reply) => live && set_facts(commands.shipment_list_of(reply)),
        (failure) => console.error("get_shipments_info", failure),
      )
      .finally(() => live && set_loading(false));
    return () => {
      live = false;
    };
    // The facts follow the order and its Allegro shipment ids, not each new record.
  }, [order.id, ids_key, login, facts_version]);

  const [tracking, set_tracking] = useState(false);
  // Asks the carriers' tracking of the stored Allegro shipments again, then
  // this order's shipment facts.
  const refresh_tracking = async () => {
    set_tracking(true);
    try {
      await commands.sync_shipment_details();
      set_facts_version((version) => version + 1);
      on_refresh();
    } catch (failure) {
      void dialogs.alert(failure_note("od_tracking_fail", failure));
    } finally {
      set_tracking(false);
    }
  };

  const cancelled = () => {
    set_facts_version((version) => version + 1);
    on_refresh();
  };

  const columns_other = [t("od_col_carrier"), t("od_col_waybill"), t("ord_col_status"), t("od_col_actions")];
  const columns_allegro = [t("od_col_date"), ...columns_other];
  return (
    <section className="card od-card" aria-labelledby="od-shipments-title">
      <div className="od-card-head">
        <h3 className="od-card-title" id="od-shipments-title">
          {t("od_shipments")}
        </h3>
        {allegro.length > 0 && (
          <button type="button" className="btn btn-secondary od-action" disabled={tracking} onClick={refresh_tracking}>
            {tracking ? t("od_tracking_refreshing") : t("od_tracking_refresh")}
          </button>
        )}
      </div>
      {other.length > 0 && (
        <table className="od-table od-shipments-other">
          <thead>
            <tr>
              {columns_other.map((column) => (
                <th key={column}>{column}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {other.map((shipment) => (
              <OtherShipmentRow key={shipment.id} order={order} shipment={shipment} t={t} dialogs={dialogs} />
            ))}
          </tbody>
        </table>
      )}
      {other.length === 0 && allegro.length === 0 && <p className="od-muted">{t("od_no_shipments")}</p>}
      {allegro.length > 0 && (
        <table className="od-table od-shipments-allegro">
          <thead>
            <tr>
              {columns_allegro.map((column) => (
                <th key={column}>{column}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {loading ? (
              <tr>
                <td colSpan={columns_allegro.length} className="od-muted">
                  {t("od_ship_loading")}
                </td>
              </tr>
            ) : (
              facts.map((info) => (
                <AllegroShipmentRow key={info.id} order={order} info={info} t={t} dialogs={dialogs} on_cancelled={cancelled} />
              ))
            )}
          </tbody>
        </table>
      )}
      {dialogs.dialog}
    </section>
  );
}
