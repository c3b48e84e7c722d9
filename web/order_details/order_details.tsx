// The details of one order, shown over the orders view.
export interface OrderDetailsProps {
  order_id: string;
  on_close: () => void;
}

export function OrderDetails(_props: OrderDetailsProps) {
  return null;
}
