// Diagnostics: error reporting to the maker. The switch shows the new
// choice at once and goes back when storing it fails.
import { useEffect, useState } from "react";
import { useLanguage } from "../i18n/language";
import { get_error_reporting_enabled, set_error_reporting_enabled } from "./api";

export function DiagnosticsCard() {
  const { t } = useLanguage();
  const [reporting, set_reporting] = useState(true);

  useEffect(() => {
    get_error_reporting_enabled().then(
      (enabled) => set_reporting(enabled !== false),
      () => {},
    );
  }, []);

  function switch_reporting(enabled: boolean) {
    const previous = reporting;
    set_reporting(enabled);
    set_error_reporting_enabled(enabled).catch(() => set_reporting(previous));
  }

  return (
    <section className="card settings-card">
      <h3>{t("set_diagnostics")}</h3>
      <p className="auth-muted">{t("set_diagnostics_desc")}</p>
      <label className="settings-check">
        <input type="checkbox" checked={reporting} onChange={(event) => switch_reporting(event.target.checked)} />
        {t("set_diagnostics_toggle")}
      </label>
      <p className="auth-muted">{t("set_diagnostics_note")}</p>
    </section>
  );
}
