// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { set_transport_for_test } from "../bridge/transport";
import { LanguageProvider } from "../i18n/language";
import { SignInScreen } from "./sign_in";

function fake_application(replies: Record<string, unknown>) {
  const calls: string[] = [];
  set_transport_for_test({
    kind: "http",
    async invoke(command) {
      calls.push(command);
      return replies[command] ?? null;
    },
  });
  return calls;
}

afterEach(() => {
  cleanup();
  set_transport_for_test(null);
});

function fill(label: string, value: string) {
  fireEvent.change(screen.getByLabelText(label), { target: { value } });
}

describe("registration form", () => {
  it.each([
    ["a password of 8 characters", "12345678", "Hasło musi mieć co najmniej 10 znaków."],
    ["a missing phone number", "1234567890", "Telefon musi zawierać kierunkowy kraju"],
  ])("refuses %s and sends nothing", async (_name, password, shown) => {
    const calls = fake_application({ get_recent_login_emails: [] });
    render(
      <LanguageProvider>
        <SignInScreen on_success={() => {}} />
      </LanguageProvider>,
    );
    fireEvent.click(screen.getByRole("tab", { name: "Rejestracja" }));
    fill("Imię", "Jan");
    fill("Nazwisko", "Kowalski");
    fill("E-mail", "jan@x.pl");
    fill("Hasło", password);
    fireEvent.submit(screen.getByRole("button", { name: "Utwórz konto" }).closest("form")!);
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain(shown));
    expect(calls).not.toContain("server_register");
  });

  it("a password of 8 characters signs in", async () => {
    let done = false;
    const calls = fake_application({ get_recent_login_emails: [], server_login: {} });
    render(
      <LanguageProvider>
        <SignInScreen on_success={() => (done = true)} />
      </LanguageProvider>,
    );
    fill("E-mail", " Jan@X.pl ");
    fill("Hasło", "12345678");
    fireEvent.submit(screen.getByRole("button", { name: "Zaloguj się" }).closest("form")!);
    await waitFor(() => expect(done).toBe(true));
    expect(calls).toEqual(["get_recent_login_emails", "server_login", "remember_login_email"]);
    expect(window.localStorage.getItem("userEmail")).toBe("jan@x.pl");
  });
});
