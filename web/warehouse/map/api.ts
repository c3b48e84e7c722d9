// The commands of the warehouse map (camelCase keys, the location under
// `input`). Stock commands fail with plain texts, shown as they come.
import { call, type ContentRow } from "../../state/records";
import type { LocationInput, LocationMap } from "./map_model";
export type { ContentRow } from "../../state/records";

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
  load: () => call("stock_location_map", {}),
  upsert: async (input) => Number(await call("stock_upsert_location", { input })),
  remove: async (id) => {
    await call("stock_delete_location", { id });
  },
  create_starter: async () => {
    await call("stock_create_starter_layout", {});
  },
  contents: async (code) => (await call("stock_location_contents", { code }))?.rows ?? [],
};
