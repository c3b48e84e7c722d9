// The stock import's sources and candidates: the first Allegro account
// chosen at first, the candidates of every chosen source collected by
// marketplace, account and offer id (a later one replaces an earlier one),
// the accounts that failed named, and the items sent for the ticked offers.
import type { Integration } from "../state/records";
import type { ImportCandidate } from "./api";
import { parse_platform, platform_has } from "../shared/channels/platforms";

export const ORDERS_SOURCE = "orders";

export const offered_integrations = (integrations: readonly Integration[]) =>
  integrations.filter((integration) => !platform_has(integration.platform, "carrier"));

export function first_sources(integrations: readonly Integration[]): string[] {
  const allegro = offered_integrations(integrations).find((integration) => parse_platform(integration.platform) === "allegro");
  return allegro ? [String(allegro.id)] : [];
}

export const candidate_key = (candidate: ImportCandidate) =>
  `${candidate.marketplace ?? ""}:${candidate.account ?? ""}:${candidate.offerId}`;

export interface ImportReaders {
  candidates: () => Promise<ImportCandidate[] | null>;
  allegro: (account: string) => Promise<ImportCandidate[] | null>;
  erli: (account: string) => Promise<ImportCandidate[] | null>;
  inpost_merchant: (account: string) => Promise<ImportCandidate[] | null>;
}

// The reader of a platform's offers with stock, or none (the order history
// stands for the account then).
function offer_reader(readers: ImportReaders, code: string): ((account: string) => Promise<ImportCandidate[] | null>) | null {
  const platform = parse_platform(code);
  return platform === "allegro" || platform === "erli" || platform === "inpost_merchant" ? readers[platform] : null;
}

export interface Collected {
  candidates: ImportCandidate[];
  failed_accounts: string[];
}

// Reads the chosen sources; "orders" first, then the integrations in their
// list's order. A failing account is named and skipped; a failure of the
// order history's candidates is the whole fetch's failure.
export async function collect_candidates(
  sources: readonly string[],
  integrations: readonly Integration[],
  readers: ImportReaders,
): Promise<Collected> {
  const collected = new Map<string, ImportCandidate>();
  const add = (list: readonly ImportCandidate[] | null) => {
    for (const candidate of list ?? []) collected.set(candidate_key(candidate), candidate);
  };
  let history: ImportCandidate[] | null = null;
  const history_once = async () => (history ??= (await readers.candidates()) ?? []);
  if (sources.includes(ORDERS_SOURCE)) add(await history_once());
  const failed_accounts: string[] = [];
  for (const integration of offered_integrations(integrations)) {
    if (!sources.includes(String(integration.id))) continue;
    const account = integration.accountName ?? "";
    try {
      const read = offer_reader(readers, integration.platform);
      if (read) add(await read(account));
      else
        add((await history_once()).filter((candidate) => candidate.account === account && candidate.marketplace === integration.platform));
    } catch {
      failed_accounts.push(account);
    }
  }
  return { candidates: [...collected.values()], failed_accounts };
}

export function import_items(candidates: readonly ImportCandidate[], ticked: ReadonlySet<string>): Record<string, unknown>[] {
  return candidates
    .filter((candidate) => ticked.has(candidate.offerId))
    .map((candidate) => ({
      offerId: candidate.offerId,
      marketplace: candidate.marketplace || "allegro",
      name: candidate.name ?? "",
      imageUrl: candidate.imageUrl ?? null,
      sku: candidate.sku || null,
      ean: candidate.ean || null,
      qty: candidate.qty ?? 0,
      account: candidate.account || null,
      unitValue: candidate.unitValue || null,
    }));
}
