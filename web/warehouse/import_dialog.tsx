// The stock import from offers: the sources (the order history and the
// connected accounts) chosen in a menu, their candidates fetched into one
// list with tick boxes, and the ticked ones added to the catalogue and
// linked to their listings. Every failure shows here, in the dialog.
import { useEffect, useMemo, useRef, useState } from "react";
import { useLanguage } from "../i18n/language";
import { plural_pl } from "../i18n/plural";
import { AnchoredPopover, PlatformLogo, platform_has, platform_label } from "../shared/channels";
import { useIntegrations } from "../state/shared_state";
import * as commands from "./api";
import { WhDialog } from "./dialog";
import { ORDERS_SOURCE, collect_candidates, first_sources, import_items, offered_integrations } from "./import_model";
import { money_pln_text, unit_value_number } from "./model";
import { note, note_text, type Note } from "../shared/notes";

export const DONE_DELAY_MS = 900;

export function ImportDialog({ on_close, on_done }: { on_close: () => void; on_done: () => void }) {
  const { t } = useLanguage();
  const { integrations: accounts, refresh: refresh_integrations } = useIntegrations();
  const integrations = useMemo(() => offered_integrations(accounts), [accounts]);
  const [sources, set_sources] = useState<string[]>([]);
  const [candidates, set_candidates] = useState<commands.ImportCandidate[] | null>(null);
  const [ticked, set_ticked] = useState<Set<string>>(new Set());
  const [busy, set_busy] = useState(false);
  const [error, set_error] = useState<Note | null>(null);
  const [success, set_success] = useState<Note | null>(null);
  const [menu_open, set_menu_open] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const done_timer = useRef<number | null>(null);

  useEffect(() => {
    refresh_integrations()
      .then((list) => set_sources(first_sources(offered_integrations(list))))
      .catch(() => {});
  }, [refresh_integrations]);
  useEffect(
    () => () => {
      if (done_timer.current !== null) window.clearTimeout(done_timer.current);
    },
    [],
  );

  const toggle = (source: string) => {
    set_sources((current) => (current.includes(source) ? current.filter((entry) => entry !== source) : [...current, source]));
    set_candidates(null);
    set_ticked(new Set());
  };

  const fetch_list = async () => {
    set_busy(true);
    set_error(null);
    set_success(null);
    set_candidates(null);
    set_ticked(new Set());
    try {
      const collected = await collect_candidates(sources, integrations, {
        candidates: commands.stock_import_candidates,
        allegro: commands.stock_import_allegro_offers,
        erli: commands.stock_import_erli_offers,
        inpost_merchant: commands.stock_import_inpost_merchant_offers,
      });
      set_candidates(collected.candidates);
      set_ticked(new Set(collected.candidates.map((candidate) => candidate.offerId)));
      if (collected.failed_accounts.length > 0) set_error(note("wh_sources_failed", { accounts: collected.failed_accounts.join(", ") }));
    } catch (failure) {
      set_error({ failure });
    } finally {
      set_busy(false);
    }
  };

  const add = async () => {
    if (!candidates) return;
    set_busy(true);
    set_error(null);
    try {
      const reply = await commands.stock_import_offers(import_items(candidates, ticked));
      set_success(note("wh_import_done", { c: reply.created, m: reply.mapped }));
      done_timer.current = window.setTimeout(on_done, DONE_DELAY_MS);
    } catch (failure) {
      set_error({ failure });
      set_busy(false);
    }
  };

  const chosen = integrations.filter((integration) => sources.includes(String(integration.id)));
  let face: React.ReactNode;
  let second: string;
  if (sources.length === 0) {
    face = t("wh_pick_source");
    second = t("wh_sources_hint");
  } else if (sources.length === 1) {
    const only = chosen[0];
    face = only ? (
      <>
        <PlatformLogo platform={only.platform} size={20} /> {only.accountName}
      </>
    ) : (
      t("wh_all_accounts_orders")
    );
    second = only ? platform_label(only.platform, t) : t("wh_sources_hint");
  } else {
    face = t(plural_pl(sources.length, "wh_sources_one", "wh_sources_few", "wh_sources_many"), { n: sources.length });
    second = t("wh_sources_hint");
  }

  const all_ticked = candidates !== null && candidates.length > 0 && candidates.every((candidate) => ticked.has(candidate.offerId));
  return (
    <WhDialog title={t("wh_import_products")} on_close={on_close} width={600} tall>
      <p className="wh-muted">{t("wh_import_desc")}</p>
      <div className="wh-import-sources">
        <div className="form-field">
          <span className="form-field-label">{t("wh_account_platform")}</span>
          <button
            ref={anchor}
            type="button"
            className="kx-select-button wh-source-button"
            aria-haspopup="dialog"
            aria-expanded={menu_open}
            onClick={() => set_menu_open((open) => !open)}
          >
            <span className="wh-source-face">
              <span>{face}</span>
              <span className="wh-muted">{second}</span>
            </span>
            <span className="kx-caret" aria-hidden="true">
              ▾
            </span>
          </button>
        </div>
        <button type="button" className="btn btn-primary" disabled={busy || sources.length === 0} onClick={() => void fetch_list()}>
          {busy && candidates === null ? t("wh_fetching") : t("wh_fetch_list")}
        </button>
      </div>
      {menu_open && (
        <AnchoredPopover anchor={anchor} on_close={() => set_menu_open(false)} className="kx-channel-list" label={t("wh_account_platform")}>
          <label className="kx-channel-entry">
            <input type="checkbox" checked={sources.includes(ORDERS_SOURCE)} onChange={() => toggle(ORDERS_SOURCE)} />
            <span className="kx-channel-entry-text">
              <span className="kx-channel-platform">{t("wh_all_accounts_orders")}</span>
              <span className="kx-channel-account">{t("wh_from_orders")}</span>
            </span>
          </label>
          {integrations.map((integration) => (
            <label key={integration.id} className="kx-channel-entry">
              <input type="checkbox" checked={sources.includes(String(integration.id))} onChange={() => toggle(String(integration.id))} />
              <PlatformLogo platform={integration.platform} size={22} />
              <span className="kx-channel-entry-text">
                <span className="kx-channel-platform">{integration.accountName}</span>
                <span className="kx-channel-account">
                  {platform_label(integration.platform, t)} ·{" "}
                  {platform_has(integration.platform, "offers") ? t("wh_offers_with_stock") : t("wh_from_orders")}
                </span>
              </span>
            </label>
          ))}
        </AnchoredPopover>
      )}
      {error && (
        <div className="wh-error" role="alert">
          {note_text(error, t)}
        </div>
      )}
      {success && (
        <div className="wh-good-note" role="status">
          {note_text(success, t)}
        </div>
      )}
      {candidates !== null && (
        <>
          <div className="wh-import-head">
            <span>{t("wh_found_selected", { n: candidates.length, m: ticked.size })}</span>
            <button
              type="button"
              className="btn btn-ghost"
              onClick={() => set_ticked(all_ticked ? new Set() : new Set(candidates.map((candidate) => candidate.offerId)))}
            >
              {all_ticked ? t("wh_deselect_all") : t("wh_select_all")}
            </button>
          </div>
          <div className="wh-import-list">
            {candidates.map((candidate) => {
              const unit = unit_value_number(candidate.unitValue);
              return (
                <label key={`${candidate.marketplace ?? ""}:${candidate.account ?? ""}:${candidate.offerId}`} className="wh-import-row">
                  <input
                    type="checkbox"
                    checked={ticked.has(candidate.offerId)}
                    onChange={() =>
                      set_ticked((current) => {
                        const next = new Set(current);
                        if (next.has(candidate.offerId)) next.delete(candidate.offerId);
                        else next.add(candidate.offerId);
                        return next;
                      })
                    }
                  />
                  <span
                    className="wh-thumb"
                    style={candidate.imageUrl ? { backgroundImage: `url("${candidate.imageUrl.replace(/"/g, "%22")}")` } : undefined}
                  />
                  <span className="wh-import-name">
                    <span>{candidate.name || candidate.offerId}</span>
                    <span className="wh-muted">
                      {candidate.sku || candidate.offerId}
                      {(candidate.ordersCount ?? 0) > 0 && ` · ${t("wh_sold_times", { n: candidate.ordersCount })}`}
                    </span>
                  </span>
                  <span className="wh-import-figures">
                    <span>{t("wh_stock_n", { n: candidate.qty ?? 0 })}</span>
                    {unit !== null && <span className="wh-muted">{money_pln_text(unit)}</span>}
                  </span>
                </label>
              );
            })}
          </div>
          <div className="wh-dialog-actions">
            <button type="button" className="btn btn-primary" disabled={busy || ticked.size === 0} onClick={() => void add()}>
              {t("wh_add_n", { n: ticked.size })}
            </button>
          </div>
        </>
      )}
    </WhDialog>
  );
}
