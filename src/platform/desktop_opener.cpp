/*
 * Routes a request to open an address to the process-wide opener when one is installed, and to
 * xdg-open otherwise. One mutex guards the installed opener, which is copied out and called after
 * the lock is released. The recording double starts a thread per address when it has a reaction
 * and joins those threads on destruction.
 */
#include "platform/desktop_opener.h"

#include <thread>

namespace kx {
namespace {

std::mutex& opener_mutex() {
  static std::mutex mutex;
  return mutex;
}
AddressOpener& installed_opener() {
  static AddressOpener opener;
  return opener;
}

}  // namespace

void set_desktop_opener(AddressOpener opener) {
  std::lock_guard lock(opener_mutex());
  installed_opener() = std::move(opener);
}

OpenStatus desktop_open(std::string_view address) {
  AddressOpener opener;
  {
    std::lock_guard lock(opener_mutex());
    opener = installed_opener();
  }
  if (!opener) return xdg_open(address);
  return opener(address);
}

OpenStatus xdg_open(std::string_view address, std::chrono::milliseconds wait_limit) {
  // An address that starts with "-" would read as an option.
  if (address.empty() || address.front() == '-') return std::unexpected(std::string("invalid address"));
  return spawn_bounded(BoundedSpawn{"xdg-open", {std::string(address)}, wait_limit});
}

// The threads are moved out and joined without the lock, since a reaction that calls opened()
// needs mutex_ to finish.
RecordingOpener::~RecordingOpener() {
  std::vector<std::thread> reactions;
  {
    std::lock_guard lock(mutex_);
    reactions.swap(reactions_);
  }
  for (std::thread& reaction : reactions) reaction.join();
}

AddressOpener RecordingOpener::opener() {
  return [this](std::string_view address) -> OpenStatus {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(address);
    if (reaction_) reactions_.emplace_back(reaction_, std::string(address));
    return {};
  };
}

std::vector<std::string> RecordingOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace kx
