// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { set_transport_for_test } from "../../bridge/transport";
import { LanguageProvider } from "../../i18n/language";
import type { OfferRecord } from "../offers_model";
import TransferDialog from "./transfer_dialog";

const source = { id: 5, sourcePlatform: "allegro", title: "Kubek", sku: "K-1", status: "ACTIVE", syncStatus: "SYNCED" } as OfferRecord;
const integrations = [{ id: "i1", platform: "erli", accountName: "erli-a" }];
const preview = {
  sourcePlatform: "allegro",
  targetPlatform: "erli",
  capabilities: { platform: "erli", maxTitleLen: 75 },
  fields: [],
  titlePreview: "Kubek",
};

let calls: string[] = [];
let details_loaded = false;
let details_fail = false;

beforeEach(() => {
  calls = [];
  details_loaded = false;
  details_fail = false;
  set_transport_for_test({
    kind: "http",
    invoke: async (command) => {
      calls.push(command);
      if (command === "preview_offer_transfer") {
        if (!details_loaded) throw new Error("i18n:err_offer_details_not_loaded");
        return preview;
      }
      if (command === "get_marketplace_offer_details") {
        if (details_fail) throw new Error("i18n:err_marketplace_unavailable");
        details_loaded = true;
        return { offer: source, sourcePayload: {}, editablePayload: {} };
      }
      throw new Error(command);
    },
  });
});

afterEach(cleanup);

async function choose_erli() {
  render(
    <LanguageProvider>
      <TransferDialog source={source} integrations={integrations} on_close={() => {}} on_done={() => {}} />
    </LanguageProvider>,
  );
  await act(async () => {
    fireEvent.click(document.querySelector('[data-platform="erli"]')!);
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
  });
}

describe("transfer of an offer whose full data was never fetched", () => {
  it("fetches the data and asks for the preview again", async () => {
    await choose_erli();
    expect(calls).toEqual(["preview_offer_transfer", "get_marketplace_offer_details", "preview_offer_transfer"]);
    expect(screen.queryByRole("alert")).toBeNull();
    expect((document.querySelector('[data-action="next"]') as HTMLButtonElement).disabled).toBe(false);
  });

  it("says why, beside the choice, when the data cannot be fetched", async () => {
    details_fail = true;
    await choose_erli();
    expect(calls).toEqual(["preview_offer_transfer", "get_marketplace_offer_details"]);
    expect(screen.getByRole("alert").textContent).toMatch(/Nie udało się połączyć z marketplace/);
  });
});
