// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LanguageProvider } from "../i18n/language";
import { reset_client_log_for_test, subscribe_client_log, type LogEntry } from "./client_log";
import { ErrorBoundary } from "./error_boundary";

function Broken(): never {
  throw new Error("offers exploded");
}

afterEach(cleanup);

describe("error boundary", () => {
  it.each([
    ["a view with an escape", true],
    ["the orders view, without one", false],
  ])("%s", (_name, with_escape) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const reports: string[] = [];
    reset_client_log_for_test(undefined, async (record) => void reports.push(record.target));
    let logged: LogEntry[] = [];
    const stop = subscribe_client_log((entries) => (logged = entries));
    const escape = vi.fn();
    render(
      <LanguageProvider>
        <ErrorBoundary variant="view" escape={with_escape ? escape : null}>
          <Broken />
        </ErrorBoundary>
      </LanguageProvider>,
    );
    expect(screen.getByRole("alert").textContent).toContain("Ten widok się zatrzymał");
    const boundary_entry = logged.find((entry) => entry.target === "frontend.boundary");
    expect(boundary_entry?.message).toContain("view: offers exploded");
    expect(reports).toContain("frontend.boundary");
    const button = screen.queryByRole("button", { name: "Wróć do zamówień" });
    if (with_escape) {
      fireEvent.click(button!);
      expect(escape).toHaveBeenCalledOnce();
    } else {
      expect(button).toBeNull();
    }
    stop();
  });
});
