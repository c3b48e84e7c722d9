// The printing panel of the settings view: the engine a print would use,
// a printer and number of copies for shipping labels and for invoices (each
// with a test page), and the journal of recent prints with a reprint
// button. The printing itself belongs to the application; the panel only
// reads and saves the settings and starts the commands.
import { useCallback, useEffect, useState } from "react";
import { error_text } from "../bridge/call_command";
import { useLanguage } from "../i18n/language";
import {
  get_print_settings,
  list_print_jobs,
  list_printers,
  print_engine_status,
  print_test_page,
  reprint_job,
  save_print_settings,
  type EngineStatus,
  type PrinterInfo,
  type PrintJob,
  type PrintKind,
  type PrintSettings,
  type PrintTarget,
} from "./api";
import { CheckIcon, PrinterIcon, RefreshIcon, WarningIcon } from "./icons";
import { copies_from_input, DEFAULT_SETTINGS, engine_name_key, printer_options } from "./print_settings_model";
import { note, note_text, type Note } from "../shared/notes";
import "./print_settings_panel.css";

const KINDS: readonly { kind: PrintKind; name: string; description: string }[] = [
  { kind: "label", name: "print_kind_label", description: "print_kind_label_desc" },
  { kind: "invoice", name: "print_kind_invoice", description: "print_kind_invoice_desc" },
];

interface Message {
  note: Note;
  ok: boolean;
}

