// fakes/stock_push_fake.h
//
// Loopback stand-ins of the marketplaces' quantity changes, each on the
// server of the platform's own stand-in:
//   - Allegro (on an AllegroFake): PUT /sale/offer-quantity-change-commands/
//     {commandId}, answered 201 with the command's status document; every
//     command is recorded with its id, bearer token and body.
//   - Erli (on an ErliFake): PATCH /products/{id} whose body holds only
//     "stock", answered 202 (401 without the shop's key); every change is
//     recorded with the product id as decoded and the path as sent, and a
//     product the shop holds takes the new stock. A PATCH
//     with any other member goes to `other_changes` (the shop's publishing
//     stand-in), or answers 400 when there is none.
// Replies can be scripted: the next Allegro commands in order, the next
// changes of one Erli product in order.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/allegro_fake.h"
#include "fakes/erli_fake.h"

namespace kx::fakes {

class AllegroQuantityCommandFake {
 public:
  struct Command {
    std::string id;     // the path's command id
    std::string token;  // after "Bearer "
    nlohmann::json body;
  };

  explicit AllegroQuantityCommandFake(AllegroFake& allegro);
  AllegroQuantityCommandFake(const AllegroQuantityCommandFake&) = delete;
  AllegroQuantityCommandFake& operator=(const AllegroQuantityCommandFake&) = delete;

  // The reply to the next command received (before the standing 201).
  void enqueue_reply(FakeReply reply);
  std::vector<Command> commands() const;
  // The quantity each offer was last set to, over every command taken.
  std::map<std::string, std::int64_t> quantities() const;
  void clear();

 private:
  FakeReply take(const RecordedRequest& request);

  mutable std::mutex mutex_;
  std::deque<FakeReply> queued_;
  std::vector<Command> commands_;
};

class ErliStockChangeFake {
 public:
  struct Change {
    std::string product_id;  // decoded by the server
    std::string path;        // as sent, %XX escapes kept
    nlohmann::json body;
  };

  explicit ErliStockChangeFake(ErliFake& erli, LoopbackServer::Handler other_changes = {});
  ErliStockChangeFake(const ErliStockChangeFake&) = delete;
  ErliStockChangeFake& operator=(const ErliStockChangeFake&) = delete;

  // The reply to the next stock change of `product_id` (before the standing 202).
  void enqueue_reply(const std::string& product_id, FakeReply reply);
  std::vector<Change> changes() const;
  // The stock each product was last set to.
  std::map<std::string, std::int64_t> stocks() const;
  void clear();

 private:
  FakeReply take(const RecordedRequest& request);

  ErliFake& erli_;
  LoopbackServer::Handler other_changes_;
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<FakeReply>> queued_;
  std::vector<Change> changes_;
};

}  // namespace kx::fakes
