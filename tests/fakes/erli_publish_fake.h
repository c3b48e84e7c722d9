// fakes/erli_publish_fake.h
//
// A loopback stand-in of Erli's product publishing on an ErliFake's server,
// on the shop's product store (the ErliFake's, which its product search
// lists too): POST /products/{id} creates the product (409 when the shop
// has it), PATCH /products/{id} changes a product the shop has (404
// otherwise, the members of the body replacing the product's). What is
// created or changed is read back by the ErliFake's GET /products/{id} and
// the search, with "externalId" the id. Requests without the shop's key
// answer 401. One-off replies queued on the server (a 422, say) come first.
// A shop told to lag (`lag_reads`) does not serve the products created from
// then on (404, and the search leaves them out) until `catch_up_reads`; it
// holds them all the same (a second create is answered 409, a change is
// taken). A hook may run when a create is taken, before its answer goes out.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/erli_fake.h"

namespace kx::fakes {

class ErliPublishFake {
 public:
  explicit ErliPublishFake(ErliFake& erli);
  ErliPublishFake(const ErliPublishFake&) = delete;
  ErliPublishFake& operator=(const ErliPublishFake&) = delete;

  // A product the shop has already.
  void put_product(const std::string& id, nlohmann::json product);

  void lag_reads();
  void catch_up_reads();
  void on_create_accepted(std::function<void(const std::string&)> hook);

  std::size_t products_created() const;
  std::vector<std::string> created_ids() const;
  std::vector<nlohmann::json> create_bodies() const;
  std::vector<nlohmann::json> change_bodies() const;

  // The answer of PATCH /products/{id}, for a stand-in that takes the route
  // over and hands it the changes that are not its own.
  FakeReply handle_change(const RecordedRequest& request) { return change(request); }

 private:
  FakeReply create(const RecordedRequest& request);
  FakeReply change(const RecordedRequest& request);

  ErliFake& erli_;
  mutable std::mutex mutex_;
  std::vector<std::string> created_;
  std::vector<nlohmann::json> create_bodies_;
  std::vector<nlohmann::json> change_bodies_;
  bool lagging_ = false;
  std::map<std::string, nlohmann::json> unread_;  // created while lagging
  std::function<void(const std::string&)> on_accepted_;
};

}  // namespace kx::fakes
