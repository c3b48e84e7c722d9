// One order as the orders list and the ready-to-ship list receive it from
// the application (an element of "orders" in `get_orders_page`, and of the
// `get_orders_ready_to_ship` reply).
import type { ProductLine } from "../thumbnails/thumbnail_math";

// The members of an order row that the list reads.
export interface OrderRow {
  id: number;
  externalOrderId?: string | null;
  marketplace?: string | null;
  accountName?: string | null;
  accountDisplayName?: string | null;
  orderCreatedAt?: string | null;
  derivedStatus?: string | null;
  totalToPay?: string | null;
  currency?: string | null;
  carrier?: string | null;
  deliveryMethodName?: string | null;
  deliveryFirstName?: string | null;
  deliveryLastName?: string | null;
  deliveryCity?: string | null;
  buyerFirstName?: string | null;
  buyerLastName?: string | null;
  buyerLogin?: string | null;
  paymentType?: string | null;
  paymentFinishedAt?: string | null;
  invoiceRequired?: boolean | null;
  items?: ProductLine[] | null;
  shipments?: unknown[] | null;
}
