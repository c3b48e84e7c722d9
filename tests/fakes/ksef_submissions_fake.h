// fakes/ksef_submissions_fake.h
//
// The account server's KSeF submissions, served on an AccountServerFake
// (paths as the client writes them):
//   POST   /api/invoicing/ksef/submissions       takes {"connectionId",
//          "localDocumentId", "idempotencyKey", "documentHash", "xml",
//          "offlineMode"} and answers {"id"}; a repeated idempotency key
//          answers the submission made for it before.
//   GET    /api/invoicing/ksef/submissions       every submission, in the
//          order made, each at the next step of its status progression (the
//          last step repeats).
//   GET    /api/invoicing/ksef/submissions/{id}/upo   {"contentBase64"} once
//          the submission has reported ACCEPTED (a small UPO document made
//          for it unless one is set), else 404.
//   DELETE the same path: the server's copy goes (a later fetch is 404).
// A submission takes the progression scripted for it, else the standing one
// (PROCESSING, then ACCEPTED). References come with the steps: the session
// reference from the first report on, the invoice reference and the KSeF
// number once ACCEPTED. The KSeF number is written as KSeF writes it (the
// FA(3) schema's TNumerKSeF): the seller's NIP from the document's Podmiot1
// (5260001246 when it names none), the acceptance date, twelve hexadecimal
// digits of its own and the CRC-8 of all that. Requests the authorisation check refuses get 401.
// Handlers run on the server's threads; the state has one lock.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/account_server.h"

namespace kx::fakes {

struct KsefFakeStep {
  std::string status;                          // "PROCESSING", "ACCEPTED", "REJECTED", ...
  std::optional<std::string> last_error_code;  // e.g. "KSEF-440" with REJECTED
  bool offline_mode = false;
};

class KsefSubmissionsFake {
 public:
  using Authorise = std::function<bool(const RecordedRequest&)>;

  // Serves on `server` (which must outlive this); without `authorise` every
  // request is served.
  explicit KsefSubmissionsFake(AccountServerFake& server, Authorise authorise = {});

  // The progression of the next submission made (one-off, in order).
  void script_next(std::vector<KsefFakeStep> steps);
  // The progression of submissions nobody scripted.
  void set_standing(std::vector<KsefFakeStep> steps);
  // A submission the server already holds (as if queued elsewhere, or
  // handed over by a call whose reply was lost: then with its idempotency
  // key, which the list reports); its id.
  std::string add(std::string local_document_id, std::vector<KsefFakeStep> steps, std::string idempotency_key = "");
  // The Base64 text the UPO fetch of `id` answers (any text: broken ones
  // too), served again even after a deletion.
  void set_upo_base64(const std::string& id, std::string content_base64);

  // The bodies of the submission requests received, oldest first.
  std::vector<nlohmann::json> received() const;
  std::size_t count() const;
  bool upo_deleted(const std::string& id) const;
  // The KSeF number given to the submission `id` ("" for an unknown one).
  std::string ksef_number(const std::string& id) const;
  // A small UPO document for a submission.
  static std::string upo_document(const std::string& id, const std::string& ksef_number);

 private:
  struct Submission {
    std::string id;
    std::string local_document_id;
    std::string idempotency_key;
    bool offline_mode = false;
    std::vector<KsefFakeStep> steps;
    std::size_t next = 0;  // the step the next list request reports
    bool accepted = false;
    bool upo_deleted = false;
    std::optional<std::string> upo_base64;
    std::string ksef_number;
  };
  // Callers hold `mutex_`.
  Submission& make(std::string local_document_id, std::string key, bool offline_mode, const std::string& nip);
  nlohmann::json report(Submission& submission);
  Submission* find(const std::string& id);
  FakeReply upo(const RecordedRequest& request, bool remove);

  AccountServerFake& server_;
  Authorise authorise_;
  mutable std::mutex mutex_;
  std::deque<Submission> submissions_;
  std::deque<std::vector<KsefFakeStep>> scripted_;
  std::vector<KsefFakeStep> standing_{{"PROCESSING"}, {"ACCEPTED"}};
  std::vector<nlohmann::json> received_;
  int next_number_ = 1;
};

}  // namespace kx::fakes