export function PrintSettingsPanel() {
  const { t, locale } = useLanguage();
  const [printers, set_printers] = useState<PrinterInfo[]>([]);
  const [engine, set_engine] = useState<EngineStatus | null>(null);
  const [settings, set_settings] = useState<PrintSettings>(DEFAULT_SETTINGS);
  const [jobs, set_jobs] = useState<PrintJob[]>([]);
  const [saving, set_saving] = useState(false);
  const [testing, set_testing] = useState<PrintKind | null>(null);
  const [reprinting, set_reprinting] = useState<number | null>(null);
  const [message, set_message] = useState<Message | null>(null);

  const fail = useCallback((failure: unknown) => set_message({ note: { failure }, ok: false }), []);

  // The engine box does not depend on the printer list: without a print
  // system the list fails, and the box is what tells the user that prints
  // open in the PDF viewer. On opening a failed list only leaves the list
  // empty (the "no printers" note says so): the card shows no error before
  // the user did anything; the refresh button shows it.
  const load_printers = useCallback(
    async (shown: boolean) => {
      const report = (failure: unknown) => (shown ? fail(failure) : console.error("list_printers", failure));
      try {
        set_printers(await list_printers());
      } catch (failure) {
        report(failure);
      }
      try {
        set_engine(await print_engine_status());
      } catch (failure) {
        report(failure);
      }
    },
    [fail],
  );

  const load_jobs = useCallback(async () => {
    try {
      set_jobs(await list_print_jobs());
    } catch {
      // The previous list stays.
    }
  }, []);

  useEffect(() => {
    void (async () => {
      await load_printers(false);
      try {
        set_settings(await get_print_settings());
      } catch {
        // The defaults stay.
      }
      await load_jobs();
    })();
  }, [load_printers, load_jobs]);

  const edit = (kind: PrintKind, change: Partial<PrintTarget>) => {
    set_message(null);
    set_settings((previous) => ({ ...previous, [kind]: { ...previous[kind], ...change } }));
  };

  const save = async () => {
    set_saving(true);
    try {
      set_settings(await save_print_settings(settings));
      set_message({ note: note("print_saved"), ok: true });
    } catch (failure) {
      fail(failure);
    } finally {
      set_saving(false);
    }
  };

  // The test page prints with the settings as edited: they are saved first.
  const test = async (kind: PrintKind) => {
    set_testing(kind);
    try {
      const saved = await save_print_settings(settings);
      set_settings(saved);
      await print_test_page(saved[kind].printer, kind);
      set_message({ note: note("print_test_sent"), ok: true });
    } catch (failure) {
      fail(failure);
    } finally {
      set_testing(null);
      await load_jobs();
    }
  };

  const reprint = async (job: PrintJob) => {
    set_reprinting(job.id);
    try {
      await reprint_job(job.id);
      set_message({ note: note("print_reprint_sent"), ok: true });
    } catch (failure) {
      fail(failure);
    } finally {
      set_reprinting(null);
      await load_jobs();
    }
  };

  const date_text = (iso: string) => {
    const date = new Date(iso);
    return Number.isNaN(date.getTime()) ? iso : date.toLocaleString(locale);
  };

  return (
    <>
      <section className="card elev-sm print-panel" aria-label={t("print_section")}>
        <div className="print-panel-head">
          <div>
            <h3 className="print-title">{t("print_section")}</h3>
            <div className="print-muted">{t("print_section_desc")}</div>
          </div>
          <button
            type="button"
            className="btn btn-secondary btn-icon"
            title={t("print_refresh_printers")}
            aria-label={t("print_refresh_printers")}
            onClick={() => void load_printers(true)}
          >
            <RefreshIcon />
          </button>
        </div>

        {engine && (
          <div className={`print-engine ${engine.kind === "pdfium" ? "print-good" : "print-warn"}`} data-engine={engine.kind}>
            <div className="print-engine-name">
              {engine.kind === "pdfium" ? <CheckIcon /> : <WarningIcon />} {t("print_engine")}: {t(engine_name_key(engine.kind))}
            </div>
            <div className="print-muted">{t(engine.hint || "print_engine_hint_none")}</div>
          </div>
        )}

        {printers.length === 0 && <div className="print-warn print-note">{t("print_no_printers")}</div>}

        {KINDS.map(({ kind, name, description }) => {
          const target = settings[kind];
          const chosen = printers.find((printer) => printer.name === target.printer);
          return (
            <div className="print-kind" key={kind} data-kind={kind}>
              <div className="print-kind-name">{t(name)}</div>
              <div className="print-muted">{t(description)}</div>
              <div className="print-kind-fields">
                <label className="form-field">
                  <span className="form-field-label">{t("print_printer")}</span>
                  <select
                    value={target.printer ?? ""}
                    onChange={(event) => edit(kind, { printer: event.target.value === "" ? null : event.target.value })}
                  >
                    <option value="">{t("print_use_system_default")}</option>
                    {printer_options(printers, target.printer).map((option) => (
                      <option key={option.value} value={option.value}>
                        {option.label}
                      </option>
                    ))}
                  </select>
                </label>
                <label className="form-field print-copies">
                  <span className="form-field-label">{t("print_copies")}</span>
                  <input
                    type="number"
                    min={1}
                    max={20}
                    value={target.copies}
                    onChange={(event) => edit(kind, { copies: copies_from_input(event.target.value) })}
                  />
                </label>
                <button type="button" className="btn btn-secondary" disabled={testing !== null} onClick={() => void test(kind)}>
                  {testing === kind ? t("print_testing") : t("print_test")}
                </button>
              </div>
              {chosen && (
                <div className={`print-printer-status${chosen.offline ? " print-bad" : ""}`}>
                  {t(chosen.status)}
                  {chosen.jobs > 0 && ` · ${t("print_status_jobs", { count: chosen.jobs })}`}
                </div>
              )}
            </div>
          );
        })}

        {message && (
          <div className={`print-message ${message.ok ? "print-good" : "print-bad"}`} role="status">
            {note_text(message.note, t)}
          </div>
        )}
        <div className="print-actions">
          <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
            {saving ? t("print_saving") : t("print_save")}
          </button>
        </div>
      </section>

      <section className="card elev-sm print-panel" aria-label={t("print_history")}>
        <h3 className="print-title">{t("print_history")}</h3>
        <div className="print-muted">{t("print_history_desc")}</div>
        {jobs.length === 0 ? (
          <div className="print-muted print-note">{t("print_history_empty")}</div>
        ) : (
          <ul className="print-jobs">
            {jobs.map((job) => {
              const kind = KINDS.find((entry) => entry.kind === job.kind) ?? KINDS[0];
              const details = [date_text(job.createdAt), t(kind.name)];
              if (job.printer) details.push(job.printer);
              if (job.copies > 1) details.push(t("print_copies_short", { count: job.copies }));
              const ok = job.status === "ok";
              return (
                <li className="print-job" key={job.id} data-job={job.id}>
                  <span className={`print-dot ${ok ? "print-dot-good" : "print-dot-bad"}`} aria-hidden="true" />
                  <div className="print-job-body">
                    <div className="print-job-document">{job.document}</div>
                    <div className="print-muted">{details.join(" · ")}</div>
                    {!ok && job.message && <div className="print-bad">{error_text(job.message, t)}</div>}
                  </div>
                  <span className={ok ? "print-good" : "print-bad"}>{ok ? t("print_job_ok") : t("print_job_error")}</span>
                  <button
                    type="button"
                    className="btn btn-ghost btn-icon"
                    title={t("print_reprint")}
                    aria-label={t("print_reprint")}
                    disabled={!job.reprintable || reprinting !== null}
                    onClick={() => void reprint(job)}
                  >
                    <PrinterIcon />
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </section>
    </>
  );
}
