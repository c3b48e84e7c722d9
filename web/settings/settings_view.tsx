// The settings view: hints, the signed-in account, updates, language,
// appearance, printing, the order synchronisation interval, local data and
// disk space, error reporting, password change and sign-out, one card each
// (a file per card beside this one). What it shows of the frame comes in as
// properties; the printing card is the frame's to hand in (`print_card`).
import type { ReactNode } from "react";
import { useLanguage } from "../i18n/language";
import { CommerceHeader, CommercePage } from "../shared/commerce/commerce";
import { useFrameIfAny, type Theme } from "../state/shared_state";
import type { Updates } from "../state/updates";
import { AccountCard } from "./account_card";
import { AppearanceCard } from "./appearance_card";
import { DiagnosticsCard } from "./diagnostics_card";
import { HintsCard } from "./hints_card";
import { LanguageCard } from "./language_card";
import { PasswordCard } from "./password_card";
import { StorageCard } from "./storage_card";
import { SyncIntervalCard } from "./sync_interval_card";
import { UpdatesCard } from "./updates_card";
import "./settings_view.css";

export interface SettingsProps {
  email: string;
  integrations_count: number;
  theme: Theme;
  set_theme: (theme: Theme) => void;
  sync_interval: number;
  set_sync_interval: (minutes: number) => void;
  on_logout: () => void;
  updates?: Updates;
  // The printing card, between appearance and the sync interval.
  print_card?: ReactNode;
  // After a full wipe, so that the frame reloads its data (the frame's order
  // refresh when not given).
  on_purged?: () => void;
}

export function SettingsView(props: SettingsProps) {
  const { t } = useLanguage();
  const frame = useFrameIfAny();
  const on_purged = props.on_purged ?? frame?.refresh_orders ?? (() => {});

  return (
    <CommercePage>
      <CommerceHeader title={t("menu_settings")} subtitle={t("set_subtitle")} />
      <div className="settings-cards">
        <HintsCard />
        <AccountCard email={props.email} integrations_count={props.integrations_count} />
        {props.updates && <UpdatesCard updates={props.updates} />}
        <LanguageCard />
        <AppearanceCard theme={props.theme} set_theme={props.set_theme} />
        {props.print_card}
        <SyncIntervalCard sync_interval={props.sync_interval} set_sync_interval={props.set_sync_interval} />
        <StorageCard on_purged={on_purged} />
        <DiagnosticsCard />
        <PasswordCard />
        <button type="button" className="btn btn-danger settings-logout" onClick={props.on_logout}>
          {t("menu_logout")}
        </button>
      </div>
    </CommercePage>
  );
}
