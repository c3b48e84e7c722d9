// The orders view's command functions.
import { call_command } from "../bridge/call_command";
import type { OrdersPageReply, OrdersQuery } from "./orders_model";

export const get_orders_page = (query: OrdersQuery) => call_command<OrdersPageReply>("get_orders_page", { query });
