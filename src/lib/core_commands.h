// lib/core_commands.h
//
// The application core's own quick commands: the developer log, the
// interface's error reports and the error-reporting switch.
#pragma once

namespace kx {

class Router;

// report_client_error, set_error_reporting_enabled, clear_dev_logs,
// get_dev_logs, get_error_reporting_enabled, trigger_test_error.
void register_core_commands(Router& router);

}  // namespace kx
