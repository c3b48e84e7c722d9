// @vitest-environment jsdom
import { cleanup, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { LanguageProvider } from "../../i18n/language";
import type { OfferRecord } from "../offers_model";
import ErliEditor from "./erli_editor";

afterEach(cleanup);

const details = {
  offer: { id: 7, title: "Kubek", accountName: "Sklep Erli", sourcePlatform: "erli", status: "DRAFT" } as unknown as OfferRecord,
  sourcePayload: {},
  editablePayload: { price: 1999 },
};

describe("an editor's failure", () => {
  it.each([
    [null, 0],
    [{ failure: new Error("Cena jest za niska.") }, 1],
  ])("%j is shown inside the dialog, above its buttons (%i)", (failure, alerts) => {
    const props = {
      details,
      busy: false,
      on_close: () => {},
      on_save_draft: () => {},
      on_submit: () => {},
      on_upload_image: async () => "",
      failure,
    };
    render(
      <LanguageProvider>
        <ErliEditor {...props} />
      </LanguageProvider>,
    );
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).queryAllByRole("alert")).toHaveLength(alerts);
    if (alerts > 0) {
      const alert = within(dialog).getByRole("alert");
      expect(alert.textContent).toBe("Cena jest za niska.");
      expect(alert.nextElementSibling?.className).toBe("ofr-footer");
    }
  });
});
