// The details of one order, shown over the orders view: header with the
// mark-as-shipped action, the status path, the lines, the shipments, and
// beside them the customer (with the editable delivery address), shipping,
// payment, the invoice made from the order, the pickup point, a short
// history and the buyer's message.
//
// The record comes from `get_order_details`; until it answers, the list
// row handed in as `order` is shown. An answer of nothing means the order
// is gone: the view closes. The record reloads after every action that
// changes it and whenever the frame's data version rises.
import { useCallback, useEffect, useRef, useState, type ComponentType, type ReactNode } from "react";
import { useLanguage } from "../i18n/language";
import { CommercePage } from "../shared/commerce/commerce";
import { useCommerceDialogs } from "../shared/commerce/dialogs";
import { failure_note, note } from "../shared/notes";
import { StatusPath } from "../shared/channels";
import { supports_mark_sent } from "../shared/shipping/form_model";
import { ShipmentForm } from "../shared/shipping/shipment_form";
import { useFrameIfAny } from "../state/shared_state";
import { CustomerCard } from "./customer_card";
import { HistoryCard, MessageCard, PaymentCard, PickupCard, ShippingCard } from "./facts_cards";
import { InvoiceCard, type InvoiceEditorProps, type InvoicePdfActions } from "./invoice_card";
import { ItemsCard } from "./items_card";
import * as commands from "./api";
import { format_order_time, short_order_number, status_path_steps, text_of } from "./order_details_model";
import type { OrderRecord } from "./order_record";
import { OrderHeaderTags } from "./order_tags";
import { ShipmentsCard } from "./shipments_card";
import "./order_details.css";

export interface OrderDetailsProps {
  order_id: string;
  on_close: () => void;
  // The list row of the order, shown at once until the details arrive.
  order?: OrderRecord | null;
  // After an action here changed the order: the frame's refresh of the
  // orders (the list page and the ready-to-ship list; the data version it
  // raises reloads these details too).
  on_refresh?: () => void;
  // The shipment creation form for an order that is not cancelled; its
  // success calls `on_done`. By default the shared form, with the frame's
  // printers and ShipX connection.
  shipment_form?: (order: OrderRecord, on_done: () => void) => ReactNode;
  // The invoice editor and the PDF document of invoices, where available.
  invoice_editor?: ComponentType<InvoiceEditorProps>;
  invoice_pdf?: InvoicePdfActions;
}

function numeric_id(order_id: string): number | null {
  const id = Number(order_id);
  return Number.isSafeInteger(id) && id > 0 ? id : null;
}

// A new order id starts afresh: no record, form or editor of the last one stays.
export function OrderDetails(props: OrderDetailsProps) {
  return <OrderDetailsBody key={props.order_id} {...props} />;
}

function OrderDetailsBody(props: OrderDetailsProps) {
  const { order_id, on_close, on_refresh } = props;
  const { t, language, locale } = useLanguage();
  const frame = useFrameIfAny();
  const dialogs = useCommerceDialogs();
  const data_version = frame?.data_version ?? 0;
  const id = numeric_id(order_id);
  const [order, set_order] = useState<OrderRecord | null>(() => (props.order && String(props.order.id) === order_id ? props.order : null));
  const close_ref = useRef(on_close);
  close_ref.current = on_close;
  // Answers may come back out of order: one asked for before the record
  // shown is dropped, and none is taken once the view has gone.
  const asked_ref = useRef(0);
  const shown_ref = useRef(0);
  const live_ref = useRef(true);
  useEffect(() => {
    live_ref.current = true;
    return () => {
      live_ref.current = false;
    };
  }, []);

  const reload = useCallback(async () => {
    if (id === null) {
      close_ref.current();
      return;
    }
    const request = ++asked_ref.current;
    try {
      const record = await commands.get_order_details(id);
      if (!live_ref.current || request < shown_ref.current) return;
      shown_ref.current = request;
      if (!record) close_ref.current();
      else set_order(record);
    } catch (failure) {
      console.error("get_order_details", failure);
    }
  }, [id]);

  useEffect(() => {
    void reload();
  }, [reload, data_version]);

  // After an action here: the frame's refresh (the list page and the
  // ready-to-ship list, which the courier planner offers shipments from),
  // and this order; resolves once this order's record has been read again.
  const refresh = useCallback(() => {
    on_refresh?.();
    return reload();
  }, [on_refresh, reload]);

  if (!order) {
    return (
      <CommercePage>
        <button type="button" className="od-back" onClick={on_close}>
          ← {t("od_back")}
        </button>
        <div className="od-loading">{t("od_loading")}</div>
      </CommercePage>
    );
  }

  const status = text_of(order.derivedStatus);
  const login = text_of(order.accountName);
  const mark_sent = async () => {
    if (!(await dialogs.confirm(note("od_mark_sent_confirm"), { title: "od_mark_sent", confirm_label: "od_mark_sent" }))) return;
    try {
      await commands.mark_order_sent(login, order);
      void refresh();
    } catch (failure) {
      await dialogs.alert(failure_note("od_mark_sent_fail", failure));
    }
  };

  return (
    <CommercePage>
      <div className="od" data-order-id={order.id}>
        <button type="button" className="od-back" onClick={on_close}>
          ← {t("od_back")}
        </button>
        <header className="od-head">
          <div className="od-head-main">
            <h2 className="od-number">{short_order_number(order)}</h2>
            <OrderHeaderTags order={order} />
            <span className="od-date">{format_order_time(order.orderCreatedAt, locale)}</span>
          </div>
          {status !== "wyslane" && status !== "anulowane" && supports_mark_sent(order) && (
            <button type="button" className="btn btn-primary" onClick={mark_sent}>
              {t("od_mark_sent")}
            </button>
          )}
        </header>
        <section className="card od-card od-path">
          <StatusPath steps={status_path_steps(order, language)} />
        </section>
        <div className="od-columns">
          <div className="od-column-main">
            <ItemsCard order={order} />
            <ShipmentsCard order={order} on_refresh={refresh} />
            {status !== "anulowane" &&
              (props.shipment_form ? (
                props.shipment_form(order, refresh)
              ) : (
                <ShipmentForm
                  order={order}
                  printers={(frame?.printers ?? []).map((printer) => printer.name)}
                  shipx_connected={frame?.shipx?.connected === true}
                  on_done={() => void refresh()}
                />
              ))}
          </div>
          <div className="od-column-side">
            <CustomerCard order={order} on_saved={refresh} />
            <ShippingCard order={order} />
            <PaymentCard order={order} />
            <InvoiceCard order={order} editor={props.invoice_editor} pdf={props.invoice_pdf} />
            <PickupCard order={order} />
            <HistoryCard order={order} />
            <MessageCard order={order} />
          </div>
        </div>
        {dialogs.dialog}
      </div>
    </CommercePage>
  );
}
