// The frame of the interface: navigation bar, content and the one listener
// of command failures of the classes "unauthorized" and "unavailable",
// which tells the user about a server outage or an ended session.
import { useEffect, useState } from "react";
import { on_command_error_class, type ErrorClass } from "../bridge/call_command";
import { LanguageSwitch } from "../i18n/language_switch";
import { useLanguage } from "../i18n/language";
import { CommerceHeader, CommercePage } from "../shared/commerce/commerce";

interface Notice {
  error_class: ErrorClass;
  count: number;  // how often the listener was told, for the page's observers
}

export function App() {
  const { t } = useLanguage();
  const [notice, set_notice] = useState<Notice | null>(null);

  useEffect(
    () =>
      on_command_error_class((error_class) =>
        set_notice((previous) => ({ error_class, count: (previous?.count ?? 0) + 1 })),
      ),
    [],
  );

  return (
    <div className="frame">
      <nav className="nav">
        <span className="frame-brand">
          <img src="/logos/logo.svg" alt="" />
          Kartonix
        </span>
      </nav>
      {notice && (
        <div className="frame-notice" role="alert" data-error-class={notice.error_class} data-count={notice.count}>
          {t(notice.error_class === "unauthorized" ? "err_server_unauthorized" : "err_server_unavailable")}
        </div>
      )}
      <CommercePage>
        <CommerceHeader title="Kartonix" subtitle={t("common_please_wait")} action={<LanguageSwitch />} />
      </CommercePage>
    </div>
  );
}
