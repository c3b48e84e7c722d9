// The details of one return case beside its order, and the case editor.
import type { ReturnCase } from "./api";
import type { ReturnLabels } from "./return_labels";
import type { ReturnViewOps } from "./view_ops";

export interface ReturnDetailsProps {
  ops: ReturnViewOps;
  // The open case: the view passes the reloaded record of the same id after
  // every reload.
  item: ReturnCase;
  labels: ReturnLabels;
  on_close: () => void;
  // Closes the details and opens the editor for the same case.
  on_edit: (item: ReturnCase) => void;
}

export function ReturnDetailsDialog(_props: ReturnDetailsProps) {
  return null;
}

export interface ReturnEditorProps {
  ops: ReturnViewOps;
  item: ReturnCase;
  on_close: () => void;
}

export function ReturnEditorDialog(_props: ReturnEditorProps) {
  return null;
}
