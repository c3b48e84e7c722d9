// @vitest-environment jsdom
import { act, cleanup, render, renderHook, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Failure, fake_application } from "../bridge/fake_application";
import { set_transport_for_test } from "../bridge/transport";
import { LanguageProvider, useLanguage } from "../i18n/language";
import { translate } from "../i18n/dictionary";
import type { Integration } from "../state/records";
import type { EditorDetails } from "./api";
import type { OfferRecord } from "./offers_model";
import { note_text } from "../shared/notes";
import { OfferResultBanner } from "./result_banner";
import { push_failure_note, useOfferWorkflows, type OfferWorkflows } from "./use_offer_workflows";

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

describe("the banner of a transfer or a publication on several accounts", () => {
  const integrations: Integration[] = [
    { id: "1", platform: "erli", accountKey: "sklep", accountName: "Erli Sklep", status: "ACTIVE" },
    { id: "2", platform: "erli", accountKey: "drugie", accountName: "Erli Drugi", status: "ACTIVE" },
    { id: "3", platform: "erli", accountKey: "trzecie", accountName: "Erli Trzecie", status: "ACTIVE" },
  ];
  // The view's share: the workflows, the banner under them and the language switch.
  const held: { flows?: OfferWorkflows; set_language?: (code: "pl" | "en") => void } = {};
  function Page() {
    held.flows = useOfferWorkflows({
      integrations,
      refresh_integrations: async () => integrations,
      busy: false,
      set_busy: () => {},
      set_failure: () => {},
      clear_failure: () => {},
      reload: () => {},
    });
    held.set_language = useLanguage().set_language;
    return held.flows.result && <OfferResultBanner result={held.flows.result} />;
  }
  beforeEach(() => {
    localStorage.clear();
    let drafts = 10;
    fake_application({
      create_marketplace_offer_draft: (args: Record<string, unknown>) =>
        (args.input as { accountName: string }).accountName === "trzecie"
          ? new Failure("i18n:err_marketplace_validation")
          : ({ offer: offer({ id: (drafts += 1), revision: 1 }), sourcePayload: {}, editablePayload: {} } satisfies EditorDetails),
      save_marketplace_offer_details: null,
      push_marketplace_offer: null,
    });
  });
  afterEach(() => {
    cleanup();
    set_transport_for_test(null);
  });

  // Each case's steps, each one on the workflows as the last render left them.
  it.each<[string, ((flows: OfferWorkflows) => unknown)[], string, string]>([
    [
      "a transfer that failed on one account and left images to upload",
      [(flows) => flows.transfer_done(offer(), { created: [{}], failed: [{ accountName: "drugie" }], queuedImages: 3 }, "erli")],
      "Utworzone szkice: 1 z 2. Nie udało się na: Erli Drugi 3 zdjęcia wgrają się automatycznie po pierwszej publikacji.",
      "Drafts created: 1 of 2. Failed on: Erli Drugi 3 images will upload automatically after the first publication.",
    ],
    [
      "a publication on three accounts that failed on the last",
      [(flows) => flows.create_draft("erli", ["sklep", "drugie", "trzecie"]), (flows) => flows.editor_props.on_submit({})],
      "Wystawiono na kontach: 2 z 3. Nie udało się na: Erli Trzecie — sprawdź ustawienia wysyłki i zwrotów na tym koncie.",
      "Listed on accounts: 2 of 3. Failed on: Erli Trzecie — check the delivery and return settings of that account.",
    ],
  ])("keeps the outcome of %s as a value and words it in the language it is shown in", async (_name, steps, polish, english) => {
    render(
      <LanguageProvider>
        <Page />
      </LanguageProvider>,
    );
    for (const step of steps) await act(async () => void (await step(held.flows!)));
    expect((await screen.findByRole("status")).textContent).toBe(polish);
    act(() => held.set_language!("en"));
    expect(screen.getByRole("status").textContent).toBe(english);
  });
});
