// stockcore/warehouse/warehouse_commands.h
//
// The warehouse commands of the stock register, all quick local commands
// that fail with plain texts: stock_upsert_location, stock_delete_location,
// stock_location_map, stock_create_starter_layout, and (registered with
// them) the placement commands stock_set_placement, stock_move_placement and
// stock_location_contents.
#pragma once

namespace kx {
class Router;
}

namespace kx::stockcore {

void register_stock_warehouse_commands(Router& router);

}  // namespace kx::stockcore
