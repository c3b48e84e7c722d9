// The advanced tab of the Allegro offer editor: the marks of images made
// with the help of AI.
import { useLanguage } from "../../i18n/language";
import { toggle_ai_mark } from "./allegro_extras";
import type { AllegroTabProps } from "./allegro_tab_fields";
import { get_path, list_at, text_at } from "./payload";

export function AdvancedTab({ tab }: { tab: AllegroTabProps }) {
  const { t } = useLanguage();
  const { payload, set, images } = tab;
  return (
    <>
      <h4 className="ofr-section-title">{t("offer_ai_images")}</h4>
      <div className="ofr-ai-grid">
        {images.map((url) => {
          const marked = list_at(payload, ["aiCoCreatedContent", "images"]).some((entry) => text_at(entry, ["url"]) === url);
          return (
            <button
              key={url}
              type="button"
              className={`ofr-ai-toggle${marked ? " active" : ""}`}
              onClick={() => set(["aiCoCreatedContent"], toggle_ai_mark(get_path(payload, ["aiCoCreatedContent"]), url))}
            >
              <img src={url} alt="" />
              <span>{t(marked ? "offer_ai_unmark_image" : "offer_ai_mark_image")}</span>
            </button>
          );
        })}
      </div>
    </>
  );
}
