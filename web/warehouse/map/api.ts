// The commands of the warehouse map (camelCase keys, the location under
// `input`). Stock commands fail with plain texts, shown as they come.
import { call_command } from "../../bridge/call_command";
import type { LocationInput, LocationMap } from "./map_model";

export interface ContentRow {
  productId: number;
  name: string;
  sku: string;
  code: string;
  qty: number;
}

export interface MapApi {
  load(): Promise<LocationMap>;
  // Creates (id null) or rewrites a location; replies its id. A changed code
  // carries the goods placed at the old code along, in the same write.
  upsert(input: LocationInput): Promise<number>;
  remove(id: number): Promise<void>;
  create_starter(): Promise<void>;
  contents(code: string): Promise<ContentRow[]>;
}

export const map_api: MapApi = {
  load: () => call_command<LocationMap>("stock_location_map", {}),
  upsert: async (input) => Number(await call_command<number>("stock_upsert_location", { input })),
  remove: async (id) => {
    await call_command<unknown>("stock_delete_location", { id });
  },
  create_starter: async () => {
    await call_command<unknown>("stock_create_starter_layout", {});
  },
  contents: async (code) => (await call_command<{ rows?: ContentRow[] | null }>("stock_location_contents", { code }))?.rows ?? [],
};
