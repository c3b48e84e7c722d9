// The automatic pickups on the application's commands and the browser's
// clock, storage and window event.
import * as commands from "./api";
import type { AutoPickupDeps } from "./auto_pickup";

export function command_deps(): AutoPickupDeps {
  return {
    ready_to_ship: commands.get_orders_ready_to_ship,
    create_shipments: commands.create_shipments_for_orders,
    courier_data: commands.get_courier_data,
    pickup_times: commands.get_pickup_times,
    create_pickup: commands.create_pickup,
    now: () => new Date(),
  };
}
