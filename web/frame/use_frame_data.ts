// The data the frame shares with the views and its loads: the first load
// after sign-in (again whenever the identity changes), the reload of the
// lists after an account change, and the orders refresh that raises the
// data version the views reload on. A failed load is logged and keeps the
// previous value.
//
// The ready-to-ship list is read by the courier planner, which offers (and
// may create by itself) shipments for its orders without one: a refresh
// may overlap another load of it, so only the newest load's answer is kept,
// and until it has answered the list counts as loading.
import { useCallback, useEffect, useRef, useState } from "react";
import type { OrderRow } from "../shared/orders/order_row";
import type { AllegroAccount, Integration, PrinterInfo, ShipxConnection } from "../state/records";
import type { FrameShared } from "../state/shared_state";
import { read_key } from "../state/storage";
import * as commands from "./api";
import { USER_EMAIL_KEY, load_after_sign_in, type RetentionOutcome } from "./frame_model";

// The reply of `get_allegro_accounts` holds its list under "accounts".
function accounts_of(reply: unknown): AllegroAccount[] {
  return (reply as { accounts?: AllegroAccount[] } | null)?.accounts ?? [];
}

function list_of(reply: unknown): Integration[] {
  return Array.isArray(reply) ? (reply as Integration[]) : [];
}

// The frame's share of the loaded data, as the shared state declares it,
// with the setters only the frame itself uses.
export interface FrameData extends Pick<
  FrameShared,
  | "email"
  | "integrations"
  | "allegro_accounts"
  | "printers"
  | "shipx"
  | "ready_to_ship"
  | "ready_to_ship_loading"
  | "data_version"
  | "first_load_pending"
  | "refresh_orders"
  | "refresh_integrations"
> {
  set_email: (email: string) => void;
  // The e-mail a password sign-in stored (empty when none).
  adopt_stored_email: () => void;
  set_integrations: (list: Integration[]) => void;
  reload_lists: () => void;
  // What the automatic retention run of this sign-in removed or kept, until dismissed.
  retention_outcome: RetentionOutcome | null;
  dismiss_retention_outcome: () => void;
}

// `user_id` is the signed-in identity (null when signed out); `loading`
// holds the loads back until the session's first check has answered.
export function useFrameData(user_id: string | null, loading: boolean): FrameData {
  const [email, set_email] = useState(() => read_key(USER_EMAIL_KEY) ?? "");
  const [integrations, set_integrations] = useState<Integration[]>([]);
  const [allegro_accounts, set_allegro_accounts] = useState<AllegroAccount[]>([]);
  const [printers, set_printers] = useState<PrinterInfo[]>([]);
  const [shipx, set_shipx] = useState<ShipxConnection | null>({ connected: false });
  const [ready_to_ship, set_ready_to_ship] = useState<OrderRow[] | null>(null);
  const [ready_to_ship_loading, set_ready_to_ship_loading] = useState(false);
  const [retention_outcome, set_retention_outcome] = useState<RetentionOutcome | null>(null);
  const ready_request = useRef(0);
  const [data_version, set_data_version] = useState(0);
  const [first_load_pending, set_first_load_pending] = useState(true);

  // A failure keeps the list it had and ends the loading all the same.
  const load_ready_to_ship = useCallback(async () => {
    const request = ++ready_request.current;
    set_ready_to_ship_loading(true);
    try {
      const list = await commands.get_orders_ready_to_ship();
      if (request === ready_request.current) set_ready_to_ship(list);
    } finally {
      if (request === ready_request.current) set_ready_to_ship_loading(false);
    }
  }, []);

  const refresh_orders = useCallback(() => {
    load_ready_to_ship().catch((failure) => console.error("get_orders_ready_to_ship", failure));
    set_data_version((version) => version + 1);
  }, [load_ready_to_ship]);

  // Loads the accounts again; a failure keeps the held list and reaches the caller.
  const refresh_integrations = useCallback(async () => {
    const list = list_of(await commands.get_integrations());
    set_integrations(list);
    return list;
  }, []);

  const reload_lists = useCallback(() => {
    refresh_orders();
    commands.get_allegro_accounts().then(
      (reply) => set_allegro_accounts(accounts_of(reply)),
      (failure) => console.error("get_allegro_accounts", failure),
    );
    commands.get_integrations().then(
      (list) => set_integrations(list_of(list)),
      (failure) => console.error("get_integrations", failure),
    );
    // A ShipX token connected or removed changes what the shipment form offers.
    commands.get_inpost_integration().then(set_shipx, (failure) => console.error("get_inpost_integration", failure));
  }, [refresh_orders]);

  useEffect(() => {
    if (loading) return;
    if (!user_id) {
      set_first_load_pending(false);
      return;
    }
    let live = true;
    void load_after_sign_in(
      {
        ready_to_ship: load_ready_to_ship,
        allegro_accounts: commands.get_allegro_accounts,
        printers: commands.list_printers,
        shipx: commands.get_inpost_integration,
        integrations: commands.get_integrations,
        current_user: commands.get_current_user,
        retention: commands.run_retention_if_due,
      },
      {
        // Each value is the reply of the command above it, as typed there;
        // the ready-to-ship load keeps its answer itself.
        ready_to_ship: () => {},
        allegro_accounts: (value) => live && set_allegro_accounts(accounts_of(value)),
        printers: (value) => live && set_printers(value as PrinterInfo[]),
        shipx: (value) => live && set_shipx(value as ShipxConnection | null),
        integrations: (value) => live && set_integrations(list_of(value)),
        email: (value) => live && set_email(value),
        refresh_orders,
        retention_outcome: (outcome) => live && set_retention_outcome(outcome),
        log: (label, failure) => console.error(label, failure),
      },
    ).finally(() => live && set_first_load_pending(false));
    return () => {
      live = false;
    };
  }, [user_id, loading, refresh_orders, load_ready_to_ship]);

  const adopt_stored_email = useCallback(() => set_email(read_key(USER_EMAIL_KEY) ?? ""), []);

  return {
    email,
    set_email,
    adopt_stored_email,
    integrations,
    set_integrations,
    allegro_accounts,
    printers,
    shipx,
    ready_to_ship,
    ready_to_ship_loading,
    data_version,
    first_load_pending,
    refresh_orders,
    refresh_integrations,
    reload_lists,
    retention_outcome,
    dismiss_retention_outcome: useCallback(() => set_retention_outcome(null), []),
  };
}
