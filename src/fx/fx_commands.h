// fx/fx_commands.h
//
// `get_fx_rates` (a task, no arguments): the national bank's current rates
// of tables A and B (fx_rates.h) from the base address in the settings
// (KARTONIX_NBP_API_URL). When no table added a rate the command fails with
// "i18n:err_server_unavailable", without logging.
#pragma once

namespace kx {
class Router;
void register_fx_commands(Router& router);
}  // namespace kx
