// The add dialog of the integrations page: the tiles with their search, and
// the connect section of the chosen tile. Its fields and messages live in
// the connect-flow state, so they survive switching views.
import { useEffect, useState, useSyncExternalStore } from "react";
import { useLanguage } from "../i18n/language";
import { note_text, type Note } from "../shared/notes";
import { connect_flows, type ConnectDeps } from "./connect_flow";
import { IntegrationGuide, type GuideStep } from "./integration_guide";
import { open_url } from "./api";
import { filter_tiles, format_wait, is_success, seconds_left } from "./integrations_model";
import { PlatformLogo } from "./platform_logo";

// Allegro's own sign-out page; opening it lets the seller connect another account.
export const ALLEGRO_LOGOUT_URL = "https://allegro.pl/wyloguj";

const ERLI_STEPS: GuideStep[] = [1, 2, 3, 4].map((n) => ({ text_key: `intm_erli_step_${n}`, image: `step-${n}.png` }));
const SHIPX_STEPS: GuideStep[] = [1, 2, 3, 4].map((n) => ({ text_key: `intm_shipx_step_${n}`, image: `step-${n}.png` }));

function useFlows() {
  return useSyncExternalStore(connect_flows.subscribe, connect_flows.get);
}

function Message({ message, busy, turning }: { message: Note | null; busy: boolean; turning?: boolean }) {
  const { t } = useLanguage();
  const text = note_text(message, t);
  if (text === "") return null;
  const good = is_success(text);
  const tone = good ? "int-msg-good" : busy ? "int-msg-muted" : "int-msg-bad";
  return (
    <span className={`int-msg ${tone}`} role="status">
      {(turning ?? busy) && !good && <span className="spin int-turn">↻</span>}
      {text}
    </span>
  );
}

// The flow message of the browser flows, with the countdown while waiting.
function WaitLine() {
  const { t } = useLanguage();
  const state = useFlows();
  const [now, set_now] = useState(() => Date.now());
  useEffect(() => {
    if (state.deadline === null) return;
    set_now(Date.now());
    const timer = window.setInterval(() => set_now(Date.now()), 1000);
    return () => window.clearInterval(timer);
  }, [state.deadline]);
  if (state.message === null && state.deadline === null) return null;
  return (
    <div className="int-wait">
      <Message message={state.message} busy={state.browser_busy} />
      {state.deadline !== null && (
        <span className="int-wait-left">
          {" ("}
          {t("int_wait_remaining", { time: format_wait(seconds_left(state.deadline, now)) })}
          {") "}
          <button type="button" className="int-link" onClick={() => connect_flows.cancel_wait()}>
            {t("int_wait_cancel")}
          </button>
        </span>
      )}
    </div>
  );
}

