// @vitest-environment jsdom
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { LanguageProvider } from "../i18n/language";
import { AccountSettingsDialog } from "./account_settings_dialog";
import type { AccountSettingsCommands } from "./account_settings_model";
import type { Integration } from "./api";

const command_set: AccountSettingsCommands = {
  get_account_options: async () => ({ collectOrders: true, orders: 4, products: 2, offers: 0, returns: 0 }),
  set_account_collect_orders: async () => null,
  purge_account_orders: async () => 4,
  purge_account_stock: async () => 2,
  purge_account_all: async () => ({ orders: 4, offers: 0, returns: 0, products: 2 }),
  disconnect_integration: async () => null,
};

function show(platform: string) {
  const integration = { id: "i-1", platform, accountKey: "k", accountName: "Ceramika Demo" } as Integration;
  render(
    <LanguageProvider>
      <AccountSettingsDialog integration={integration} on_close={() => {}} on_changed={() => {}} command_set={command_set} />
    </LanguageProvider>,
  );
}

afterEach(cleanup);

describe("account settings dialog", () => {
  it("offers a sales account its collection and purges", async () => {
    show("allegro");
    await screen.findByRole("button", { name: "Usuń zamówienia (4)" });
    expect(screen.getByRole("switch", { name: /Zbieraj zamówienia/ })).toBeTruthy();
  });

  it("offers the ShipX connection only to be disconnected", async () => {
    show("inpost");
    expect(screen.getByText("InPost ShipX")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Odłącz konto…" })).toBeTruthy();
    expect(screen.queryByRole("switch")).toBeNull();
    expect(screen.queryByRole("button", { name: /^Usuń/ })).toBeNull();
  });
});
