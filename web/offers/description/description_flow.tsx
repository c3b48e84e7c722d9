// The description flow editor: the description's items (text and images) in
// one list, each moved, edited or removed, with the total length of the
// texts; every change is written back as sections.
import { useState } from "react";
import { useLanguage } from "../../i18n/language";
import { CommerceModal } from "../../shared/commerce/commerce";
import { plain_text, read_flow_items, write_flow_items, type FlowItem, type Section } from "./description_html";
import { RichTextEditor } from "./rich_text_editor";
import { count_key } from "../../i18n/dictionary";

export function DescriptionFlow({
  sections,
  images,
  on_change,
}: {
  sections: unknown;
  images: readonly string[];
  on_change: (sections: Section[]) => void;
}) {
  const { t } = useLanguage();
  const items = read_flow_items(sections);
  const [asking, set_asking] = useState<number | null>(null);
  const write = (next: FlowItem[]) => on_change(write_flow_items(next));
  const chars = items.reduce((sum, item) => sum + (item.type === "TEXT" ? plain_text(item.content).length : 0), 0);
  const swap = (index: number, other: number) => {
    const next = [...items];
    [next[index], next[other]] = [next[other], next[index]];
    write(next);
  };
  return (
    <div className="ofr-flow" data-flow="">
      <div className="ofr-flow-head">
        <strong>{t("offer_field_description")}</strong>
        <span className="ofr-sub">{t(count_key("offer_description_chars", chars), { n: chars })}</span>
      </div>
      {items.map((item, index) => {
        const choices = [...new Set([...(item.type === "IMAGE" ? [item.url] : []), ...images])];
        return (
          <div key={index} className="ofr-flow-item" data-item-type={item.type}>
            <div className="ofr-flow-item-head">
              <span className="ofr-flow-position">{index + 1}</span>
              <button
                type="button"
                className="btn btn-ghost btn-icon"
                aria-label={t("offer_move_left")}
                title={t("offer_move_left")}
                disabled={index === 0}
                onClick={() => swap(index, index - 1)}
              >
                ↑
              </button>
              <button
                type="button"
                className="btn btn-ghost btn-icon"
                aria-label={t("offer_move_right")}
                title={t("offer_move_right")}
                disabled={index === items.length - 1}
                onClick={() => swap(index, index + 1)}
              >
                ↓
              </button>
              {items.length > 1 && (
                <button
                  type="button"
                  className="btn btn-ghost btn-icon"
                  aria-label={t("common_delete")}
                  title={t("common_delete")}
                  onClick={() => set_asking(index)}
                >
                  ×
                </button>
              )}
            </div>
            {item.type === "TEXT" ? (
              <RichTextEditor
                value={item.content}
                on_change={(content) => write(items.map((entry, at) => (at === index ? { type: "TEXT", content } : entry)))}
              />
            ) : (
              <div className="ofr-flow-image">
                {item.url && <img src={item.url} alt="" />}
                <select
                  value={item.url}
                  onChange={(event) => write(items.map((entry, at) => (at === index ? { type: "IMAGE", url: event.target.value } : entry)))}
                >
                  <option value="">{t("common_none_dash")}</option>
                  {choices.map((url) => {
                    const position = images.indexOf(url);
                    return (
                      <option key={url} value={url}>
                        {position >= 0 ? `${t("offer_image_label")} ${position + 1}` : url}
                      </option>
                    );
                  })}
                </select>
              </div>
            )}
          </div>
        );
      })}
      <div className="ofr-flow-add">
        <button type="button" className="btn btn-secondary" onClick={() => write([...items, { type: "TEXT", content: "<p></p>" }])}>
          {t("offer_add_text")}
        </button>
        <button type="button" className="btn btn-secondary" onClick={() => write([...items, { type: "IMAGE", url: images[0] ?? "" }])}>
          {t("offer_add_description_image")}
        </button>
      </div>
      {asking !== null && (
        <CommerceModal title={t("common_delete")} on_close={() => set_asking(null)}>
          <p className="ofr-confirm-text">{t("offer_delete_description_confirm")}</p>
          <div className="ofr-footer">
            <button type="button" className="btn btn-secondary" onClick={() => set_asking(null)}>
              {t("common_cancel")}
            </button>
            <button
              type="button"
              className="btn btn-danger"
              onClick={() => {
                write(items.filter((_, at) => at !== asking));
                set_asking(null);
              }}
            >
              {t("common_delete")}
            </button>
          </div>
        </CommerceModal>
      )}
    </div>
  );
}
