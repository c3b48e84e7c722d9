// What the frame hands the offers view from the sync pieces: the import
// account list, the sync progress panel and summary banner, and the import
// quota and progress snapshot services (the sync folder is a view of its
// own, so the view does not reach into it).
import type { ReactNode } from "react";
import type { SyncSnapshot, SyncSummary } from "../state/sync_progress";
import type { Integration } from "../state/records";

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

export interface OfferViewSlots {
  progress_panel?: (snapshot: SyncSnapshot) => ReactNode;
  summary_banner?: (summary: SyncSummary, on_dismiss: () => void) => ReactNode;
  import_list?: (props: ImportListProps) => ReactNode;
  import_services?: ImportServices;
}
