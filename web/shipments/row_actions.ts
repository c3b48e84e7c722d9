// The actions of a shipment row (and of its details): track, copy, label
// and print. Track and the two label actions run through one guard per
// row, so the row's buttons are disabled while one runs and a double click
// acts once. A label is the stored file, else for an Allegro shipment the
// file `get_label` fetches, else the action fails with `labelUnavailable`.
import { useCallback, useMemo, useRef, useState } from "react";
import { failure_note, note, type Note } from "../shared/notes";
import { get_label, open_file, open_url, print_label } from "./api";
import { label_request, type ShipmentRow } from "./shipments_model";

export interface ActionMessage {
  tone: "error" | "info";
  note: Note;
}

// Its message is the key of the sentence shown after "Operacja nie powiodła się: ".
class LabelUnavailable extends Error {
  constructor() {
    super("i18n:shp_label_unavailable");
  }
}

export async function label_path_of(row: ShipmentRow, fetch_label = get_label): Promise<string> {
  if (row.shipment?.labelPath) return row.shipment.labelPath;
  if (row.shipment?.provider === "allegro_wza") return fetch_label(label_request(row));
  throw new LabelUnavailable();
}

export function useRowActions() {
  const [busy, set_busy] = useState<ReadonlySet<string>>(new Set());
  const running = useRef(new Set<string>());
  const [message, set_message] = useState<ActionMessage | null>(null);

  const guarded = useCallback(async (row: ShipmentRow, work: () => Promise<unknown>) => {
    if (running.current.has(row.key)) return;
    running.current.add(row.key);
    set_busy(new Set(running.current));
    set_message(null);
    try {
      await work();
    } catch (failure) {
      set_message({ tone: "error", note: failure_note("shp_action_failed", failure) });
    } finally {
      running.current.delete(row.key);
      set_busy(new Set(running.current));
    }
  }, []);

  const track = useCallback(
    (row: ShipmentRow, link: string | null) => {
      if (!link) {
        set_message({ tone: "error", note: note("shp_tracking_unavailable") });
        return;
      }
      void guarded(row, () => open_url(link));
    },
    [guarded],
  );
  const open_label = useCallback((row: ShipmentRow) => void guarded(row, async () => open_file(await label_path_of(row))), [guarded]);
  const print = useCallback((row: ShipmentRow) => void guarded(row, async () => print_label(await label_path_of(row))), [guarded]);
  const copy = useCallback(async (number: string) => {
    set_message(null);
    try {
      await navigator.clipboard.writeText(number);
      set_message({ tone: "info", note: note("shp_copied") });
    } catch {
      set_message({ tone: "error", note: note("shp_copied_fallback") });
    }
  }, []);

  const handlers = useMemo(() => ({ track, open_label, print, copy }), [track, open_label, print, copy]);
  return { busy, message, set_message, handlers };
}

export type RowActions = ReturnType<typeof useRowActions>["handlers"];