export function AddIntegrationDialog({ deps, after_flow }: { deps: ConnectDeps; after_flow: () => void }) {
  const { t } = useLanguage();
  const state = useFlows();
  const close = () => connect_flows.close_add();
  const tiles = filter_tiles(state.search, t);
  const browser = (platform: "allegro" | "inpost_merchant") => void connect_flows.connect_browser(platform, deps).finally(after_flow);

  let body;
  if (state.tile === null) {
    body = (
      <>
        <input
          className="int-search"
          type="search"
          autoFocus
          placeholder={t("intm_search_ph")}
          aria-label={t("intm_search_ph")}
          value={state.search}
          onChange={(event) => connect_flows.set({ search: event.target.value })}
        />
        {tiles.length === 0 ? (
          <p className="int-muted">{t("ord_no_results")}</p>
        ) : (
          <div className="int-tiles">
            {tiles.map((tile) => (
              <button key={tile.key} type="button" className="int-tile" onClick={() => connect_flows.set({ tile: tile.key })}>
                <PlatformLogo platform={tile.key} fallback={tile.label} size={42} />
                <span className="int-tile-label">{tile.label}</span>
                <span className="int-tile-desc">{t(tile.description_key)}</span>
              </button>
            ))}
          </div>
        )}
        <p className="int-muted int-soon">{t("intm_soon")}</p>
      </>
    );
  } else {
    let section;
    if (state.tile === "allegro") {
      section = (
        <>
          <h4>Allegro</h4>
          <p className="int-muted">{t("intm_allegro_help")}</p>
          <button type="button" className="btn btn-primary" disabled={state.browser_busy} onClick={() => browser("allegro")}>
            {state.browser_busy ? t("intm_authorizing") : t("intm_connect_allegro")}
          </button>
          <WaitLine />
          <p className="int-hint">{t("intm_allegro_switch_hint")}</p>
          <button type="button" className="btn btn-secondary" onClick={() => void open_url(ALLEGRO_LOGOUT_URL).catch(() => {})}>
            {t("intm_allegro_logout")}
          </button>
        </>
      );
    } else if (state.tile === "erli") {
      section = (
        <>
          <h4>Erli</h4>
          <p className="int-muted">{t("intm_erli_help")}</p>
          <h5>{t("intm_guide_heading")}</h5>
          <IntegrationGuide platform="erli" steps={ERLI_STEPS} />
          <label className="int-field">
            <span>{t("intm_api_key")}</span>
            <input
              type="password"
              autoComplete="off"
              placeholder={t("intm_api_key_ph")}
              value={state.erli_key}
              onChange={(event) => connect_flows.set({ erli_key: event.target.value })}
            />
          </label>
          <div className="int-row">
            <button
              type="button"
              className="btn btn-primary"
              disabled={state.erli_busy || state.erli_key === ""}
              onClick={() => void connect_flows.connect_erli(deps)}
            >
              {state.erli_busy ? t("intm_checking") : t("intm_connect_erli")}
            </button>
            <Message message={state.erli_message} busy={state.erli_busy} />
          </div>
        </>
      );
    } else if (state.tile === "inpost") {
      section = (
        <>
          <h4>InPost ShipX</h4>
          <p className="int-muted">{t("intm_inpost_help")}</p>
          <h5>{t("intm_guide_heading")}</h5>
          <IntegrationGuide platform="inpost-shipx" steps={SHIPX_STEPS} />
          <label className="int-field">
            <span>{t("intm_shipx_token")}</span>
            <input
              type="password"
              autoComplete="off"
              placeholder={t("intm_shipx_token_ph")}
              value={state.shipx_token}
              onChange={(event) => connect_flows.set({ shipx_token: event.target.value })}
            />
          </label>
          <div className="int-row">
            <button
              type="button"
              className="btn btn-primary"
              disabled={state.shipx_busy || state.shipx_token === ""}
              onClick={() => void connect_flows.connect_shipx(deps).finally(after_flow)}
            >
              {state.shipx_busy ? t("intm_checking") : t("intm_connect_shipx")}
            </button>
            <Message message={state.shipx_message} busy={false} turning={false} />
          </div>
        </>
      );
    } else {
      section = (
        <>
          <h4>InPost Merchant</h4>
          <p className="int-muted">{t("intm_merchant_help")}</p>
          <button type="button" className="btn btn-primary" disabled={state.browser_busy} onClick={() => browser("inpost_merchant")}>
            {state.browser_busy ? t("intm_authorizing") : t("intm_connect_merchant")}
          </button>
          <WaitLine />
        </>
      );
    }
    body = (
      <>
        <button type="button" className="int-link int-back" onClick={() => connect_flows.set({ tile: null })}>
          {t("intm_all")}
        </button>
        <div className="int-section">{section}</div>
      </>
    );
  }

  const title = state.tile === null ? t("intm_title_add") : t("intm_title_connect");
  return (
    <div
      className="int-add-layer"
      onClick={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div className="int-add-panel" role="dialog" aria-modal="true" aria-label={title}>
        <div className="int-add-head">
          <h3>{title}</h3>
          <button type="button" className="btn btn-ghost btn-icon" aria-label={t("common_close")} onClick={close}>
            ×
          </button>
        </div>
        <div className="int-add-body">{body}</div>
      </div>
    </div>
  );
}
