// A 46 px mosaic standing for all lines of an order or a return; resting the
// pointer on it lists every line in a floating panel.
import { useCallback, useRef, type MouseEvent } from "react";
import { createPortal } from "react-dom";
import { useLanguage } from "../../i18n/language";
import { useHoverPanel } from "./hover_panel";
import { PackageIcon } from "./icons";
import { ProductPicture } from "./product_picture";
import { ProductThumbnail } from "./product_thumbnail";
import { LIST_WIDTH, line_quantity, list_place, mosaic_layout, type ProductLine } from "./thumbnail_math";

const stop = (event: MouseEvent) => event.stopPropagation();

export function ProductMosaic({ items, fit = "cover" }: { items: readonly ProductLine[] | null | undefined; fit?: "cover" | "contain" }) {
  const { t } = useLanguage();
  const lines = items ?? [];
  const box = useRef<HTMLDivElement>(null);
  const measure = useCallback(() => {
    const rect = box.current?.getBoundingClientRect();
    return rect ? list_place(rect, window.innerWidth, window.innerHeight) : null;
  }, []);
  const panel = useHoverPanel(measure);

  if (lines.length === 0) {
    return (
      <div className="kx-mosaic kx-mosaic-empty" aria-hidden="true">
        <PackageIcon size={18} />
      </div>
    );
  }
  const layout = mosaic_layout(lines);
  const letter_size = layout.tiles.length === 1 ? 20 : 13;
  return (
    <>
      <div
        ref={box}
        className="kx-mosaic"
        style={{
          gridTemplateColumns: `repeat(${layout.columns}, 1fr)`,
          gridTemplateRows: `repeat(${layout.rows}, 1fr)`,
          gridTemplateAreas: layout.areas,
        }}
        onMouseEnter={panel.open}
        onMouseLeave={panel.leave}
      >
        {layout.tiles.map((tile) => {
          const quantity = tile.line ? line_quantity(tile.line) : 0;
          return (
            <span
              key={tile.area}
              className={`kx-tile-cell${tile.line ? "" : " kx-tile-more"}`}
              style={{ gridArea: tile.area }}
              data-area={tile.area}
            >
              {tile.line ? <ProductPicture line={tile.line} fit={fit} placeholder_size={letter_size} /> : `+${tile.more}`}
              {quantity > 1 && <span className="kx-qty-badge">{quantity}</span>}
            </span>
          );
        })}
      </div>
      {panel.place &&
        createPortal(
          <div
            className="kx-line-list"
            style={{
              left: panel.place.left,
              top: panel.place.top,
              bottom: panel.place.bottom,
              width: LIST_WIDTH,
              maxHeight: panel.place.max_height,
            }}
            onMouseEnter={panel.keep}
            onMouseLeave={panel.leave}
            onClick={stop}
          >
            <div className="kx-line-list-head">
              {t("od_items")} · {lines.length}
            </div>
            {lines.map((line, index) => (
              <div className="kx-line" key={index}>
                <ProductThumbnail item={line} size={52} radius={7} fit={fit} />
                <div className="kx-line-text">
                  <div className="kx-line-name">
                    {line.productUrl ? (
                      <a href={line.productUrl} target="_blank" rel="noreferrer" onClick={stop}>
                        {line.productName || "—"}
                      </a>
                    ) : (
                      line.productName || "—"
                    )}
                  </div>
                  {line.externalOfferId && <div className="kx-line-offer">{line.externalOfferId}</div>}
                </div>
                <span className="kx-line-qty">× {line_quantity(line)}</span>
              </div>
            ))}
          </div>,
          document.body,
        )}
    </>
  );
}
