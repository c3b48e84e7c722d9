// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LanguageProvider } from "../i18n/language";
import { consume_quota, refund_quota } from "./import_quota";
import { ImportAccountList, type ImportAccount } from "./import_account_list";

const at = (hh: number, mm: number) => new Date(2026, 11, 16, hh, mm).getTime();

function draw(accounts: ImportAccount[], now: number, on_import = vi.fn(), busy = false) {
  render(
    <LanguageProvider>
      <ImportAccountList
        accounts={accounts}
        busy={busy}
        importing_key={null}
        scope="offers"
        empty_text="Brak kont"
        button_label="Pobierz oferty"
        on_import={on_import}
        now={now}
      />
    </LanguageProvider>,
  );
  return on_import;
}

const row = (name: string) => screen.getByText(name).closest("li") as HTMLElement;
const button = (name: string) => row(name).querySelector("button") as HTMLButtonElement;

beforeEach(() => window.localStorage.clear());
afterEach(cleanup);

describe("ImportAccountList", () => {
  it("shows the empty text alone without accounts", () => {
    draw([], at(10, 0));
    expect(screen.getByText("Brak kont").tagName).toBe("P");
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("blocks a spent account until its oldest import leaves the window, and an account in error always", () => {
    for (const time of [at(10, 0), at(10, 30), at(11, 0)]) consume_quota("offers", "sklep_a", time);
    const accounts: ImportAccount[] = [
      { platform: "allegro", accountKey: "sklep_a", accountName: "Sklep A", status: "ACTIVE" },
      { platform: "erli", accountKey: "", accountName: "Sklep B", status: "ERROR" },
    ];
    const on_import = draw(accounts, at(12, 0));
    expect(row("Sklep A").textContent).toContain("Allegro · Ostatnio: 11:00");
    expect(row("Sklep A").textContent).toContain("Limit wyczerpany — kolejne o 15:00");
    expect(button("Sklep A").disabled).toBe(true);
    expect(row("Sklep B").textContent).toContain("ERLI · Konto wymaga ponownego połączenia");
    expect(row("Sklep B").textContent).toContain("Pozostało 3 z 3");
    expect(button("Sklep B").disabled).toBe(true);
    cleanup();

    draw(accounts, at(15, 0), on_import);
    expect(row("Sklep A").textContent).toContain("Pozostało 1 z 3");
    fireEvent.click(button("Sklep A"));
    expect(on_import).toHaveBeenCalledWith(accounts[0]);
  });

  it("shows a refunded first import as never imported, with the whole allowance", () => {
    consume_quota("offers", "sklep_c", at(9, 0));
    refund_quota("offers", "sklep_c", at(9, 1));
    draw([{ platform: "inpost_merchant", accountKey: "sklep_c", accountName: "Sklep C" }], at(9, 2));
    expect(row("Sklep C").textContent).toContain("InPost Merchant · Nigdy nie pobierane");
    expect(row("Sklep C").textContent).toContain("Pozostało 3 z 3");
    expect(button("Sklep C").disabled).toBe(false);
  });
});
