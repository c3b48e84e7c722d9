// The one frame of the warehouse's dialogs: a dark backdrop that closes the
// dialog on a press outside it, a head with the title and a close button, a
// body; 560 px wide unless asked otherwise, never wider than 94 % of the
// window, a tall one at most 88 % of the window's height.
import { useId, type ReactNode } from "react";
import { useLanguage } from "../i18n/language";

export function WhDialog({
  title,
  subtitle,
  on_close,
  width = 560,
  tall = false,
  children,
}: {
  title: ReactNode;
  subtitle?: ReactNode;
  on_close: () => void;
  width?: number;
  tall?: boolean;
  children: ReactNode;
}) {
  const { t } = useLanguage();
  const title_id = useId();
  return (
    <div
      className="wh-dialog-layer"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) on_close();
      }}
    >
      <div
        className={`wh-dialog${tall ? " wh-dialog-tall" : ""}`}
        style={{ width }}
        role="dialog"
        aria-modal="true"
        aria-labelledby={title_id}
      >
        <div className="wh-dialog-head">
          <div>
            <h3 id={title_id} className="wh-dialog-title">
              {title}
            </h3>
            {subtitle !== undefined && <div className="wh-dialog-subtitle">{subtitle}</div>}
          </div>
          <button
            type="button"
            className="btn btn-ghost btn-icon"
            aria-label={t("common_close")}
            title={t("common_close")}
            onClick={on_close}
          >
            ×
          </button>
        </div>
        <div className="wh-dialog-body">{children}</div>
      </div>
    </div>
  );
}
