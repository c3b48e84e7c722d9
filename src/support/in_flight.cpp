// support/in_flight.cpp
//
// See in_flight.h.

#include "support/in_flight.h"

#include <mutex>
#include <set>
#include <utility>

namespace kx {
namespace {

std::mutex& in_flight_mutex() {
  static std::mutex instance;
  return instance;
}
std::set<std::string>& in_flight_keys() {
  static std::set<std::string> instance;
  return instance;
}

}  // namespace

// insert reports false when the key is already present, so of two simultaneous claims exactly one
// gets true.
InFlightClaim::InFlightClaim(std::string key) : key_(std::move(key)) {
  std::lock_guard lock(in_flight_mutex());
  claimed_ = in_flight_keys().insert(key_).second;
}

InFlightClaim::~InFlightClaim() {
  // Without this return, a refused claim would erase the key its holder still needs.
  if (!claimed_) return;
  std::lock_guard lock(in_flight_mutex());
  in_flight_keys().erase(key_);
}

}  // namespace kx
