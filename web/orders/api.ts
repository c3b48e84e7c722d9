// The orders view's command functions.
import { call } from "../state/records";
import type { OrdersQuery } from "./orders_model";

export const get_orders_page = (query: OrdersQuery) => call("get_orders_page", { query });
