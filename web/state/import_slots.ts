// What the frame hands a view with a marketplace import (offers, returns)
// from the sync pieces: the import account list, the sync progress panel and
// summary banner, and the import quota and progress snapshot services (the
// sync folder is a view of its own, so the views do not reach into it).
import type { ReactNode } from "react";
import type { Integration } from "./records";
import type { SyncSnapshot, SyncSummary } from "./sync_progress";

export interface ImportListProps {
  accounts: Integration[];
  busy: boolean;
  importing_key: string | null;
  quota_version: number;
  on_import: (account: Integration) => void;
}

export interface ImportServices {
  consume: (account_key: string) => boolean;
  refund: (account_key: string) => void;
  imports_left: (account_key: string) => number;
  write_snapshot: (snapshot: SyncSnapshot) => void;
  remove_snapshot: () => void;
  read_snapshot: () => SyncSnapshot | null;
}

export interface ImportViewSlots {
  progress_panel?: (snapshot: SyncSnapshot) => ReactNode;
  summary_banner?: (summary: SyncSummary, on_dismiss: () => void) => ReactNode;
  // The account list and the quota hint under it.
  import_list?: (props: ImportListProps) => ReactNode;
  import_services?: ImportServices;
}
