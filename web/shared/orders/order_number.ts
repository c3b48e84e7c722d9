// The order number as the seller reads it, in every view that names an
// order: "#" and the marketplace's id in upper case. An id short enough to
// read is shown whole, for only the whole id tells such orders apart
// ("glinka-04101" and "glinka-04102" share their first 8 characters);
// a long one (Allegro's 36-character ids) is cut to its first 8.
export const WHOLE_ORDER_NUMBER_MAX = 16;

export function order_number_text(external_order_id: string | null | undefined): string {
  const id = (external_order_id ?? "").trim().toUpperCase();
  return "#" + (id.length <= WHOLE_ORDER_NUMBER_MAX ? id : id.slice(0, 8));
}
