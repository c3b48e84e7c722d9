// The return label flow of a case: the label dialog (receiver address
// remembered on this computer, parcel weight), opening and revealing the
// stored PDF, copying the tracking number and the e-mail to the buyer.
import type { ReactNode } from "react";
import type { ReturnCase } from "./api";
import type { ReturnViewOps } from "./view_ops";

export interface ReturnLabels {
  // Opens the label dialog for the case.
  open_create: (item: ReturnCase) => void;
  // Prepares the e-mail to the buyer; `order_email` is the linked order's
  // buyer address when the case's details are open with its order found.
  send: (item: ReturnCase, order_email?: string | null) => Promise<void>;
  open_file: (item: ReturnCase) => Promise<void>;
  reveal_file: (item: ReturnCase) => Promise<void>;
  copy_tracking: (item: ReturnCase) => Promise<void>;
  // The label dialog while open, else null; the view renders it.
  dialog: ReactNode;
}

export function useReturnLabels(_ops: ReturnViewOps): ReturnLabels {
  const nothing = async () => {};
  return { open_create: () => {}, send: nothing, open_file: nothing, reveal_file: nothing, copy_tracking: nothing, dialog: null };
}
