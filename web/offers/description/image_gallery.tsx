// The image gallery: the offer's images in order (the first is the main
// one), moved, removed, added by address or uploaded, with its own undo and
// redo; a click shows an image full size.
import { useRef, useState } from "react";
import { error_text } from "../../bridge/call_command";
import { useLanguage } from "../../i18n/language";

export interface ImageGalleryProps {
  images: readonly string[];
  on_change: (images: string[]) => void;
  on_upload?: (file: File) => Promise<string>;
  on_uploaded?: (url: string, file: File) => void;
  allow_upload?: boolean;
}

export function ImageGallery({ images, on_change, on_upload, on_uploaded, allow_upload = true }: ImageGalleryProps) {
  const { t } = useLanguage();
  const [undo, set_undo] = useState<string[][]>([]);
  const [redo, set_redo] = useState<string[][]>([]);
  const [address, set_address] = useState("");
  const [uploading, set_uploading] = useState(false);
  const [failure, set_failure] = useState<unknown>(null);
  const [shown, set_shown] = useState<string | null>(null);
  const chooser = useRef<HTMLInputElement>(null);

  const change = (next: string[]) => {
    set_undo((list) => [...list, [...images]]);
    set_redo([]);
    on_change(next);
  };
  const swap = (index: number, other: number) => {
    const next = [...images];
    [next[index], next[other]] = [next[other], next[index]];
    change(next);
  };
  const upload = async (file: File) => {
    if (!on_upload) return;
    set_uploading(true);
    set_failure(null);
    try {
      const url = await on_upload(file);
      if (on_uploaded) on_uploaded(url, file);
      else change([...images, url]);
    } catch (error) {
      set_failure(error);
    } finally {
      set_uploading(false);
      if (chooser.current) chooser.current.value = "";
    }
  };

  return (
    <div className="ofr-gallery" data-gallery="">
      <div className="ofr-gallery-tools">
        <button
          type="button"
          className="btn btn-ghost btn-icon"
          title={t("offer_description_undo")}
          aria-label={t("offer_description_undo")}
          disabled={undo.length === 0}
          onClick={() => {
            const last = undo.at(-1);
            if (!last) return;
            set_undo(undo.slice(0, -1));
            set_redo([[...images], ...redo]);
            on_change(last);
          }}
        >
          ↶
        </button>
        <button
          type="button"
          className="btn btn-ghost btn-icon"
          title={t("offer_description_redo")}
          aria-label={t("offer_description_redo")}
          disabled={redo.length === 0}
          onClick={() => {
            const [next, ...rest] = redo;
            if (!next) return;
            set_redo(rest);
            set_undo([...undo, [...images]]);
            on_change(next);
          }}
        >
          ↷
        </button>
      </div>
      <div className="ofr-gallery-grid">
        {images.map((url, index) => (
          <figure key={`${index}:${url}`} className="ofr-gallery-item" data-image={url}>
            <button type="button" className="ofr-gallery-picture" onClick={() => set_shown(url)}>
              <img src={url} alt="" loading="lazy" />
            </button>
            {index === 0 && <span className="ofr-gallery-main">{t("offer_image_main")}</span>}
            <div className="ofr-gallery-actions">
              <button
                type="button"
                className="btn btn-ghost btn-icon"
                title={t("offer_move_left")}
                aria-label={t("offer_move_left")}
                disabled={index === 0}
                onClick={() => swap(index, index - 1)}
              >
                ←
              </button>
              <button
                type="button"
                className="btn btn-ghost btn-icon"
                title={t("offer_move_right")}
                aria-label={t("offer_move_right")}
                disabled={index === images.length - 1}
                onClick={() => swap(index, index + 1)}
              >
                →
              </button>
              <button
                type="button"
                className="btn btn-ghost btn-icon"
                title={t("common_delete")}
                aria-label={t("common_delete")}
                onClick={() => change(images.filter((_, at) => at !== index))}
              >
                ×
              </button>
            </div>
          </figure>
        ))}
      </div>
      <div className="ofr-gallery-add">
        {allow_upload && on_upload && (
          <>
            <input
              ref={chooser}
              type="file"
              hidden
              accept="image/jpeg,image/png,image/gif,image/webp"
              data-upload="image"
              onChange={(event) => {
                const file = event.target.files?.[0];
                if (file) void upload(file);
              }}
            />
            <button type="button" className="btn btn-secondary" disabled={uploading} onClick={() => chooser.current?.click()}>
              {uploading ? (
                <>
                  <span className="spin" aria-hidden="true">
                    ⟳
                  </span>{" "}
                  {t("offer_uploading_image")}
                </>
              ) : (
                t("offer_upload_from_computer")
              )}
            </button>
          </>
        )}
        <input
          type="url"
          className="ofr-gallery-url"
          value={address}
          placeholder={t("offer_image_url")}
          onChange={(event) => set_address(event.target.value)}
        />
        <button
          type="button"
          className="btn btn-secondary"
          disabled={address.trim() === ""}
          onClick={() => {
            change([...images, address.trim()]);
            set_address("");
          }}
        >
          {t("offer_add_image")}
        </button>
      </div>
      {failure !== null && (
        <div className="ofr-alert ofr-alert-error ofr-compact" role="alert">
          {error_text(failure, t)}
        </div>
      )}
      {shown !== null && (
        <div className="ofr-lightbox" role="dialog" aria-modal="true" onClick={() => set_shown(null)}>
          <img src={shown} alt="" />
          <button type="button" className="btn btn-secondary ofr-lightbox-close" onClick={() => set_shown(null)}>
            {t("common_close")}
          </button>
        </div>
      )}
    </div>
  );
}
