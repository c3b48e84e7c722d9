// The automatic pickup settings of one login, its last run and "run now".
import { useEffect, useState } from "react";
import { useLanguage } from "../i18n/language";
import {
  RUN_EVENT,
  read_config,
  read_last_run,
  run_auto_pickup,
  run_text,
  write_config,
  type AutoPickupConfig,
  type AutoPickupDeps,
} from "./auto_pickup";
import { Section } from "./sections";

function run_time(at: string, locale: string): string {
  const date = new Date(at);
  if (Number.isNaN(date.getTime())) return at;
  return new Intl.DateTimeFormat(locale, { day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" }).format(date);
}

export function AutoPickupPanel({ login, deps }: { login: string; deps: AutoPickupDeps }) {
  const { t, locale } = useLanguage();
  const [config, set_config] = useState<AutoPickupConfig>(() => read_config(login));
  const [last, set_last] = useState(() => read_last_run(login));
  const [running, set_running] = useState(false);
  useEffect(() => {
    const reload = (event: Event) => {
      if ((event as CustomEvent<{ login?: string }>).detail?.login === login) set_last(read_last_run(login));
    };
    window.addEventListener(RUN_EVENT, reload);
    return () => window.removeEventListener(RUN_EVENT, reload);
  }, [login]);

  const change = (next: Partial<AutoPickupConfig>) => {
    const whole = { ...config, ...next };
    write_config(login, whole);
    set_config(whole);
  };
  const run_now = async () => {
    if (running) return;
    set_running(true);
    try {
      set_last(await run_auto_pickup(login, { ...config, enabled: true }, deps));
    } finally {
      set_running(false);
    }
  };

  const summary = last ? run_text(last, t) : "";
  return (
    <Section id="auto-pickup" title={t("ap_title")} count={config.enabled ? `${t("ap_enabled")} · ${config.time}` : t("ap_disabled")}>
      <div className="ap-panel">
        <label className="ap-check">
          <input type="checkbox" checked={config.enabled} onChange={(event) => change({ enabled: event.target.checked })} />
          {t("ap_toggle")}
        </label>
        <label className="ap-time">
          <span className="cp-muted">{t("ap_time_label")}</span>
          <input
            type="time"
            value={config.time}
            disabled={!config.enabled}
            onChange={(event) => {
              if (/^\d{2}:\d{2}$/.test(event.target.value)) change({ time: event.target.value });
            }}
          />
        </label>
        <label className="ap-check">
          <input
            type="checkbox"
            checked={config.createShipments}
            disabled={!config.enabled}
            onChange={(event) => change({ createShipments: event.target.checked })}
          />
          {t("ap_create_label")}
        </label>
        <p className="cp-muted ap-note">{t("ap_note")}</p>
        <p className={`ap-last${last && !last.ok ? " ap-last-failed" : ""}`} data-testid="ap-last-run">
          {last ? `${t("ap_last_run", { at: run_time(last.at, locale) })}${summary ? ` — ${summary}` : ""}` : t("ap_never")}
        </p>
        <button type="button" className="btn btn-secondary" disabled={running} onClick={() => void run_now()}>
          {running ? t("cp_processing") : t("ap_run_now")}
        </button>
      </div>
    </Section>
  );
}
