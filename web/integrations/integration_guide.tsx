// A numbered list of steps, each with its text and, when its screenshot
// exists, the picture. A picture that fails to load stays hidden for the
// rest of the dialog's life; clicking one opens it enlarged.
import { useState } from "react";
import { useLanguage } from "../i18n/language";

export interface GuideStep {
  text_key: string;
  image?: string;
}

export function guide_image_path(platform: string, image: string): string {
  return `/integration-instructions/${platform}/${image}`;
}

export function IntegrationGuide({ platform, steps }: { platform: string; steps: GuideStep[] }) {
  const { t } = useLanguage();
  const [hidden, set_hidden] = useState<ReadonlySet<string>>(() => new Set());
  const [enlarged, set_enlarged] = useState<string | null>(null);
  return (
    <>
      <ol className="int-guide">
        {steps.map((step, index) => {
          const path = step.image ? guide_image_path(platform, step.image) : null;
          return (
            <li key={index}>
              <span>{t(step.text_key)}</span>
              {path && !hidden.has(path) && (
                <button type="button" className="int-guide-thumb" title={t("intm_image_zoom")} onClick={() => set_enlarged(path)}>
                  <img src={path} alt="" onError={() => set_hidden((before) => new Set(before).add(path))} />
                </button>
              )}
            </li>
          );
        })}
      </ol>
      {enlarged && (
        <div className="int-guide-zoom" role="dialog" aria-modal="true" onClick={() => set_enlarged(null)}>
          <button type="button" className="int-guide-zoom-close" aria-label={t("common_close")} onClick={() => set_enlarged(null)}>
            ×
          </button>
          <img src={enlarged} alt="" onClick={(event) => event.stopPropagation()} />
        </div>
      )}
    </>
  );
}
