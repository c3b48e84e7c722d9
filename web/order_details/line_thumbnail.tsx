// The 40-pixel picture of an order line: the picture when its link loads,
// else the first letter of the product name, else a package mark.
import { useState } from "react";
import type { OrderItem } from "./order_record";

export function LineThumbnail({ item }: { item: OrderItem }) {
  const [failed, set_failed] = useState(false);
  const link = (item.imageUrl ?? "").trim();
  const letter = (item.productName ?? "").trim().charAt(0).toUpperCase();
  return (
    <span className="od-thumb" aria-hidden="true">
      {link && !failed ? (
        <img src={link} alt="" loading="lazy" onError={() => set_failed(true)} />
      ) : letter ? (
        <b>{letter}</b>
      ) : (
        <svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.8">
          <path d="M3 7.5 12 3l9 4.5v9L12 21l-9-4.5z" />
          <path d="M3 7.5 12 12l9-4.5M12 12v9" />
        </svg>
      )}
    </span>
  );
}
