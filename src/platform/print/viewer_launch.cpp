/*
 * Starts the configured viewer program on one file and returns the bounded spawn's result
 * unchanged.
 */
#include "platform/print/viewer_launch.h"

#include "platform/bounded_spawn.h"

namespace kx {

std::expected<void, std::string> launch_viewer(const std::filesystem::path& file, const ViewerLaunch& launch) {
  return spawn_bounded(BoundedSpawn{launch.program, {file.string()}, launch.wait_limit});
}

}  // namespace kx
