// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { reset_command_errors_for_test } from "../bridge/call_command";
import { set_transport_for_test } from "../bridge/transport";
import { LanguageProvider } from "../i18n/language";
import type { PrintJob, PrinterInfo, PrintSettings } from "./api";
import { PrintSettingsPanel } from "./print_settings_panel";
import {
  copies_from_input,
  DEFAULT_SETTINGS,
  printer_options,
  read_engine_status,
  read_print_jobs,
  read_print_settings,
  read_printers,
} from "./print_settings_model";

type Reply = unknown | ((args: Record<string, unknown>) => unknown);

// A transport that answers each command from `replies` (a thrown value for
// failures) and records every call.
function fake_application(replies: Record<string, Reply>) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  set_transport_for_test({
    kind: "http",
    async invoke(command, args) {
      calls.push({ command, args: args as Record<string, unknown> });
      const reply = replies[command];
      const value =
        typeof reply === "function" ? (reply as (a: Record<string, unknown>) => unknown)(args as Record<string, unknown>) : reply;
      if (value instanceof Failure) throw value.text;
      return value ?? null;
    },
  });
  return calls;
}

class Failure {
  constructor(readonly text: string) {}
}

const printers: PrinterInfo[] = [
  { name: "Zebra", isDefault: true, offline: false, status: "print_status_ready", jobs: 0 },
  { name: "Biuro", isDefault: false, offline: true, status: "print_status_offline", jobs: 2 },
];
const stored: PrintSettings = { label: { printer: "Stara", copies: 2 }, invoice: { printer: "Biuro", copies: 1 } };
const job = (id: number, change: Partial<PrintJob>): PrintJob => ({
  id,
  createdAt: "2025-01-02T03:04:05+00:00",
  kind: "label",
  document: `dok-${id}.pdf`,
  printer: null,
  copies: 1,
  engine: "pdfium",
  status: "ok",
  message: null,
  reprintable: true,
  ...change,
});

function standard_replies(): Record<string, Reply> {
  return {
    list_printers: printers,
    print_engine_status: {
      kind: "pdfium",
      silent: true,
      pdfiumPath: "/lib/x",
      sumatraPath: "/run/cups/cups.sock",
      hint: "print_engine_hint_ok",
    },
    get_print_settings: stored,
    save_print_settings: (args: Record<string, unknown>) => args.settings,
    list_print_jobs: [
      job(2, { copies: 3, printer: "Zebra" }),
      job(1, { status: "error", engine: null, message: "i18n:err_desktop_operation", reprintable: false, kind: "invoice" }),
    ],
  };
}

const open_panel = async () => {
  render(
    <LanguageProvider>
      <PrintSettingsPanel />
    </LanguageProvider>,
  );
  await screen.findByText("dok-2.pdf");
};

const selects = () => screen.getAllByRole("combobox") as HTMLSelectElement[];
const copies = () => screen.getAllByRole("spinbutton") as HTMLInputElement[];

beforeEach(() => {
  reset_command_errors_for_test();
  window.localStorage.clear();
});
afterEach(() => {
  cleanup();
  set_transport_for_test(null);
});

describe("copies_from_input", () => {
  it.each([
    ["3", 3],
    ["0", 1],
    ["25", 20],
    ["20", 20],
    ["abc", 1],
    ["", 1],
    ["-4", 1],
    ["2.7", 2],
  ])("%j -> %i", (text, expected) => expect(copies_from_input(text)).toBe(expected));
});

describe("printer_options", () => {
  it("stars the default and keeps a stored printer that is gone", () => {
    expect(printer_options(printers, "Stara").map((option) => option.label)).toEqual(["Zebra ★", "Biuro", "Stara"]);
    expect(printer_options(printers, "Biuro")).toHaveLength(2);
    expect(printer_options(printers, null)).toHaveLength(2);
  });
});

