// fakes/allegro_return_money_fake.h
//
// The money side of Allegro's customer returns, served on an Allegro
// stand-in's loopback server (the same base address; the checkout forms a
// refund reads are the AllegroFake's):
//   POST /order/customer-returns/{id}/rejection   the rejection, logged
//   GET  /order/customer-returns/{id}             the return as far as its
//        rejection goes: {"id", "status": "REJECTED" with its "rejection"
//        once one was logged for it, else "DELIVERED" and no rejection}; an
//        Accept that is not the beta media type 406
//   POST /payments/refunds                        a payment refund command
//   POST /order/refund-claims                     a commission claim of one line
//   GET  /order/refund-claims                     the claims, oldest first, with
//        the query "lineItem.id" (only that line's), "limit" (1 to 100,
//        default 100) and "offset" (default 0): {"refundClaims": [...],
//        "count": n, "totalCount": n}; a limit or offset out of range 422
//   GET  /order/refund-claims/{id}                the claim's status
//
// As Allegro does, a refund whose "commandId" was seen before is answered
// with the first answer and pays nothing more, whatever the body says now;
// a command refused (a scripted non-2xx) paid nothing and may be sent again.
// An order line has at most one claim: a second one answers 409. Every
// route can still be scripted through the server (one-off replies queued
// for the exact path come first); `refuse_line` answers one line's claims
// with a reply until `accept_line`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/loopback_server.h"

namespace kx::fakes {

class AllegroReturnMoneyFake {
 public:
  struct Refund {
    std::string id;  // "refund-1", ...
    std::string command_id;
    nlohmann::json body;  // as first sent
  };
  struct Claim {
    std::string id;  // "claim-1", ...
    std::string line_item_id;
    std::int64_t quantity = 0;
    std::string status = "IN_PROGRESS";
  };
  struct Rejection {
    std::string return_id;  // as decoded from the path
    nlohmann::json body;
  };

  explicit AllegroReturnMoneyFake(LoopbackServer& server);
  AllegroReturnMoneyFake(const AllegroReturnMoneyFake&) = delete;
  AllegroReturnMoneyFake& operator=(const AllegroReturnMoneyFake&) = delete;

  // The "status" of refunds accepted from now on ("NEW" unless set;
  // "SUCCESS" for one paid at once).
  void set_refund_status(std::string status);
  // Called with each new refund once it is paid, before its reply goes out.
  void on_refund(std::function<void(const Refund&)> hook);
  // The claim's status from now on.
  void set_claim_status(const std::string& claim_id, std::string status);
  // Called with each new claim once it is made, before its reply goes out.
  void on_claim(std::function<void(const Claim&)> hook);
  void refuse_line(const std::string& line_item_id, FakeReply reply);
  void accept_line(const std::string& line_item_id);

  // Refunds paid (one per command id) and how often a known command came again.
  std::vector<Refund> refunds() const;
  std::size_t repeated_commands() const;
  // The claims made (at most one per order line), in the order made.
  std::vector<Claim> claims() const;
  std::vector<Rejection> rejections() const;

 private:
  FakeReply refund_reply(const RecordedRequest& request);
  FakeReply claim_reply(const RecordedRequest& request);
  FakeReply claims_list_reply(const RecordedRequest& request);
  FakeReply claim_status_reply(const RecordedRequest& request);
  FakeReply rejection_reply(const RecordedRequest& request);
  FakeReply return_reply(const RecordedRequest& request);

  LoopbackServer& server_;
  mutable std::mutex mutex_;
  std::string refund_status_ = "NEW";
  std::function<void(const Refund&)> on_refund_;
  std::vector<Refund> refunds_;
  std::map<std::string, FakeReply> answers_;  // by command id: the first answer
  std::size_t repeats_ = 0;
  std::vector<Claim> claims_;
  std::function<void(const Claim&)> on_claim_;
  std::map<std::string, FakeReply> refused_lines_;
  std::vector<Rejection> rejections_;
};

}  // namespace kx::fakes
