#include "platform/desktop_opener.h"

#include <memory>
#include <thread>

namespace kx {
namespace {

std::mutex& opener_mutex() {
  static std::mutex mutex;
  return mutex;
}
DesktopOpener& installed_opener() {
  static DesktopOpener opener;
  return opener;
}

}  // namespace

void set_desktop_opener(DesktopOpener opener) {
  std::lock_guard lock(opener_mutex());
  installed_opener() = std::move(opener);
}

std::expected<void, std::string> desktop_open(std::string_view address) {
  DesktopOpener opener;
  {
    std::lock_guard lock(opener_mutex());
    opener = installed_opener();
  }
  if (!opener) return std::unexpected(std::string("no desktop opener installed"));
  return opener(address);
}

RecordingOpener::~RecordingOpener() {
  std::vector<std::function<void()>> joins;
  {
    std::lock_guard lock(mutex_);
    joins.swap(joins_);
  }
  for (auto& join : joins) join();
}

DesktopOpener RecordingOpener::opener() {
  return [this](std::string_view address) -> std::expected<void, std::string> {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(address);
    if (reaction_) {
      auto thread = std::make_shared<std::thread>(reaction_, std::string(address));
      joins_.push_back([thread] { thread->join(); });
    }
    return {};
  };
}

std::vector<std::string> RecordingOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace kx
