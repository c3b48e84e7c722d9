// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { reset_command_errors_for_test } from "../bridge/call_command";
import { fake_application, Failure } from "../bridge/fake_application";
import { LanguageProvider } from "../i18n/language";
import { SellerSettingsDialog } from "./seller_settings_dialog";

const profile = {
  id: "p1",
  displayName: "Sklep",
  legalName: "Sklep Sp. z o.o.",
  nip: "PL 526-025-02-74",
  street: "ul. Polna 1",
  postCode: "90-001",
  city: "Łódź",
  country: "PL",
  numberingPrefix: "FV",
  active: true,
  ksefEnvironment: "TEST",
};
const test_connection = {
  id: "c1",
  localProfileId: "p1",
  environment: "TEST",
  status: "VERIFIED",
  localCertificateStored: true,
  certificateSerialNumber: "0A1B",
};

beforeEach(() => reset_command_errors_for_test());
afterEach(cleanup);

const show = (on_changed = vi.fn()) => {
  render(
    <LanguageProvider>
      <SellerSettingsDialog on_close={() => {}} on_changed={on_changed} />
    </LanguageProvider>,
  );
  return on_changed;
};
const button = (name: string) => screen.queryByRole("button", { name }) as HTMLButtonElement | null;

describe("seller profiles and KSeF dialog", () => {
  it("opens on a blank form without profiles, with no KSeF section", async () => {
    fake_application({ list_invoice_seller_profiles: [], list_ksef_connections: [] });
    show();
    await waitFor(() => expect((screen.getByLabelText("Seria numeracji") as HTMLInputElement).value).toBe("FV"));
    expect((screen.getByLabelText("Kraj") as HTMLInputElement).value).toBe("PL");
    expect(screen.queryByRole("region", { name: "Połączenie z KSeF" })).toBeNull();
    expect(button("Usuń")!.disabled).toBe(true);
    expect(button("Zapisz")!.disabled).toBe(true);
  });

  it("connects a profile whose NIP has a prefix, spaces and dashes: the connection gets the digits, the profile the text", async () => {
    let connections: unknown[] = [];
    const calls = fake_application({
      list_invoice_seller_profiles: [profile],
      list_ksef_connections: () => connections,
      save_invoice_seller_profile: "p1",
      save_ksef_connection: () => {
        connections = [{ ...test_connection, status: "CONFIGURED", localCertificateStored: false }];
        return { id: "c1" };
      },
      import_ksef_certificate: new Failure("i18n:err_ksef_key_encryption"),
    });
    const changed = show();
    await screen.findByDisplayValue("PL 526-025-02-74");
    fireEvent.click(button("Zapisz")!);
    await waitFor(() => expect(changed).toHaveBeenCalled());
    expect(calls.find((call) => call.command === "save_invoice_seller_profile")!.args.input).toMatchObject({
      nip: "PL 526-025-02-74",
      ksefEnvironment: "TEST",
    });
    const section = screen.getByRole("region", { name: "Połączenie z KSeF" });
    expect(button("Połącz i zweryfikuj")!.disabled).toBe(true);
    fireEvent.change(within(section).getByLabelText("Hasło klucza prywatnego"), { target: { value: "tajne" } });
    fireEvent.click(button("Połącz i zweryfikuj")!);
    // The import failed: the connection stands, shown without a certificate, ready for another choice.
    await screen.findByText("Brak certyfikatu na tym komputerze");
    // The reason, beside the KSeF buttons (the top of the form may be scrolled away).
    const alert = within(screen.getByRole("region", { name: "Połączenie z KSeF" })).getByRole("alert");
    expect(alert.textContent).toMatch(/^Klucz prywatny jest zaszyfrowany metodą, której program nie obsługuje/);
    expect(screen.getAllByRole("alert")).toHaveLength(1);
    expect(calls.find((call) => call.command === "save_ksef_connection")!.args.input).toEqual({
      localProfileId: "p1",
      displayName: "Sklep",
      nip: "5260250274",
      environment: "TEST",
    });
    expect(calls.find((call) => call.command === "import_ksef_certificate")!.args).toEqual({ id: "c1", password: "tajne" });
    expect(calls.some((call) => call.command === "verify_ksef_certificate_connection")).toBe(false);
    expect(button("Wybierz certyfikat i klucz")).toBeTruthy();
    expect(button("Sprawdź połączenie")).toBeNull();
    expect(
      (within(screen.getByRole("region", { name: "Połączenie z KSeF" })).getByLabelText("Hasło klucza prywatnego") as HTMLInputElement)
        .value,
    ).toBe("");
  });

  it("shows the connection of the chosen environment only", async () => {
    fake_application({ list_invoice_seller_profiles: [profile], list_ksef_connections: [test_connection] });
    show();
    await screen.findByText("Zweryfikowany");
    const environment = screen.getByLabelText("Środowisko KSeF");
    fireEvent.change(environment, { target: { value: "PRODUCTION" } });
    expect(screen.queryByText("Zweryfikowany")).toBeNull();
    expect(button("Połącz i zweryfikuj")).toBeTruthy();
    fireEvent.change(environment, { target: { value: "TEST" } });
    expect(screen.getByText("Zweryfikowany")).toBeTruthy();
  });

  it.each([
    [true, ["Zmień certyfikat", "Odnów sesję KSeF", "Odłącz KSeF"]],
    [false, ["Wybierz certyfikat i klucz", "Odłącz KSeF"]],
  ])("an EXPIRED connection with a stored certificate %s offers %j", async (stored, offered) => {
    fake_application({
      list_invoice_seller_profiles: [profile],
      list_ksef_connections: [{ ...test_connection, status: "EXPIRED", localCertificateStored: stored }],
    });
    show();
    await screen.findByText("Sesja wygasła");
    const actions = screen.getByRole("region", { name: "Połączenie z KSeF" }).querySelector(".inv-ksef-actions")!;
    expect([...actions.querySelectorAll("button")].map((node) => node.textContent)).toEqual(offered);
  });

  it("counts a failed connection list as empty", async () => {
    fake_application({ list_invoice_seller_profiles: [profile], list_ksef_connections: new Failure("i18n:err_server_unavailable") });
    show();
    await screen.findByDisplayValue("Sklep Sp. z o.o.");
    expect(button("Połącz i zweryfikuj")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
