// The actions of the returns view: one at a time (the busy flag, and a
// guard set before the flag reaches the screen), the error and success
// bars, the confirmation of the refund, close, rejection and deletion, the
// rejection form of Allegro returns, the opened details and case editor,
// the label flow, and the marketplace import. A successful action reloads
// the list (whatever the cache's age) before the busy flag drops.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { error_text } from "../bridge/call_command";
import type { useLanguage } from "../i18n/language";
import { platform_has, short_platform_name } from "../shared/channels";
import { money_text } from "../shared/money";
import { note, type Note } from "../shared/notes";
import type { ImportViewSlots } from "../state/import_slots";
import type { Integration } from "../state/records";
import {
  delete_return,
  execute_return_refund,
  reject_marketplace_return,
  sync_marketplace_return_platform,
  transition_return,
  type ReturnCase,
  type ReturnStatus,
} from "./api";
import { case_ref } from "./return_format";
import {
  import_accounts,
  import_steps,
  progress_text,
  run_return_import,
  stored_progress,
  summary_text,
  type ImportProgress,
  type ImportSummary,
} from "./return_import_run";
import { useReturnLabels } from "./return_labels";
import { cached_list, rejection_blocked, type ConfirmAction, type RowAction } from "./returns_model";
import type { ReturnViewOps } from "./view_ops";

export interface Confirmation {
  item: ReturnCase;
  action: ConfirmAction;
}

export interface RejectionForm {
  item: ReturnCase;
  code: string;
  reason: string;
}

interface Deps {
  integrations: Integration[];
  reload: () => Promise<void>;
  slots: ImportViewSlots;
  now: () => number;
  t: ReturnType<typeof useLanguage>["t"];
  locale: string;
  language: ReturnType<typeof useLanguage>["language"];
}

