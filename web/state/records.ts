// The records the frame loads after sign-in and shares with the views, as
// the application replies them (camelCase keys; absent optional values as
// null or missing).

// One connected account (marketplace or carrier) of `get_integrations`.
export interface Integration {
  id: string;
  platform: string;
  accountKey?: string | null;
  accountName?: string | null;
  status?: string | null;
  errorAction?: string | null;
  errorMessage?: string | null;
  collectOrders?: boolean;
}

// The key an account goes by in the import quota, the progress steps and the
// commands: its account key, else its account name.
export function integration_account_key(integration: { accountKey?: string | null; accountName?: string | null }): string {
  return (integration.accountKey ?? "") || (integration.accountName ?? "");
}

// The InPost ShipX connection of `get_inpost_integration`.
export interface ShipxConnection {
  connected?: boolean;
  orgId?: string | number | null;
  orgName?: string | null;
}

// One Allegro account of `get_allegro_accounts` (under "accounts").
export interface AllegroAccount {
  integrationId: string;
  allegroId: string;
  login: string;
  firstName: string | null;
  lastName: string | null;
  email: string | null;
  accountName: string;
}

// One printer of `list_printers`.
export interface PrinterInfo {
  name: string;
  isDefault: boolean;
  offline: boolean;
  status: string;  // a message key, print_status_*
  jobs: number;
}
