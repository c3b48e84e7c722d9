// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { set_transport_for_test } from "../bridge/transport";
import { LanguageProvider } from "../i18n/language";
import { translate } from "../i18n/dictionary";
import type { EditorDetails } from "./api";
import type { OfferRecord } from "./offers_model";
import { note_text } from "../shared/notes";
import { push_failure_note, useOfferWorkflows } from "./use_offer_workflows";

const t = (key: string, params?: Record<string, unknown>) => translate("pl", key, params as never);

function offer(fields: Partial<OfferRecord> = {}): OfferRecord {
  return {
    id: 7,
    sourcePlatform: "erli",
    title: "Kubek",
    sku: "K-1",
    status: "ACTIVE",
    syncStatus: "SYNCED",
    priceAmount: 10,
    currency: "PLN",
    availableQuantity: 1,
    revision: 3,
    updatedAt: "2026-03-01T10:00:00Z",
    validationIssues: [],
    ...fields,
  } as OfferRecord;
}

// The words of a failed push as the view shows them.
const push_failure_text = (failure: unknown, pushed: Parameters<typeof push_failure_note>[1], words: typeof t) =>
  note_text(push_failure_note(failure, pushed), words);

describe("the words of a refused push", () => {
  const refused = new Error("i18n:err_marketplace_validation");
  it("names the platform and the offer when the refusal marked no field", () => {
    const text = push_failure_text(
      refused,
      offer({ syncStatus: "ERROR", validationIssues: [{ code: "PLATFORM_REJECTED", path: null }] as never }),
      t,
    );
    expect(text).toContain("Platforma Erli odrzuciła zmianę oferty „Kubek”");
    expect(text).not.toContain("oznaczone pola");
  });
  it("keeps the failure's own words otherwise", () => {
    const generic = translate("pl", "err_marketplace_validation");
    expect(push_failure_text(refused, offer({ syncStatus: "ERROR", validationIssues: [{ code: "X", path: "price" }] as never }), t)).toBe(
      generic,
    );
    expect(push_failure_text(refused, null, t)).toBe(generic);
    expect(push_failure_text(new Error("i18n:err_marketplace_unavailable"), offer({ syncStatus: "ERROR" }), t)).toBe(
      translate("pl", "err_marketplace_unavailable"),
    );
  });
});

describe("submitting from an editor", () => {
  let calls: string[] = [];
  let stored: OfferRecord;
  beforeEach(() => {
    calls = [];
    stored = offer();
    set_transport_for_test({
      kind: "http",
      invoke: async (command) => {
        calls.push(command);
        if (command === "save_marketplace_offer_details") {
          stored = offer({ revision: 4, priceAmount: 12 });
          return null;
        }
        if (command === "push_marketplace_offer") {
          stored = { ...stored, syncStatus: "ERROR", validationIssues: [{ code: "PLATFORM_REJECTED", path: null }] as never };
          throw new Error("i18n:err_marketplace_validation");
        }
        if (command === "get_marketplace_offer_details")
          return { offer: stored, sourcePayload: {}, editablePayload: {} } satisfies EditorDetails;
        throw new Error(command);
      },
    });
  });

  it("shows a refusal inside the editor, goes on from the stored offer and reloads the list", async () => {
    const reload = vi.fn();
    const set_failure = vi.fn();
    const wrapper = ({ children }: { children: ReactNode }) => <LanguageProvider>{children}</LanguageProvider>;
    const { result } = renderHook(
      () =>
        useOfferWorkflows({
          integrations: [],
          refresh_integrations: async () => [],
          busy: false,
          set_busy: () => {},
          set_failure,
          clear_failure: () => {},
          reload,
        }),
      { wrapper },
    );
    act(() => result.current.open_editor({ offer: offer(), sourcePayload: {}, editablePayload: {} }));
    await act(async () => {
      result.current.editor_props.on_submit({});
      await new Promise((done) => setTimeout(done, 0));
    });
    expect(calls).toEqual(["save_marketplace_offer_details", "push_marketplace_offer", "get_marketplace_offer_details"]);
    expect(result.current.details?.offer.revision).toBe(4);
    expect(note_text(result.current.editor_props.failure, t)).toContain("Platforma Erli odrzuciła zmianę oferty „Kubek”");
    expect(set_failure).not.toHaveBeenCalled();
    expect(reload).toHaveBeenCalled();
  });
});
