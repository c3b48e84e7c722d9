// support/in_flight.h
//
// A claim on a key for as long as one piece of work on it runs in this
// process, so that a second run of it while the first is under way (a
// double click) fails at once: the subject runs of paid_create.h, the KSeF
// hand-over of one invoice, a commission claim. The keys live in one process-wide
// set; a claim that found its key taken holds nothing and releases nothing.
#pragma once

#include <string>

namespace kx {

class InFlightClaim {
 public:
  explicit InFlightClaim(std::string key);
  ~InFlightClaim();
  InFlightClaim(const InFlightClaim&) = delete;
  InFlightClaim& operator=(const InFlightClaim&) = delete;

  // True when this claim holds the key (no other run had it).
  explicit operator bool() const { return claimed_; }

 private:
  std::string key_;
  bool claimed_ = false;
};

}  // namespace kx
