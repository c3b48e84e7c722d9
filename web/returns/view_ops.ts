// What the returns view lends to the dialogs that live in it (the details,
// the case editor, the label dialog and the label actions): one busy flag,
// one pair of message bars and one reload for all of them.
import type { Note } from "../shared/notes";
import type { Integration } from "../state/records";
import { platform_has } from "../shared/channels/platforms";

export interface ReturnViewOps {
  busy: boolean;
  set_busy: (busy: boolean) => void;
  set_error: (note: Note | null) => void;
  set_success: (note: Note | null) => void;
  // The messages of the bars now, which the dialogs show again inside
  // themselves: the view's bars lie under the darkened layer.
  error: Note | null;
  success: Note | null;
  // Fetches the list again whatever the cache's age.
  reload: () => Promise<void>;
  // The integrations the view fetched last.
  integrations: readonly Integration[];
}

// A ShipX connection exists when some integration is InPost and not in error.
export function has_shipx(integrations: readonly Integration[]): boolean {
  return integrations.some((item) => platform_has(item.platform, "carrier") && item.status !== "ERROR");
}
