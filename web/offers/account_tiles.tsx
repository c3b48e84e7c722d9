// The platform tiles and account check boxes of the new-offer and transfer
// dialogs.
import { plural_pl } from "../i18n/plural";
import { PlatformLogo } from "../shared/channels";
import type { Integration } from "../state/records";
import { integration_account_key } from "./offers_model";
import { OFFER_PLATFORMS, short_platform_name } from "./platforms";
import { platform_has } from "../shared/channels/platforms";

// The distinct platforms of the integrations in the order they first occur,
// without the ShipX connection (it carries no offers).
export function offer_platforms(integrations: readonly Integration[]): string[] {
  const seen: string[] = [];
  for (const entry of integrations)
    if (!platform_has(entry.platform, "carrier") && !seen.includes(entry.platform)) seen.push(entry.platform);
  return seen;
}

export function platform_accounts(integrations: readonly Integration[], platform: string): Integration[] {
  return integrations.filter((entry) => entry.platform === platform);
}

export function accounts_text(n: number, t: (key: string, params?: Record<string, unknown>) => string): string {
  return t(plural_pl(n, "offer_platform_accounts_one", "offer_platform_accounts_few", "offer_platform_accounts_many"), { n });
}

export function PlatformTiles({
  platforms,
  chosen,
  busy,
  note,
  on_choose,
}: {
  platforms: string[];
  chosen: string | null;
  busy: boolean;
  note: (platform: string, supported: boolean) => string;
  on_choose: (platform: string) => void;
}) {
  return (
    <div className="ofr-tiles">
      {platforms.map((platform) => {
        const supported = OFFER_PLATFORMS.includes(platform);
        return (
          <button
            key={platform}
            type="button"
            className={`ofr-tile${chosen === platform ? " active" : ""}`}
            data-platform={platform}
            disabled={busy || !supported}
            aria-pressed={chosen === platform}
            onClick={() => on_choose(platform)}
          >
            <PlatformLogo platform={platform} fallback={short_platform_name(platform)} size={28} />
            <strong>{short_platform_name(platform)}</strong>
            <span className="ofr-sub">{note(platform, supported)}</span>
          </button>
        );
      })}
    </div>
  );
}

export function AccountChecks({
  accounts,
  ticked,
  busy,
  on_change,
}: {
  accounts: readonly Integration[];
  ticked: readonly string[];
  busy: boolean;
  on_change: (ticked: string[]) => void;
}) {
  return (
    <div className="ofr-accounts">
      {accounts.map((account) => {
        const key = integration_account_key(account);
        return (
          <label key={`${account.platform}::${key}`} className="ofr-account">
            <input
              type="checkbox"
              disabled={busy}
              checked={ticked.includes(key)}
              onChange={(event) => on_change(event.target.checked ? [...ticked, key] : ticked.filter((item) => item !== key))}
            />
            <span>
              <strong>{account.accountName || key}</strong> <span className="ofr-sub">{short_platform_name(account.platform)}</span>
            </span>
          </label>
        );
      })}
    </div>
  );
}
