// The seller's data remembered from the last invoice issued from an order
// (local storage `invoiceSeller`): a new draft takes it where its own seller
// fields are empty.
import { local_area, read_json, write_json, type StorageArea } from "./storage";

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
function read_memory(storage: StorageArea | null): Memory {
  const parsed = read_json(STORAGE_KEY, storage);
  return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Memory) : {};
}

function is_empty(value: unknown): boolean {
  return value === null || value === undefined || String(value).trim() === "";
}

// Every seller field empty in the value takes the remembered text, else ""
// (the country "PL").
export function apply_seller_memory<T extends Record<string, unknown>>(value: T, storage: StorageArea | null = local_area()): T {
  const memory = read_memory(storage);
  const filled: Record<string, unknown> = { ...value };
  for (const field of SELLER_FIELDS) {
    if (!is_empty(filled[field])) continue;
    const remembered = memory[field];
    filled[field] = typeof remembered === "string" && remembered.trim() !== "" ? remembered : field === "sellerCountry" ? "PL" : "";
  }
  return filled as T;
}

export function remember_seller(value: Record<string, unknown>, storage: StorageArea | null = local_area()): void {
  const memory: Memory = {};
  for (const field of SELLER_FIELDS) memory[field] = is_empty(value[field]) ? "" : String(value[field]);
  // Storage may be full or unavailable; the invoice is issued regardless.
  write_json(STORAGE_KEY, memory, storage);
}
