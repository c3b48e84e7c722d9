// shell/plugins.h
//
// The shell's plug-in commands that this desktop provides: the opener (links
// within its scope, revealing a file), the process plug-in's restart, the
// resources plug-in's close and the application queries. Registered in the
// order opener, updater, process; the updater's commands are provided by
// the update subsystem, and until then answer "Command {} not found".
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kx {

class Bridge;
class DesktopOpener;
struct AppConfig;

struct PluginHooks {
  // Ends the event loop (the process exits when it ends); empty in the
  // test host, where restart is refused.
  std::function<void()> quit;
  // The program's own arguments, to start the new instance with.
  std::vector<std::string> arguments;
};

// `opener` and `config` outlive the bridge.
void provide_shell_plugins(Bridge& bridge, DesktopOpener& opener, const AppConfig& config, PluginHooks hooks);

}  // namespace kx
