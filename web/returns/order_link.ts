// The order a return case belongs to: fetched by its register id when the
// case knows it, else found by the order number among the orders of the
// register. Only the members the details read are declared here.
import { call } from "../state/records";
import type { ProductLine } from "../shared/thumbnails";
import type { ReturnCase } from "./api";

export interface LinkedOrder {
  id: number;
  externalOrderId?: string | null;
  orderCreatedAt?: string | null;
  paymentFinishedAt?: string | null;
  externalUpdatedAt?: string | null;
  derivedStatus?: string | null;
  shipments?: { createdAt?: string | null }[] | null;
  buyerEmail?: string | null;
  items?: ProductLine[] | null;
  totalToPay?: string | number | null;
  currency?: string | null;
  paymentProvider?: string | null;
  paymentType?: string | null;
  deliveryMethodName?: string | null;
  carrier?: string | null;
}

export interface OrderLookup {
  details(order_id: number): Promise<LinkedOrder | null>;
  page(search: string): Promise<{ orders?: LinkedOrder[] | null } | null>;
}

export const get_order_details = (order_id: number): Promise<LinkedOrder | null> => call("get_order_details", { orderId: order_id });

// The page's rows are read for the members above only.
export const get_orders_page = async (search: string) =>
  (await call("get_orders_page", { query: { search, status: "all", pageSize: 5 } })) as { orders?: LinkedOrder[] | null };

const commands: OrderLookup = { details: get_order_details, page: get_orders_page };

// The linked order of a case, or null: by `orderDbId` when set, else the
// first order whose number equals the case's exactly. A failed lookup is
// no linked order (the details then show the case alone).
export async function find_linked_order(
  item: Pick<ReturnCase, "orderDbId" | "externalOrderId">,
  lookup: OrderLookup = commands,
): Promise<LinkedOrder | null> {
  try {
    if (item.orderDbId !== null && item.orderDbId !== undefined) return (await lookup.details(item.orderDbId)) ?? null;
    const number = item.externalOrderId ?? "";
    if (number === "") return null;
    const reply = await lookup.page(number);
    return (reply?.orders ?? []).find((order) => order.externalOrderId === number) ?? null;
  } catch (failure) {
    console.error("return order lookup", failure);
    return null;
  }
}

// An order is shown only while it belongs to the open case.
export function order_belongs(order: LinkedOrder | null, item: Pick<ReturnCase, "orderDbId" | "externalOrderId">): order is LinkedOrder {
  if (!order) return false;
  if (item.orderDbId !== null && item.orderDbId !== undefined && order.id === item.orderDbId) return true;
  return !!item.externalOrderId && order.externalOrderId === item.externalOrderId;
}
