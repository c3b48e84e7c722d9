// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { LanguageProvider } from "../i18n/language";
import { failure_note } from "../shared/notes";
import { UpdateRequiredOverlay } from "./update_required";
import type { Updates } from "./use_updates";

function updates_of(partial: Partial<Updates>): Updates {
  return {
    update: {
      currentVersion: "1.2.6",
      latestVersion: "1.4.0",
      minimumRequiredVersion: "1.3.0",
      updateAvailable: true,
      updateRequired: true,
    },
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

function overlay(updates: Updates) {
  return render(
    <LanguageProvider>
      <UpdateRequiredOverlay updates={updates} />
    </LanguageProvider>,
  );
}

afterEach(cleanup);

describe("UpdateRequiredOverlay", () => {
  it("shows only while the last check requires an update", () => {
    overlay(updates_of({ update: null }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    cleanup();
    overlay(updates_of({ update: { updateAvailable: true, updateRequired: false } }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("reads the versions and starts the installation", () => {
    let pressed = 0;
    overlay(updates_of({ install: async () => void (pressed += 1) }));
    expect(screen.getByRole("heading").textContent).toBe("Wymagana aktualizacja");
    fireEvent.click(screen.getByRole("button", { name: "Zainstaluj aktualizację" }));
    expect(pressed).toBe(1);
  });

  it.each([
    [0, "Instaluję…"],
    [37, "Instaluję… 37%"],
  ])("while installing at %i %% the button is disabled and reads %s", (percent, label) => {
    overlay(updates_of({ installing: true, percent }));
    const button = screen.getByRole("button") as HTMLButtonElement;
    expect(button.textContent).toBe(label);
    expect(button.disabled).toBe(true);
  });

  it("shows the install error under the button", () => {
    overlay(updates_of({ install_error: failure_note("set_install_failed", "i18n:err_update_signature_missing") }));
    expect(screen.getByText(/^Nie udało się zainstalować aktualizacji: Paczka/)).toBeTruthy();
  });
});
