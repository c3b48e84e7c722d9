// The ground of the KSeF command tests: the account fixture with a signed-in
// seller, the KSeF connections stand-in on its server, an in-memory
// credential store and seller profiles written straight into the table.
#pragma once

#include <sqlite3.h>

#include <future>
#include <string>
#include <vector>

#include "fakes/ksef_connections_fake.h"
#include "platform/credential_store.h"
#include "server/account/account_fixture.h"

namespace kx::testing {

class KsefFixture : public AccountFixture {
 protected:
  void SetUp() override {
    AccountFixture::SetUp();
    sign_in("access-1", "refresh-1", "u-1");
  }
  void TearDown() override {
    for (auto& probe : probes_) probe.wait();
  }
  void exec(const std::string& sql) {
    auto locked = database_->lock();
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(locked.connection, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
  }
  void add_profile(const std::string& id, const std::string& nip = "526-025-02-74", const std::string& owner = "u-1") {
    exec(
        "INSERT INTO invoice_seller_profiles (id, owner, display_name, legal_name, nip, street, post_code, city, "
        "created_at, updated_at) VALUES ('" +
        id + "', '" + owner + "', 'Sklep " + id + "', 'Firma', '" + nip +
        "', 'Ulica 1', '00-001', 'Warszawa', 't0', 't0')");
  }
  // ksef_connection_id|ksef_environment|ksef_connection_status of a profile.
  std::string ksef_columns(const std::string& id) {
    return scalar(
        "SELECT coalesce(ksef_connection_id,'NULL') || '|' || ksef_environment || '|' || "
        "ksef_connection_status FROM invoice_seller_profiles WHERE id='" +
        id + "'");
  }
  // Whether the Database lock was free while the stand-in answered each
  // request: a second thread tries to take it for up to a second.
  void probe_lock_during_requests() {
    server_.set_reply_filter([this](const fakes::RecordedRequest& request, fakes::FakeReply reply) {
      auto probe = std::async(std::launch::async, [this] { auto locked = database_->lock(); }).share();
      const bool free = probe.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
      {
        std::lock_guard lock(probe_mutex_);
        lock_free_.emplace_back(request.method + " " + request.path, free);
        probes_.push_back(probe);
      }
      return reply;
    });
  }
  std::vector<std::pair<std::string, bool>> lock_free() {
    std::lock_guard lock(probe_mutex_);
    return lock_free_;
  }

  fakes::KsefConnectionsFake ksef_{server_, "access-1"};
  std::unique_ptr<CredentialStore> store_ = memory_credential_store();
  std::mutex probe_mutex_;
  std::vector<std::pair<std::string, bool>> lock_free_;
  std::vector<std::shared_future<void>> probes_;
};

}  // namespace kx::testing