describe("reading the printing replies", () => {
  it.each([
    ["null", null, DEFAULT_SETTINGS],
    ["a text", "x", DEFAULT_SETTINGS],
    [
      "no invoice target",
      { label: { printer: "Zebra", copies: 3 } },
      { label: { printer: "Zebra", copies: 3 }, invoice: DEFAULT_SETTINGS.invoice },
    ],
    ["null targets", { label: null, invoice: null }, DEFAULT_SETTINGS],
    // A mistyped printer is the system default; copies are held in range.
    [
      "mistyped members",
      { label: { printer: 7, copies: 99 }, invoice: { printer: "Biuro", copies: "2" } },
      { label: { printer: null, copies: 20 }, invoice: { printer: "Biuro", copies: 1 } },
    ],
  ])("settings from %s", (_name, reply, expected) => expect(read_print_settings(reply)).toEqual(expected));

  it("keeps the sent settings when a save replies without them", () => {
    expect(read_print_settings(null, stored)).toBe(stored);
    expect(read_print_settings({ label: { copies: 4 } }, stored)).toEqual({
      label: { printer: "Stara", copies: 4 },
      invoice: stored.invoice,
    });
  });

  it("reads lists from null, and drops entries it cannot show", () => {
    expect(read_printers(null)).toEqual([]);
    expect(read_print_jobs(null)).toEqual([]);
    expect(read_printers([null, { isDefault: true }, { name: "Zebra" }])).toEqual([
      { name: "Zebra", isDefault: false, offline: false, status: "print_status_ready", jobs: 0 },
    ]);
    const jobs = read_print_jobs([null, { document: "x.pdf" }, { id: 4, copies: null }]);
    expect(jobs).toHaveLength(1);
    expect(jobs[0]).toMatchObject({ id: 4, copies: 1, kind: "label", printer: null, reprintable: false });
    expect(read_engine_status(null)).toBeNull();
    expect(read_engine_status({ hint: "print_engine_hint_ok" })).toBeNull();
  });
});

