// The status tag's look, the same in the orders list and the order details.

// The look of a status bucket's tag: to ship is the accent tag, unpaid an
// outlined one, cancelled neutral and struck through, the others neutral.
export function status_tag_look(status: string | null | undefined): "accent" | "outline" | "struck" | "neutral" {
  return status === "do_wyslania" ? "accent" : status === "nieoplacone" ? "outline" : status === "anulowane" ? "struck" : "neutral";
}
