// Texts of the order details.
export const order_details = {
  pl: {},
  en: {},
} as const;
