// The status sync of 1,000 KSeF submissions on a migrated register of 1,000
// queued invoices, each round reporting every submission at its next state
// (PROCESSING, ACCEPTED with its references and number, REJECTED with an
// error code, offline). Target: within 2x of the floor. Measured, per round
// of 1,000 submissions:
//   - ksef_submissions_apply: the local part of `list_ksef_submissions` on
//     the read list (one UPDATE and one journal row per submission, under one
//     hold of the lock, no transaction), against the floor: the same two
//     statements prepared once and run bare through sqlite3_* with the same
//     values, under the same lock;
//   - ksef_submissions_sync: the whole command body (the relay's list fetched
//     from a loopback stand-in, read and applied), against the floor above
//     plus a plain libcurl GET of the same list and its nlohmann parse.
// Figures are medians of several rounds (milliseconds per 1,000).
//
//   cmake --build build --target kx_ksef_sync_bench && build/bench/ksef/kx_ksef_sync_bench
#include <curl/curl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "db/settings.h"
#include "db/setup.h"
#include "db/statement.h"
#include "fakes/account_server.h"
#include "platform/secret_protect.h"
#include "server/account/account_request.h"
#include "server/ksef/ksef_submissions.h"
#include "support/json/json.h"

namespace {

using namespace kx;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

// Seeds a temporary register with one queued invoice per submission, then times two ways of
// writing the same status report and two ways of fetching it. In each round one JSON report feeds
// everything: the parsed list goes to the application's apply and to the bare statements, and the
// same body is served by the loopback relay to the full sync and to a plain GET. The invoice ids
// and submission ids given at seeding must match those in the reports, because the updates find
// their rows by them. Timings collect in four vectors, and medians and ratios are printed once the
// last round has succeeded.
constexpr const char* kOwner = "owner-bench";
constexpr int kSubmissions = 1000;
// Eleven rounds take each submission through the four states twice and then through three more, so
// no round repeats the state of the one before.
constexpr int kRounds = 11;

double ms_since(Steady::time_point start) {
  // The floating-point duration keeps fractions of a millisecond, and the steady clock is not
  // moved by changes to the system time.
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

std::string submission_id(int i) {
  // The text is 24 fixed characters plus 12 zero-padded digits, 36 in all, so with its terminator
  // it fits the 40 bytes.
  char id[40];
  std::snprintf(id, sizeof id, "6b1f3c2e-0d4a-4e8b-9c7d-%012d", i);
  return id;
}

// Round `round`'s report of every submission.
nlohmann::json reports(int round) {
  nlohmann::json list = nlohmann::json::array();
  for (int i = 0; i < kSubmissions; ++i) {
    // Submission 0 is PROCESSING in round 0, ACCEPTED in round 1, REJECTED in round 2 and RECEIVED
    // offline in round 3. Within one round the four states are spread evenly, 250 submissions
    // each.
    const int state = (i + round) % 4;
    nlohmann::json entry = {{"id", submission_id(i)},
                            {"localDocumentId", std::to_string(i + 1)},
                            {"status", state == 0   ? "PROCESSING"
                                       : state == 1 ? "ACCEPTED"
                                       : state == 2 ? "REJECTED"
                                                    : "RECEIVED"},
                            {"offlineMode", state == 3},
                            {"sessionReferenceNumber", "20260105-SE-" + std::to_string(i)},
                            {"createdAt", "2026-01-05T10:00:00Z"}};
    if (state == 1) {
      entry["invoiceReferenceNumber"] = "20260105-EE-" + std::to_string(i);
      // Adding 100000 keeps this part at six digits: submission 7 gets
      // 5260001246-20260105-100007-01.
      entry["ksefNumber"] = "5260001246-20260105-" + std::to_string(100000 + i) + "-01";
    }
    if (state == 2) entry["lastErrorCode"] = "KSEF-440 dokument odrzucony";
    list.push_back(std::move(entry));
  }
  return list;
}

// The same rows written with the bare statements: prepared once, bound and
// stepped per submission.
bool bare_apply(sqlite3* connection, const std::vector<ksef::KsefSubmission>& list, const std::string& now) {
  sqlite3_stmt* update = nullptr;
  sqlite3_stmt* insert = nullptr;
  // COALESCE keeps a stored reference or number when the report brings none, while the error code
  // is overwritten even by NULL. A submission accepted in one round so keeps its number when
  // rejected in the next, and loses its error code in the round after that. Preparing happens on
  // every call, so the floor's time includes it once per round.
  sqlite3_prepare_v2(connection,
                     "UPDATE sales_invoices SET ksef_status=?4, ksef_session_reference=COALESCE(?5, "
                     "ksef_session_reference), ksef_invoice_reference=COALESCE(?6, ksef_invoice_reference), "
                     "ksef_number=COALESCE(?7, ksef_number), ksef_error_code=?8, revision=revision+1, updated_at=?9 "
                     "WHERE owner=?1 AND id=?2 AND ksef_submission_id=?3",
                     -1, &update, nullptr);
  sqlite3_prepare_v2(connection,
                     "INSERT INTO invoice_ksef_events (owner, invoice_id, submission_id, event_type, status, "
                     "error_code, created_at) VALUES (?1,?2,?3,?4,?5,?6,?7)",
                     -1, &insert, nullptr);
  // An absent value is bound as NULL, which the COALESCE columns rely on. SQLITE_STATIC makes no
  // copy, so the bound text must stay alive and unchanged until the statement has been stepped.
  auto text = [](sqlite3_stmt* statement, int index, const std::optional<std::string>& value) {
    if (value)
      sqlite3_bind_text(statement, index, value->data(), static_cast<int>(value->size()), SQLITE_STATIC);
    else
      sqlite3_bind_null(statement, index);
  };
  // A failed prepare leaves its pointer null; the loop then ends at once, and finalizing a null
  // statement does nothing.
  bool ok = update && insert;
  for (const auto& submission : list) {
    if (!ok) break;
    const std::int64_t id = std::stoll(submission.local_document_id);
    // This local string outlives both steps of its iteration, and the next iteration binds its own
    // before stepping again.
    const std::string status(ksef::ksef_local_status(submission));
    sqlite3_bind_text(update, 1, kOwner, -1, SQLITE_STATIC);
    sqlite3_bind_int64(update, 2, id);
    sqlite3_bind_text(update, 3, submission.id.data(), static_cast<int>(submission.id.size()), SQLITE_STATIC);
    sqlite3_bind_text(update, 4, status.data(), static_cast<int>(status.size()), SQLITE_STATIC);
    text(update, 5, submission.session_reference_number);
    text(update, 6, submission.invoice_reference_number);
    text(update, 7, submission.ksef_number);
    text(update, 8, submission.last_error_code);
    sqlite3_bind_text(update, 9, now.data(), static_cast<int>(now.size()), SQLITE_STATIC);
    // SQLITE_DONE says that the UPDATE ran, not that it matched a row. With no transaction open,
    // it commits by itself.
    ok = sqlite3_step(update) == SQLITE_DONE;
    // A stepped statement must be reset before its parameters can be bound again; the reset keeps
    // the old bindings, so each parameter is bound anew per submission.
    sqlite3_reset(update);
    sqlite3_bind_text(insert, 1, kOwner, -1, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 2, id);
    sqlite3_bind_text(insert, 3, submission.id.data(), static_cast<int>(submission.id.size()), SQLITE_STATIC);
    // The journal stores the reported status as the event type and the derived local status beside
    // it.
    sqlite3_bind_text(insert, 4, submission.status.data(), static_cast<int>(submission.status.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 5, status.data(), static_cast<int>(status.size()), SQLITE_STATIC);
    text(insert, 6, submission.last_error_code);
    sqlite3_bind_text(insert, 7, now.data(), static_cast<int>(now.size()), SQLITE_STATIC);
    // A failed UPDATE skips the journal row, and the next pass of the loop stops.
    ok = ok && sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(update);
  sqlite3_finalize(insert);
  return ok;
}

}  // namespace

int main() {
  // mkdtemp writes the chosen name into this array, so it must be writable and must outlive
  // `folder`, which points into it.
  char folder_template[] = "/tmp/kx-ksef-sync-bench-XXXXXX";
  const char* folder = mkdtemp(folder_template);
  if (!folder) return 1;
  // Set before the access token is stored below, so the default key folder already lies inside the
  // temporary one.
  set_default_secret_key_dir(fs::path(folder) / "keys");
  auto opened = db_open_and_migrate(fs::path(folder) / "dorvantel.db");
  if (!opened) return 1;
  std::shared_ptr<Database> database = *opened;
  // The same owner as on the seeded invoices and in the bare UPDATE's WHERE clause.
  app_settings_set(*database, "srv_user_id", kOwner);
  account_store_secret_setting(*database, kAccessTokenKey, "access-bench");
  {
    // The inner block releases this hold before the rounds, which take the lock again for each
    // path.
    auto locked = database->lock();
    // Invoice i + 1 carries submission i, the same pairing as `localDocumentId` and `id` in the
    // reports.
    for (int i = 0; i < kSubmissions; ++i)
      if (!db_execute_cached(locked.connection,
                             "INSERT INTO sales_invoices (id, owner, document_type, status, issue_date, sale_date, "
                             "seller_name, seller_address, seller_country, buyer_name, buyer_address, buyer_country, "
                             "currency, payment_method, tax_treatment, net_total, tax_total, gross_total, created_at, "
                             "updated_at, ksef_submission_id, ksef_status) VALUES (?1,?2,'VAT','ISSUED','2026-01-05',"
                             "'2026-01-05','Sklep','Polna 1','PL','Jan Kowalski','Leśna 2','PL','PLN','TRANSFER',"
                             "'STANDARD',100,23,123,'2026-01-05T09:00:00+00:00','2026-01-05T09:00:00+00:00',?3,"
                             "'PENDING')",
                             i + 1, kOwner, submission_id(i)))
        return 1;
  }

  fakes::AccountServerFake relay;
  const AccountServer server{relay.base_url(), *database};
  const std::string url = relay.base_url() + fakes::AccountServerFake::served_path(ksef::kSubmissionsPath);
  // One handle serves all rounds, so its set-up stays outside the timing.
  CURL* curl = curl_easy_init();
  std::string fetched;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, bench::collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetched);

  Clock& clock = system_clock_source();
  std::vector<double> apply_ms, floor_sql_ms, sync_ms, floor_fetch_ms;
  std::size_t body_bytes = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string body = reports(round).dump();
    body_bytes = body.size();
    // Parsed once outside the timing and shared, so neither local path pays for reading the JSON.
    auto list = json::from_owned<std::vector<ksef::KsefSubmission>>(nlohmann::json::parse(body));
    if (!list) return 1;
    const WallTime now_time = clock.now_utc();
    // The floor gets its timestamp already formatted, from the same instant that the apply
    // receives.
    const std::string now = format_rfc3339_utc(now_time);

    // The two local paths take turns going first (the WAL grows as they run).
    auto run_apply = [&] {
      // The clock starts before the lock is taken, so waiting for it counts; the release comes
      // after the reading.
      auto start = Steady::now();
      auto locked = database->lock();
      if (!ksef::ksef_submissions_apply(locked.connection, kOwner, *list, now_time)) return false;
      apply_ms.push_back(ms_since(start));
      return true;
    };
    auto run_floor = [&] {
      auto start = Steady::now();
      auto locked = database->lock();
      if (!bare_apply(locked.connection, *list, now)) return false;
      floor_sql_ms.push_back(ms_since(start));
      return true;
    };
    // Even rounds run the apply first, odd rounds the floor. Whichever goes second writes rows
    // that already hold this round's state.
    if (round % 2 == 0 ? !(run_apply() && run_floor()) : !(run_floor() && run_apply())) return 1;

    // Set outside the timing, and used for both the sync and the plain GET of this round.
    relay.reply_at("GET", ksef::kSubmissionsPath, fakes::FakeReply::json(200, body));
    auto start = Steady::now();
    auto synced = ksef::ksef_submissions_sync(server, clock);
    // A list of the wrong length ends the run, so a partial sync never enters the medians.
    if (!synced || synced->size() != static_cast<std::size_t>(kSubmissions)) {
      std::fprintf(stderr, "sync failed: %s\n", synced ? "short list" : synced.error().debug().c_str());
      return 1;
    }
    sync_ms.push_back(ms_since(start));

    // The handle keeps this string as its target in every round, so the previous list is emptied
    // out before the next GET.
    fetched.clear();
    start = Steady::now();
    // CURLE_OK covers the transfer and not the HTTP status; the count of parsed entries shows that
    // the list itself arrived.
    if (curl_easy_perform(curl) != CURLE_OK) return 1;
    auto parsed = nlohmann::json::parse(fetched);
    if (parsed.size() != static_cast<std::size_t>(kSubmissions)) return 1;
    floor_fetch_ms.push_back(ms_since(start));
  }
  curl_easy_cleanup(curl);

  const double apply = bench::median(apply_ms), floor_sql = bench::median(floor_sql_ms);
  const double sync = bench::median(sync_ms), floor_fetch = bench::median(floor_fetch_ms);
  std::printf("status sync of %d submissions (list of %zu bytes), medians of %d rounds:\n", kSubmissions, body_bytes,
              kRounds);
  std::printf(
      "  ksef_submissions_apply: %.2f ms; floor, the bare UPDATE + INSERT per submission: %.2f ms; "
      "ratio %.2f (target <= 2)\n",
      apply, floor_sql, apply / floor_sql);
  // The floor here is the sum of two separate medians: 10 ms of statements and 5 ms of fetching
  // would make 15 ms.
  std::printf(
      "  ksef_submissions_sync (fetch, read, apply): %.2f ms; floor, bare statements + libcurl GET and "
      "parse: %.2f ms; ratio %.2f\n",
      sync, floor_sql + floor_fetch, sync / (floor_sql + floor_fetch));
  std::printf("  journal rows written: %d per round and path\n", kSubmissions);
  fs::remove_all(folder);
  return 0;
}
