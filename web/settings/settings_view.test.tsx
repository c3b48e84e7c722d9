// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { reset_command_errors_for_test } from "../bridge/call_command";
import { set_transport_for_test } from "../bridge/transport";
import { LanguageProvider } from "../i18n/language";
import type { Updates } from "../state/updates";
import { SettingsView } from "./settings_view";

type Reply = unknown | ((args: Record<string, unknown>) => unknown);

// Answers each command from `replies` (a rejected promise for failures) and records the calls.
function fake_application(replies: Record<string, Reply>) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  set_transport_for_test({
    kind: "http",
    async invoke(command, args) {
      calls.push({ command, args: args as Record<string, unknown> });
      const reply = replies[command];
      return typeof reply === "function"
        ? (reply as (a: Record<string, unknown>) => unknown)(args as Record<string, unknown>)
        : (reply ?? null);
    },
  });
  return calls;
}

const STATS = {
  dbBytes: 5 * 1024 * 1024,
  walBytes: 1024 * 1024,
  labelsBytes: 1536,
  labelsFiles: 3,
  tables: [
    { name: "orders", bytes: 1023 },
    { name: "order_items", bytes: 2048 },
    { name: "sqlite_stat1", bytes: 10 },
    { name: "buyers", bytes: 5 },
    { name: "delivery", bytes: 4 },
  ],
};

function updates_of(partial: Partial<Updates>): Updates {
  return {
    update: null,
    checking: false,
    installing: false,
    percent: 0,
    install_error: null,
    check_for_update: async () => {},
    install: async () => {},
    install_update: async () => "none",
    ...partial,
  };
}

function view(props: { updates?: Updates; on_purged?: () => void } = {}) {
  return render(
    <LanguageProvider>
      <SettingsView
        email="anna@example.pl"
        integrations_count={2}
        theme="dark"
        set_theme={() => {}}
        sync_interval={10}
        set_sync_interval={() => {}}
        on_logout={() => {}}
        {...props}
      />
    </LanguageProvider>,
  );
}

afterEach(() => {
  cleanup();
  set_transport_for_test(null);
  reset_command_errors_for_test();
});

describe("storage card", () => {
  it("shows sizes, a stored retention that is no step, and stores every change", async () => {
    const calls = fake_application({ get_storage_stats: STATS, get_retention_settings: { enabled: true, months: 9 } });
    view();
    await screen.findByText("Baza danych");
    // The file, with its write-ahead log apart.
    expect(screen.getByText("Baza danych").nextSibling?.textContent).toBe("5 MB");
    expect(screen.getByText("Dziennik zapisu bazy (WAL)").nextSibling?.textContent).toBe("1 MB");
    expect(screen.getByText("Etykiety i protokoły (3 pliki)").nextSibling?.textContent).toBe("2 kB");
    expect(screen.getByText("Zamówienia").nextSibling?.textContent).toBe("1023 B");
    // The first four tables only, in words: a table the card does not know is other data.
    expect(screen.getByText("Inne dane").nextSibling?.textContent).toBe("10 B");
    expect(screen.queryByText("sqlite_stat1")).toBeNull();
    expect(screen.queryByText("Adresy dostawy")).toBeNull();

    await waitFor(() => expect((screen.getByRole("slider") as HTMLInputElement).disabled).toBe(false));
    expect((screen.getByRole("slider") as HTMLInputElement).value).toBe("0");
    // The steps carry their unit on screen.
    expect(
      within(screen.getByRole("radiogroup", { name: "Usuwaj zamówienia starsze niż (miesiące)" }))
        .getAllByRole("radio")
        .map((radio) => radio.textContent),
    ).toEqual(["1 mies.", "2 mies.", "3 mies.", "6 mies.", "12 mies.", "24 mies."]);
    expect(screen.queryAllByRole("radio", { checked: true }).map((radio) => radio.textContent)).not.toContain("1 mies.");
    fireEvent.click(screen.getByRole("radio", { name: "6 mies." }));
    expect(screen.getByRole("radio", { name: "6 mies." }).getAttribute("aria-checked")).toBe("true");
    fireEvent.click(screen.getByLabelText("Automatycznie usuwaj stare zamówienia"));
    expect((screen.getByRole("slider") as HTMLInputElement).disabled).toBe(true);
    expect(calls.filter((call) => call.command === "set_retention_settings").map((call) => call.args)).toEqual([
      { settings: { enabled: true, months: 6 } },
      { settings: { enabled: false, months: 6 } },
    ]);
  });

  it("keeps the wipe's confirmation open against the backdrop while the wipe runs", async () => {
    let finish: (value: unknown) => void = () => {};
    fake_application({
      get_storage_stats: STATS,
      purge_all_local_data: () => new Promise((resolve) => (finish = resolve)),
    });
    let purged = 0;
    view({ on_purged: () => (purged += 1) });
    fireEvent.click(await screen.findByRole("button", { name: "Usuń wszystkie dane" }));
    const dialog = screen.getByRole("dialog");
    fireEvent.click(screen.getByRole("button", { name: "Usuń" }));
    expect(screen.getByText("Kasowanie i porządkowanie bazy…")).toBeTruthy();
    fireEvent.mouseDown(dialog.parentElement as HTMLElement);
    expect(screen.getByRole("dialog")).toBeTruthy();
    await act(async () => finish({ orders: 12, labelsDeleted: 1, freedBytes: 2 * 1024 * 1024 }));
    await screen.findByText("Usunięto 12 zamówień. Zwolnione miejsce: 2 MB.");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(purged).toBe(1);
  });
});

