// @vitest-environment jsdom
import { act, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { LanguageProvider, useLanguage, type LanguageState } from "./language";

describe("language provider", () => {
  afterEach(() => localStorage.clear());

  it("gives the page the language's code, and follows a change", () => {
    localStorage.setItem("lang", "en");
    let state: LanguageState | null = null;
    const Probe = () => {
      state = useLanguage();
      return <span>{state.t("common_close")}</span>;
    };
    const { container } = render(
      <LanguageProvider>
        <Probe />
      </LanguageProvider>,
    );
    expect(document.documentElement.lang).toBe("en");
    expect(container.textContent).toBe("Close");
    act(() => state!.set_language("pl"));
    expect(document.documentElement.lang).toBe("pl");
    expect(container.textContent).toBe("Zamknij");
    expect(localStorage.getItem("lang")).toBe("pl");
  });
});
