// The seller's data remembered from the last invoice issued from an order
// (local storage `invoiceSeller`): a new draft takes it where its own seller
// fields are empty.
const STORAGE_KEY = "invoiceSeller";

export const SELLER_FIELDS = [
  "sellerName",
  "sellerTaxId",
  "sellerAddress",
  "sellerStreet",
  "sellerPostCode",
  "sellerCity",
  "sellerEmail",
  "sellerPhone",
  "sellerCountry",
] as const;

type SellerField = (typeof SELLER_FIELDS)[number];
type Memory = Partial<Record<SellerField, string>>;

// An unreadable stored text counts as an empty memory.
function read_memory(storage: Storage): Memory {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(STORAGE_KEY) ?? "{}");
    return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Memory) : {};
  } catch {
    return {};
  }
}

function is_empty(value: unknown): boolean {
  return value === null || value === undefined || String(value).trim() === "";
}

// Every seller field empty in the value takes the remembered text, else ""
// (the country "PL").
export function apply_seller_memory<T extends Record<string, unknown>>(value: T, storage: Storage = window.localStorage): T {
  const memory = read_memory(storage);
  const filled: Record<string, unknown> = { ...value };
  for (const field of SELLER_FIELDS) {
    if (!is_empty(filled[field])) continue;
    const remembered = memory[field];
    filled[field] = typeof remembered === "string" && remembered.trim() !== "" ? remembered : field === "sellerCountry" ? "PL" : "";
  }
  return filled as T;
}

export function remember_seller(value: Record<string, unknown>, storage: Storage = window.localStorage): void {
  const memory: Memory = {};
  for (const field of SELLER_FIELDS) memory[field] = is_empty(value[field]) ? "" : String(value[field]);
  try {
    storage.setItem(STORAGE_KEY, JSON.stringify(memory));
  } catch {
    // Storage may be full or unavailable; the invoice is issued regardless.
  }
}
