// What the frame hands the returns view from the sync pieces: the import
// account list with its allowance hint, the sync progress panel and summary
// banner, and the allowance and progress snapshot of the return import (the
// sync folder is a view of its own, so the view does not reach into it).
import type { ReactNode } from "react";
import type { Integration } from "../state/records";
import type { SyncSnapshot, SyncSummary } from "../state/sync_progress";

export interface ReturnImportListProps {
  accounts: Integration[];
  busy: boolean;
  importing_key: string | null;
  quota_version: number;
  on_import: (account: Integration) => void;
}

export interface ReturnImportServices {
  consume: (account_key: string) => boolean;
  refund: (account_key: string) => void;
  imports_left: (account_key: string) => number;
  write_snapshot: (snapshot: SyncSnapshot) => void;
  remove_snapshot: () => void;
  read_snapshot: () => SyncSnapshot | null;
}

export interface ReturnViewSlots {
  progress_panel?: (snapshot: SyncSnapshot) => ReactNode;
  summary_banner?: (summary: SyncSummary, on_dismiss: () => void) => ReactNode;
  // The account list and the allowance hint under it.
  import_list?: (props: ReturnImportListProps) => ReactNode;
  import_services?: ReturnImportServices;
}