describe("PrintSettingsPanel", () => {
  it("opens, saves and prints a test page when every command replies null", async () => {
    const calls = fake_application({});
    render(
      <LanguageProvider>
        <PrintSettingsPanel />
      </LanguageProvider>,
    );
    await waitFor(() => expect(calls.map((call) => call.command)).toContain("list_print_jobs"));
    expect(screen.getByText(/System nie widzi żadnej drukarki/)).toBeTruthy();
    expect(screen.getByText("Nic jeszcze nie drukowano.")).toBeTruthy();
    expect(document.querySelector("[data-engine]")).toBeNull();
    expect(selects()[0].value).toBe("");
    fireEvent.change(copies()[0], { target: { value: "3" } });
    await act(async () => fireEvent.click(screen.getByText("Zapisz ustawienia")));
    expect(screen.getByRole("status").textContent).toBe("Ustawienia drukowania zapisane");
    // The edited settings stay after a save that replied nothing.
    expect(copies()[0].value).toBe("3");
    await act(async () => fireEvent.click(screen.getAllByText("Strona testowa")[1]));
    expect(calls.find((call) => call.command === "print_test_page")!.args).toEqual({ printerName: null, kind: "invoice" });
    expect(screen.getByRole("status").textContent).toBe("Strona testowa wysłana na drukarkę");
  });

  it("opens with the engine, the stored targets and the journal", async () => {
    const calls = fake_application(standard_replies());
    await open_panel();
    expect(calls.map((call) => call.command)).toEqual(["list_printers", "print_engine_status", "get_print_settings", "list_print_jobs"]);
    expect(calls[3].args).toEqual({ limit: 20 });
    expect(screen.getByText(/Silnik druku: Wbudowany \(poppler \+ CUPS\)/)).toBeTruthy();
    // A stored printer that is no longer listed stays selected under its bare name.
    expect(selects()[0].value).toBe("Stara");
    expect(selects()[0].selectedOptions[0].textContent).toBe("Stara");
    expect(copies()[0].value).toBe("2");
    // The chosen printer's status, in red when offline, with its queue.
    expect(screen.getByText("Offline · 2 w kolejce").className).toContain("print-bad");
  });

  it("writes the journal lines with copies only above one and failures in red", async () => {
    fake_application(standard_replies());
    await open_panel();
    const first = document.querySelector('[data-job="2"]')!;
    expect(first.textContent).toContain("Etykiety przewozowe · Zebra · 3x");
    const failed = document.querySelector('[data-job="1"]')!;
    expect(failed.textContent).toContain("Faktury");
    expect(failed.textContent).not.toContain("1x");
    expect(failed.textContent).toContain("Operacja systemowa nie powiodła się. Spróbuj ponownie.");
    expect(failed.textContent).toContain("Błąd");
    expect((failed.querySelector("button") as HTMLButtonElement).disabled).toBe(true);
  });

  it("holds typed copies in range and saves the edited settings", async () => {
    const calls = fake_application(standard_replies());
    await open_panel();
    fireEvent.change(copies()[0], { target: { value: "25" } });
    expect(copies()[0].value).toBe("20");
    fireEvent.change(copies()[1], { target: { value: "0" } });
    expect(copies()[1].value).toBe("1");
    fireEvent.change(selects()[1], { target: { value: "" } });
    await act(async () => fireEvent.click(screen.getByText("Zapisz ustawienia")));
    const save = calls.find((call) => call.command === "save_print_settings")!;
    expect(save.args).toEqual({ settings: { label: { printer: "Stara", copies: 20 }, invoice: { printer: null, copies: 1 } } });
    expect(screen.getByRole("status").textContent).toBe("Ustawienia drukowania zapisane");
  });

  it("saves before the test page, prints with the saved printer and reloads the journal", async () => {
    const replies = standard_replies();
    replies.save_print_settings = () => ({ label: { printer: "Zebra", copies: 2 }, invoice: { printer: null, copies: 1 } });
    const calls = fake_application(replies);
    await open_panel();
    fireEvent.change(selects()[0], { target: { value: "Zebra" } });
    await act(async () => fireEvent.click(screen.getAllByText("Strona testowa")[0]));
    const names = calls.map((call) => call.command).slice(4);
    expect(names).toEqual(["save_print_settings", "print_test_page", "list_print_jobs"]);
    expect(calls[5].args).toEqual({ printerName: "Zebra", kind: "label" });
    expect(screen.getByRole("status").textContent).toBe("Strona testowa wysłana na drukarkę");
  });

  it("shows a failed test page in red and still reloads the journal", async () => {
    const replies = standard_replies();
    replies.print_test_page = new Failure("i18n:err_desktop_operation");
    const calls = fake_application(replies);
    await open_panel();
    await act(async () => fireEvent.click(screen.getAllByText("Strona testowa")[1]));
    expect(calls.find((call) => call.command === "print_test_page")!.args).toEqual({ printerName: "Biuro", kind: "invoice" });
    const status = screen.getByRole("status");
    expect(status.textContent).toBe("Operacja systemowa nie powiodła się. Spróbuj ponownie.");
    expect(status.className).toContain("print-bad");
    expect(calls.at(-1)!.command).toBe("list_print_jobs");
  });

  it("reprints a job and reloads the journal", async () => {
    const calls = fake_application(standard_replies());
    await open_panel();
    const button = document.querySelector('[data-job="2"] button') as HTMLButtonElement;
    await act(async () => fireEvent.click(button));
    expect(calls.slice(4).map((call) => call.command)).toEqual(["reprint_job", "list_print_jobs"]);
    expect(calls[4].args).toEqual({ jobId: 2 });
    expect(screen.getByRole("status").textContent).toBe("Dokument wysłany ponownie");
  });

  it("without printers says so and shows no error before any action; the others keep their defaults", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    fake_application({
      list_printers: new Failure("i18n:err_desktop_operation"),
      get_print_settings: new Failure("i18n:err_backend_database"),
      list_print_jobs: new Failure("i18n:err_backend_database"),
    });
    render(
      <LanguageProvider>
        <PrintSettingsPanel />
      </LanguageProvider>,
    );
    await waitFor(() => expect(logged).toHaveBeenCalledWith("list_printers", "i18n:err_desktop_operation"));
    expect(screen.getByText(/System nie widzi żadnej drukarki/)).toBeTruthy();
    expect(screen.getByText("Nic jeszcze nie drukowano.")).toBeTruthy();
    expect(screen.queryByRole("status")).toBeNull();
    expect(document.querySelector(".print-bad")).toBeNull();
    expect(selects()[0].value).toBe("");
    expect(copies()[0].value).toBe("1");
    logged.mockRestore();
  });

  it("without a print system the printer list fails, and the engine box still says prints open in the viewer", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const replies = standard_replies();
    replies.list_printers = new Failure("i18n:err_desktop_operation");
    replies.print_engine_status = {
      kind: "system_viewer",
      silent: false,
      pdfiumPath: null,
      sumatraPath: null,
      hint: "print_engine_hint_none",
    };
    fake_application(replies);
    await open_panel();
    await waitFor(() => expect(document.querySelector("[data-engine]")?.textContent).toContain("Systemowa przeglądarka PDF"));
    expect(screen.queryByRole("status")).toBeNull();
    // Asking for the list again is an action: its failure shows.
    fireEvent.click(screen.getByRole("button", { name: "Odśwież listę drukarek" }));
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("Operacja systemowa nie powiodła się. Spróbuj ponownie."));
    vi.restoreAllMocks();
  });

  it("shows a fallback engine in amber with its hint", async () => {
    const replies = standard_replies();
    replies.print_engine_status = {
      kind: "system_viewer",
      silent: false,
      pdfiumPath: null,
      sumatraPath: null,
      hint: "print_engine_hint_none",
    };
    fake_application(replies);
    await open_panel();
    const box = document.querySelector("[data-engine]")!;
    expect(box.className).toContain("print-warn");
    expect(box.textContent).toContain("Systemowa przeglądarka PDF");
    expect(box.textContent).toContain("System druku CUPS nie odpowiada");
  });
});
