// A square product picture that, when it has a picture link, opens an
// enlarged view beside itself while the pointer rests on it.
import { useCallback, useRef, type MouseEvent } from "react";
import { createPortal } from "react-dom";
import { useLanguage } from "../../i18n/language";
import { useHoverPanel } from "./hover_panel";
import { ExternalLinkIcon } from "./icons";
import { ProductPicture } from "./product_picture";
import { enlarged_place, enlarged_side, type ProductLine } from "./thumbnail_math";

export interface ProductThumbnailProps {
  item: ProductLine;
  size?: number;
  radius?: number;
  fit?: "cover" | "contain";
}

const stop = (event: MouseEvent) => event.stopPropagation();

export function ProductThumbnail({ item, size = 40, radius = 8, fit = "cover" }: ProductThumbnailProps) {
  const { t } = useLanguage();
  const box = useRef<HTMLSpanElement>(null);
  const side = enlarged_side(size);
  const has_picture = Boolean(item.imageUrl);
  const measure = useCallback(() => {
    const rect = box.current?.getBoundingClientRect();
    return rect ? enlarged_place(rect, side, window.innerWidth, window.innerHeight) : null;
  }, [side]);
  const panel = useHoverPanel(measure);
  return (
    <>
      <span
        ref={box}
        className={`kx-thumb${has_picture ? " kx-thumb-zoom" : ""}`}
        style={{ width: size, height: size, borderRadius: radius }}
        onMouseEnter={has_picture ? panel.open : undefined}
        onMouseLeave={has_picture ? panel.leave : undefined}
      >
        <ProductPicture line={item} fit={fit} placeholder_size={Math.max(12, Math.round(size * 0.42))} />
      </span>
      {has_picture &&
        panel.place &&
        createPortal(
          <div
            className="kx-enlarged"
            style={{ left: panel.place.left, top: panel.place.top, width: side + 2 }}
            onMouseEnter={panel.keep}
            onMouseLeave={panel.leave}
            onClick={stop}
          >
            <div className="kx-enlarged-picture" style={{ width: side, height: side }}>
              <ProductPicture line={item} fit={fit} placeholder_size={48} />
              {item.productUrl && (
                <a
                  className="kx-enlarged-link"
                  href={item.productUrl}
                  target="_blank"
                  rel="noreferrer"
                  title={t("od_open_auction")}
                  aria-label={t("od_open_auction")}
                  onClick={stop}
                >
                  <ExternalLinkIcon />
                </a>
              )}
            </div>
            {item.productName && (
              <div className="kx-enlarged-name">
                {item.productUrl ? (
                  <a href={item.productUrl} target="_blank" rel="noreferrer" onClick={stop}>
                    {item.productName}
                  </a>
                ) : (
                  item.productName
                )}
              </div>
            )}
          </div>,
          document.body,
        )}
    </>
  );
}