export function useReturnActions({ integrations, reload, slots, now, t, locale, language }: Deps) {
  const [busy, set_busy] = useState(false);
  const [error, set_error] = useState<Note | null>(null);
  const [success, set_success] = useState<Note | null>(null);
  const [confirming, set_confirming] = useState<Confirmation | null>(null);
  const [rejecting, set_rejecting] = useState<RejectionForm | null>(null);
  const [details_id, set_details_id] = useState<number | null>(null);
  const [editor_id, set_editor_id] = useState<number | null>(null);
  const [import_open, set_import_open] = useState(false);
  const [progress, set_progress] = useState<ImportProgress | null>(() => {
    const stored = slots.import_services?.read_snapshot();
    return stored ? stored_progress(stored) : null;
  });
  const [ended, set_summary] = useState<ImportSummary | null>(null);
  // Worded when shown: a language switch re-words them.
  const snapshot = useMemo(
    () => (progress ? progress_text(progress, t, (failure) => error_text(failure, t), language) : null),
    [progress, t, language],
  );
  const summary = useMemo(() => (ended ? summary_text(ended, t, (failure) => error_text(failure, t)) : null), [ended, t]);
  const [importing_key, set_importing_key] = useState<string | null>(null);
  const [quota_version, set_quota_version] = useState(0);
  const live = useRef(true);
  // Set from the start of an action to its end, before the busy flag has
  // reached the screen: a second press in between starts nothing.
  const running = useRef(false);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const ops: ReturnViewOps = useMemo(
    () => ({ busy, set_busy, set_error, set_success, error, success, reload, integrations }),
    [busy, error, success, reload, integrations],
  );
  const labels = useReturnLabels(ops);

  // One action at a time: busy on, bars cleared, the list reloaded after a
  // success only.
  const run = useCallback(
    async (command: () => Promise<unknown>): Promise<boolean> => {
      if (running.current) return false;
      running.current = true;
      set_busy(true);
      set_error(null);
      set_success(null);
      try {
        try {
          await command();
        } catch (failure) {
          set_error({ failure });
          return false;
        }
        await reload();
        return true;
      } finally {
        running.current = false;
        set_busy(false);
      }
    },
    [reload],
  );

  const step = useCallback((item: ReturnCase, target: ReturnStatus) => run(() => transition_return(item.id, target)), [run]);

  const on_action = useCallback(
    (item: ReturnCase, action: RowAction) => {
      switch (action.kind) {
        case "details":
          set_details_id(item.id);
          return;
        case "edit":
          set_editor_id(item.id);
          return;
        case "label_send":
          void labels.send(item);
          return;
        case "label_create":
          labels.open_create(item);
          return;
        case "step":
          if (action.step.target === "CLOSED") set_confirming({ item, action: "close" });
          else void step(item, action.step.target);
          return;
        case "reject":
        case "refund":
        case "delete":
          set_confirming({ item, action: action.kind });
      }
    },
    [labels, step],
  );

  const confirm = () => {
    if (!confirming || busy) return;
    const { item, action } = confirming;
    set_confirming(null);
    if (action === "refund")
      void run(() => execute_return_refund(item.id)).then((done) => {
        if (!done || !live.current) return;
        // The case as reloaded: REFUNDED when Allegro finished the refund at
        // once, else still ACCEPTED with the refund under way.
        const fresh = (cached_list() ?? []).find((entry) => entry.id === item.id) ?? item;
        const amount = money_text(Number(fresh.refundAmount) || 0, fresh.currency, locale);
        set_success(
          note(fresh.status === "REFUNDED" ? "return_refund_done_toast" : "return_refund_sent_toast", { amount, ref: case_ref(fresh) }),
        );
      });
    else if (action === "close") void step(item, "CLOSED");
    else if (action === "delete") void run(() => delete_return(item.id));
    else if (platform_has(item.sourcePlatform, "marketplace_returns"))
      set_rejecting({ item, code: "REFUND_REJECTED", reason: item.reasonDetails ?? "" });
    else void step(item, "REJECTED");
  };

  const submit_rejection = async () => {
    if (!rejecting || busy || rejection_blocked(rejecting.code, rejecting.reason)) return;
    const { item, code, reason } = rejecting;
    if (await run(() => reject_marketplace_return(item.id, code, reason))) set_rejecting(null);
  };

  // ---- Import ----
  const offered = useMemo(() => import_accounts(integrations), [integrations]);
  const services = slots.import_services;
  const import_all_count = services ? import_steps(offered, services.imports_left, short_platform_name).length : 0;

  const run_import = async (chosen: readonly Integration[]) => {
    if (!services || busy || running.current) return;
    if (import_steps(chosen, services.imports_left, short_platform_name).length === 0) return;
    running.current = true;
    set_busy(true);
    set_error(null);
    set_success(null);
    set_summary(null);
    try {
      const outcome = await run_return_import(chosen, {
        services,
        sync: sync_marketplace_return_platform,
        t,
        error_text: (failure) => error_text(failure, t),
        short_name: short_platform_name,
        language,
        now,
        on_account: (key) => live.current && set_importing_key(key),
        on_snapshot: (next) => live.current && set_progress(next),
      });
      if (outcome.summary && live.current) set_summary(outcome.summary);
      if (outcome.reload) await reload();
    } catch (failure) {
      if (live.current) set_error({ failure });
    } finally {
      running.current = false;
      if (live.current) {
        set_importing_key(null);
        set_busy(false);
        set_quota_version((version) => version + 1);
      }
    }
  };

  const import_props = {
    accounts: offered,
    busy,
    importing_key,
    quota_version,
    on_import: (account: Integration) => void run_import([account]),
  };

  return {
    busy,
    error,
    success,
    ops,
    labels,
    on_action,
    confirming,
    cancel_confirm: () => set_confirming(null),
    confirm,
    rejecting,
    set_rejecting,
    submit_rejection,
    details_id,
    close_details: () => set_details_id(null),
    editor_id,
    open_editor: (item: ReturnCase) => {
      set_details_id(null);
      set_editor_id(item.id);
    },
    close_editor: () => set_editor_id(null),
    import_open,
    set_import_open,
    import_props,
    import_all_count,
    import_all: () => void run_import(offered),
    importing: importing_key !== null,
    snapshot,
    summary,
    dismiss_summary: () => set_summary(null),
  };
}
