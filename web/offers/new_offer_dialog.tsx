// The new-offer dialog: the platform, then the accounts; a draft is made on
// the first ticked account and the others are held for the publication.
import { useState } from "react";
import { useLanguage } from "../i18n/language";
import { CommerceModal } from "../shared/commerce/commerce";
import type { Integration } from "../state/records";
import { AccountChecks, PlatformTiles, accounts_text, offer_platforms, platform_accounts } from "./account_tiles";
import { integration_account_key } from "./offers_model";
import type { OfferWorkflows } from "./use_offer_workflows";

export function NewOfferDialog({ flows, integrations, busy }: { flows: OfferWorkflows; integrations: Integration[]; busy: boolean }) {
  const { t } = useLanguage();
  const [platform, set_platform] = useState<string | null>(null);
  const [ticked, set_ticked] = useState<string[]>([]);
  const platforms = offer_platforms(integrations);
  const choose = (next: string) => {
    const accounts = platform_accounts(integrations, next);
    set_platform(next);
    set_ticked(accounts.length === 1 ? [integration_account_key(accounts[0])] : []);
  };
  return (
    <CommerceModal title={platform === null ? t("offer_choose_platform") : t("offer_choose_accounts")} on_close={flows.close_new_offer}>
      <div className="ofr-dialog" data-dialog="new-offer">
        {platform === null ? (
          <>
            <p className="ofr-sub-text">{t("offer_choose_integration_detail")}</p>
            {platforms.length === 0 ? (
              <p className="ofr-warn-text">{t("offer_no_supported_integrations")}</p>
            ) : (
              <PlatformTiles
                platforms={platforms}
                chosen={platform}
                busy={busy}
                note={(code, supported) =>
                  supported ? accounts_text(platform_accounts(integrations, code).length, t) : t("offer_platform_unsupported_create")
                }
                on_choose={choose}
              />
            )}
          </>
        ) : (
          <>
            <p className="ofr-sub-text">{t("offer_choose_accounts_detail")}</p>
            <AccountChecks accounts={platform_accounts(integrations, platform)} ticked={ticked} busy={busy} on_change={set_ticked} />
            {ticked.length > 1 && <p className="ofr-sub-text">{t("offer_multi_hint")}</p>}
          </>
        )}
        <div className="ofr-footer">
          {platform !== null && (
            <button type="button" className="btn btn-secondary" onClick={() => set_platform(null)}>
              {t("common_back")}
            </button>
          )}
          <button type="button" className="btn btn-secondary" onClick={flows.close_new_offer}>
            {t("common_cancel")}
          </button>
          {platform !== null && (
            <button
              type="button"
              className="btn btn-primary"
              data-action="create-draft"
              disabled={busy || ticked.length === 0}
              onClick={() => void flows.create_draft(platform, ticked)}
            >
              {busy ? t("common_please_wait") : t("offer_create_for_account")}
            </button>
          )}
        </div>
      </div>
    </CommerceModal>
  );
}
