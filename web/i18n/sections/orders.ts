// Texts of the orders view, its channel and carrier widgets and product thumbnails.
export const orders = {
  pl: {},
  en: {},
} as const;
