// The channel filter: a button naming the selection, and a popover list of
// the channels with check boxes, an "all" entry first. A selected channel
// stays listed (with its count, 0 included) even when the facets no longer
// name it, and a clear button beside the face drops the whole selection.
import { useRef, useState } from "react";
import { useLanguage } from "../../i18n/language";
import { AnchoredPopover } from "./anchored_popover";
import { PlatformLogo } from "./platform_logo";
import { with_selected_channels, type ChannelOption } from "./platforms";

export interface ChannelMultiSelectProps {
  selected: readonly string[];
  options: readonly ChannelOption[];
  on_change: (values: string[]) => void;
  label?: string;
}

export function ChannelMultiSelect({ selected, options: facet_options, on_change, label }: ChannelMultiSelectProps) {
  const { t } = useLanguage();
  const [open, set_open] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const options = with_selected_channels(facet_options, selected, t);
  const known = options.filter((option) => selected.includes(option.value));
  const toggle = (value: string) => on_change(selected.includes(value) ? selected.filter((item) => item !== value) : [...selected, value]);

  let face;
  if (known.length === 1) {
    const only = known[0];
    face = (
      <>
        <PlatformLogo platform={only.platform} fallback={only.platformLabel} size={20} />
        <span className="kx-channel-face-text">
          {only.platformLabel} · {only.accountDisplayName}
        </span>
      </>
    );
  } else if (known.length === 0) {
    face = <span className="kx-channel-face-text">{t("common_all")}</span>;
  } else {
    face = <span className="kx-channel-face-text">{t("filter_accounts_n", { n: known.length })}</span>;
  }

  return (
    <span className="kx-select-slot">
      <button
        ref={anchor}
        type="button"
        className={`kx-select-button${known.length ? " kx-select-active" : ""}`}
        aria-haspopup="dialog"
        aria-expanded={open}
        aria-label={label}
        onClick={() => set_open((value) => !value)}
      >
        {face}
        {known.length === 1 && <span className="kx-count">{known[0].count}</span>}
        <span className="kx-caret" aria-hidden="true">
          ▾
        </span>
      </button>
      {known.length > 0 && (
        <button
          type="button"
          className="kx-clear"
          aria-label={t("common_clear_filter")}
          title={t("common_clear_filter")}
          onClick={() => on_change([])}
        >
          ×
        </button>
      )}
      {open && (
        <AnchoredPopover anchor={anchor} on_close={() => set_open(false)} className="kx-channel-list" label={label}>
          <label className="kx-channel-entry">
            <input type="checkbox" checked={known.length === 0} onChange={() => on_change([])} />
            <span className="kx-channel-entry-text">{t("common_all")}</span>
          </label>
          {options.map((option) => (
            <label key={option.value} className={`kx-channel-entry${option.count === 0 ? " kx-dim" : ""}`}>
              <input type="checkbox" checked={selected.includes(option.value)} onChange={() => toggle(option.value)} />
              <PlatformLogo platform={option.platform} fallback={option.platformLabel} size={22} />
              <span className="kx-channel-entry-text">
                <span className="kx-channel-platform">{option.platformLabel}</span>
                <span className="kx-channel-account">{option.accountDisplayName}</span>
              </span>
              <span className="kx-count">{option.count}</span>
            </label>
          ))}
        </AnchoredPopover>
      )}
    </span>
  );
}
