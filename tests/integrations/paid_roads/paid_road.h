// The parts of the table of paid roads that every road adapter shares: what
// one call gave, where it goes, the rows, and the adapter interface itself.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/database.h"
#include "fakes/loopback_server.h"
#include "support/app_error.h"
#include "support/http_client.h"

namespace kx::paid_roads {

using fakes::FakeReply;
using fakes::RecordedRequest;
using std::chrono::milliseconds;

// What one call gave: success, or the failure's interface code.
struct Answer {
  bool ok = false;
  std::string notice;
  std::string text;  // for the failure messages
};

template <class T>
Answer answer_of(const Result<T>& result) {
  if (result) return Answer{true, {}, "ok"};
  return Answer{false, result.error().notice, result.error().debug()};
}

inline std::vector<std::string> sorted(std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  return values;
}

// The texts of the first column of a query, NULLs left out, sorted.
inline std::vector<std::string> column(Database& database, const std::string& sql) {
  std::vector<std::string> values;
  auto locked = database.lock();
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(locked.connection, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
  while (statement && sqlite3_step(statement) == SQLITE_ROW)
    if (sqlite3_column_type(statement, 0) != SQLITE_NULL)
      values.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
  sqlite3_finalize(statement);
  return sorted(values);
}

// Where one call goes; a killed child gets the same from its environment.
struct Where {
  std::filesystem::path folder;         // the register's, the labels under it
  std::string base;                     // the stand-in that makes the paid thing
  std::string second_base;              // the marketplace a ShipX shipment of its order tells
  std::string key;                      // the service's key, where the road takes one from its services
  std::optional<milliseconds> timeout;  // a client of this time-out, where the road takes a client
};

inline HttpClient client_for(const Where& where, HttpClient usual) {
  if (!where.timeout) return usual;
  return HttpClient::create(HttpClientOptions{*where.timeout}).value();
}

// What happens to the first call.
enum class Step {
  Together,  // a: a second call at the same moment
  Early,     // b: a second call while the first is held before its create goes through
  Killed,    // c: the process killed once the service accepted the create
  Lost,      // d: the create's reply lost after acceptance
  Refused,   // e: a 5xx to the create, nothing made
  Unasked,   // d, then a call that cannot ask the service (every request a 5xx)
};
enum class Loss { None, Reset, CutBody, Garbage, Late };

struct Row {
  const char* name;
  Step step;
  Loss loss = Loss::None;
  bool other_choices = false;  // f: the call after changes the choices
};

// One road: its stand-ins, the rows it puts into the register, the call,
// and the columns read back.
class Road {
 public:
  virtual ~Road() = default;
  // Starts the stand-ins and writes the register's rows (the owner, the
  // order, the account, the shipments of a pickup, the return case).
  virtual void start(Database& database) = 0;
  virtual Where where(const std::filesystem::path& folder) const = 0;
  // One call with the first (0) or changed (1) choices: another weight,
  // another time window. It runs in a killed child too: it uses `where` only.
  virtual Answer call(Database& database, const Where& where, int choices) const = 0;

  // The stand-in that makes the paid thing, and which of its requests is
  // the create; the request that row b holds: a read the road does before
  // the create, else the create itself before the stand-in takes it.
  virtual fakes::LoopbackServer& service() = 0;
  virtual bool is_create(const RecordedRequest& request) const = 0;
  virtual bool is_early(const RecordedRequest& request) const { return is_create(request); }
  // Creates the stand-in accepted; what exists at the service (ids); what
  // the register holds for the subject (the same ids).
  virtual std::size_t accepted() const = 0;
  virtual std::vector<std::string> made() const = 0;
  virtual std::vector<std::string> registered(Database& database) const = 0;

  virtual bool takes_client() const { return true; }
  virtual bool takes_choices() const { return true; }
  // Why the call has no choices to change, when it has none.
  virtual std::string no_choices_reason() const { return {}; }
  // Why a row does not apply to this road beyond the two above, if it does not.
  virtual std::optional<std::string> not_applying(const Row&) const { return std::nullopt; }
  // A stand-in whose listing does not show a create yet: the call after a
  // kill or a lost reply meets it so, and `catch_up` shows what was made.
  virtual bool lags() const { return false; }
  virtual void catch_up() {}
  // A road that trusts a listing without the thing only once the attempt
  // is old enough for the listing to have caught up: after a 5xx it sends
  // nothing until then, and `let_time_pass` moves its clock past that.
  virtual bool waits_for_the_listing() const { return false; }
  virtual void let_time_pass() {}
  // What a call with changed choices answers once it found the earlier
  // attempt's thing: that thing (no notice), or a road's refusal naming it.
  virtual std::string settled_other_choices_notice() const { return {}; }
  virtual std::string good() const { return "shipment"; }
  virtual std::string platform() const = 0;
  // The seller's words for a second call under way, and for an outcome not
  // known; none where the road answers in words of its own, not in codes:
  // any failure then.
  virtual std::optional<std::string> in_progress() const { return "err_" + good() + "_in_progress"; }
  virtual std::optional<std::string> unresolved() const { return "err_" + good() + "_unresolved_" + platform(); }
};

}  // namespace kx::paid_roads
