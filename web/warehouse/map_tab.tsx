// The map tab: the storage plan's editor; a saved change that can move
// goods between codes reloads the product list.
import { WarehouseMapPanel } from "./map";

export function WarehouseMapTab({ on_changed }: { on_changed: () => void }) {
  return <WarehouseMapPanel onLocationsChanged={on_changed} />;
}
