// The media tab of the Allegro offer editor: the images and the description.
import { useLanguage } from "../../i18n/language";
import { DescriptionFlow } from "../description/description_flow";
import { ImageGallery } from "../description/image_gallery";
import type { AllegroTabProps } from "./allegro_tab_fields";
import { get_path } from "./payload";

export function MediaTab({ tab }: { tab: AllegroTabProps }) {
  const { t } = useLanguage();
  const { payload, set, images, on_upload_image } = tab;
  return (
    <>
      <h4 className="ofr-section-title">{t("offer_images")}</h4>
      <ImageGallery images={images} on_change={(next) => set(["images"], next)} on_upload={on_upload_image} />
      <DescriptionFlow
        sections={get_path(payload, ["description", "sections"])}
        images={images}
        on_change={(sections) => set(["description", "sections"], sections)}
      />
    </>
  );
}