describe("updates card", () => {
  it("installs an optional update with its progress and says when nothing signed was found", async () => {
    fake_application({});
    let report: (percent: number) => void = () => {};
    let done: (result: "installed" | "none") => void = () => {};
    const updates = updates_of({
      update: { currentVersion: "1.2.6", latestVersion: "1.3.0", updateAvailable: true, updateRequired: false },
      install_update: (on_progress) =>
        new Promise((resolve) => {
          report = (percent) => on_progress({ downloaded: percent, total: 100, percent });
          done = resolve;
        }),
    });
    view({ updates });
    expect(screen.getByText("Dostępna nowa wersja 1.3.0")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Zainstaluj aktualizację" }));
    expect(screen.getByText("Sprawdzam podpisany manifest aktualizacji…")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Instaluję…" })).toBeTruthy();
    act(() => report(42));
    expect(screen.getByRole("button", { name: "Instaluję… 42%" })).toBeTruthy();
    expect(screen.getByText("Pobieram aktualizację… 42%")).toBeTruthy();
    await act(async () => done("none"));
    expect(screen.getByText("Nie znaleziono nowszej podpisanej paczki aktualizacji.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Zainstaluj aktualizację" })).toBeTruthy();
  });

  it.each([
    ["1.3.0", true],
    ["0.0.0", false],
    ["", false],
  ])("names %j as the latest version: %s", (latest, shown) => {
    fake_application({});
    view({
      updates: updates_of({ update: { currentVersion: "1.2.6", latestVersion: latest, updateAvailable: false, updateRequired: false } }),
    });
    expect(screen.queryByText("Najnowsza wersja") !== null).toBe(shown);
    // The seller is not sent to the developer panel.
    expect(screen.queryByText(/Ctrl\+Alt\+L/)).toBeNull();
  });

  it("shows the check's outcome and the up-to-date state", async () => {
    fake_application({});
    let fail = false;
    const updates = updates_of({
      update: { currentVersion: "1.2.6", latestVersion: "1.2.6", updateAvailable: false, updateRequired: false },
      check_for_update: async () => {
        if (fail) throw "nie udalo sie pobrac polityki aktualizacji: connect error";
      },
    });
    view({ updates });
    expect(screen.getByText("Masz najnowszą wersję aplikacji.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Sprawdź aktualizacje" }));
    await screen.findByText("Sprawdzono aktualizacje.");
    fail = true;
    fireEvent.click(screen.getByRole("button", { name: "Sprawdź aktualizacje" }));
    await screen.findByText("Nie udało się sprawdzić aktualizacji: nie udalo sie pobrac polityki aktualizacji: connect error");
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Sprawdź aktualizacje" }));
    await screen.findByText("Sprawdzono aktualizacje.");
    // The outcome is kept as its message, so it follows the language switch.
    fireEvent.click(screen.getByRole("radio", { name: /English/ }));
    await screen.findByText("Checked for updates.");
    expect(screen.queryByText("Sprawdzono aktualizacje.")).toBeNull();
  });
});
