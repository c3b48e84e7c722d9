/*
 * Keeps KSeF submissions in memory and moves each one through a list of status steps. A POST
 * creates a submission through make, which fixes its id, KSeF number and steps; a GET of the list
 * reports every submission and advances it by one step. Listing is therefore what drives progress,
 * and a generated UPO can be fetched only after a list has reported ACCEPTED. Steps for a coming
 * submission must be scripted before its POST arrives. Handlers and test calls share the state
 * under one mutex.
 */
#include "fakes/ksef_submissions_fake.h"

#include <cstdio>

#include "support/base64.h"

namespace kx::fakes {
namespace {

constexpr const char* kPath = "/api/invoicing/ksef/submissions";

FakeReply not_found() { return FakeReply::json(404, R"({"message":"submission not found"})"); }

// Stands in when the document names no usable seller, and for submissions made by add, which have
// no document.
constexpr const char* kFallbackNip = "5260001246";
// Fixed, so a KSeF number depends only on the NIP and the serial.
constexpr const char* kAcceptedOn = "20260105";

// A NIP as KSeF numbers begin with it: ten digits, the first not 0, the
// second and third not both 0.
bool numbering_nip(const std::string& text) {
  // The length is checked first, so the indexing below stays in range. "5260001246" passes, while
  // "1002345678" fails because its second and third digits are both 0.
  if (text.size() != 10) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return text[0] != '0' && !(text[1] == '0' && text[2] == '0');
}

// The seller's NIP of an FA(3) document: the first <NIP> inside <Podmiot1>
// (none when the document names no usable one).
std::optional<std::string> seller_nip(const std::string& xml) {
  const auto seller = xml.find("<Podmiot1>");
  if (seller == std::string::npos) return std::nullopt;
  const auto open = xml.find("<NIP>", seller);
  const auto end = xml.find("</Podmiot1>", seller);
  // A <NIP> that opens after </Podmiot1> belongs to some other element and does not count. Without
  // a closing tag, the first one after <Podmiot1> is taken.
  if (open == std::string::npos || (end != std::string::npos && open > end)) return std::nullopt;
  const auto close = xml.find("</NIP>", open);
  if (close == std::string::npos) return std::nullopt;
  std::string nip = xml.substr(open + 5, close - open - 5);
  // Separators are not stripped: "526-000-12-46" has 13 characters, so it yields none and the
  // caller uses the fallback.
  return numbering_nip(nip) ? std::optional(nip) : std::nullopt;
}

// CRC-8 (polynomial 0x07, initial value 0) of the number's first part, the
// check KSeF puts at its end.
unsigned crc8(const std::string& text) {
  unsigned crc = 0;
  // Reading unsigned bytes keeps values above 0x7F from being sign-extended into the wider crc.
  // For the text "1" (0x31) the result is 0x97.
  for (unsigned char c : text) {
    crc ^= c;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) & 0xFF : (crc << 1) & 0xFF;
  }
  return crc;
}

// "{NIP}-{date}-{12 hex digits}-{CRC-8 in hex}", as KSeF numbers invoices.
std::string make_ksef_number(const std::string& nip, int serial) {
  char technical[16];
  // Serial 1 gives "0100A0000001": twelve digits and the terminator fit the buffer.
  std::snprintf(technical, sizeof technical, "%012llX", 0x0100A0000000ULL + static_cast<unsigned long long>(serial));
  const std::string head = nip + "-" + kAcceptedOn + "-" + technical;
  char check[4];
  // The check covers the whole head, dashes included, so any change to the head's format changes
  // these two digits as well.
  std::snprintf(check, sizeof check, "%02X", crc8(head));
  return head + "-" + check;
}

}  // namespace

KsefSubmissionsFake::KsefSubmissionsFake(AccountServerFake& server, Authorise authorise)
    : server_(server), authorise_(std::move(authorise)) {
  auto allowed = [this](const RecordedRequest& request) { return !authorise_ || authorise_(request); };
  server_.handle_at("POST", kPath, [this, allowed](const RecordedRequest& request) {
    if (!allowed(request)) return FakeReply{401, {}, ""};
    auto body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
    if (!body.is_object() || !body.contains("localDocumentId") || !body["localDocumentId"].is_string() ||
        !body.contains("xml") || !body["xml"].is_string())
      return FakeReply::json(400, R"({"message":"invalid submission"})");
    std::lock_guard lock(mutex_);
    // Each well-formed request is kept, repeats of an idempotency key included, so received() can
    // hold more entries than repeated calls created. Bodies refused with 400 are not kept.
    received_.push_back(body);
    const std::string key = body.value("idempotencyKey", std::string());
    // A repeat returns before make, so it uses up no scripted steps and no serial. Requests
    // without a key never match one another.
    for (const Submission& submission : submissions_)
      if (!key.empty() && submission.idempotency_key == key)
        return FakeReply::json(201, nlohmann::json{{"id", submission.id}}.dump());
    const Submission& made = make(body["localDocumentId"].get<std::string>(), key, body.value("offlineMode", false),
                                  seller_nip(body["xml"].get<std::string>()).value_or(kFallbackNip));
    return FakeReply::json(201, nlohmann::json{{"id", made.id}}.dump());
  });
  server_.handle_at("GET", kPath, [this, allowed](const RecordedRequest& request) {
    if (!allowed(request)) return FakeReply{401, {}, ""};
    std::lock_guard lock(mutex_);
    nlohmann::json list = nlohmann::json::array();
    // One list request advances every submission, not just the one a client is waiting for.
    for (Submission& submission : submissions_) list.push_back(report(submission));
    return FakeReply::json(200, list.dump());
  });
  const std::string prefix = AccountServerFake::served_path(std::string(kPath) + "/");
  server_.handle_prefix("GET", prefix, [this, allowed](const RecordedRequest& request) {
    if (!allowed(request)) return FakeReply{401, {}, ""};
    return upo(request, false);
  });
  server_.handle_prefix("DELETE", prefix, [this, allowed](const RecordedRequest& request) {
    if (!allowed(request)) return FakeReply{401, {}, ""};
    return upo(request, true);
  });
}

KsefSubmissionsFake::Submission& KsefSubmissionsFake::make(std::string local_document_id, std::string key,
                                                           bool offline_mode, const std::string& nip) {
  char id[40];
  // The serial goes into both the id and the KSeF number, so both differ between submissions.
  // Serial 1 ends the id in 000000000001; the 36 characters fit the buffer.
  const int serial = next_number_++;
  std::snprintf(id, sizeof id, "6b1f3c2e-0d4a-4e8b-9c7d-%012d", serial);
  Submission submission{id, std::move(local_document_id), std::move(key), offline_mode, {}};
  submission.ksef_number = make_ksef_number(nip, serial);
  // Scripts are used up in the order submissions are made. The standing steps are copied, so a
  // later set_standing leaves existing submissions alone.
  if (!scripted_.empty()) {
    submission.steps = std::move(scripted_.front());
    scripted_.pop_front();
  } else {
    submission.steps = standing_;
  }
  // report indexes with size() - 1, which would wrap around on an empty list, so there is always
  // at least one step.
  if (submission.steps.empty()) submission.steps.push_back({"PROCESSING"});
  submissions_.push_back(std::move(submission));
  return submissions_.back();
}

nlohmann::json KsefSubmissionsFake::report(Submission& submission) {
  // With PROCESSING and ACCEPTED, next runs 0, 1, 2: the first report shows PROCESSING, the second
  // ACCEPTED, and from then on min(2, 1) keeps choosing ACCEPTED.
  const KsefFakeStep& step = submission.steps[std::min(submission.next, submission.steps.size() - 1)];
  if (submission.next < submission.steps.size()) ++submission.next;
  // The last six characters of the id carry the serial, so the first submission has the session
  // reference 20260105-SE-000001.
  const std::string suffix = submission.id.substr(submission.id.size() - 6);
  nlohmann::json entry = {{"id", submission.id},
                          {"localDocumentId", submission.local_document_id},
                          {"status", step.status},
                          {"offlineMode", submission.offline_mode || step.offline_mode},
                          {"sessionReferenceNumber", "20260105-SE-" + suffix},
                          {"createdAt", "2026-01-05T10:00:00Z"}};
  if (!submission.idempotency_key.empty()) entry["idempotencyKey"] = submission.idempotency_key;
  if (step.status == "ACCEPTED") {
    // Nothing resets this, so the UPO stays available even if a later scripted step reports
    // another status.
    submission.accepted = true;
    entry["invoiceReferenceNumber"] = "20260105-EE-" + suffix;
    entry["ksefNumber"] = submission.ksef_number;
  }
  // The key is present in every entry, null when the step has no code, unlike the invoice
  // reference and KSeF number, which are left out before ACCEPTED.
  entry["lastErrorCode"] = step.last_error_code ? nlohmann::json(*step.last_error_code) : nlohmann::json(nullptr);
  return entry;
}

KsefSubmissionsFake::Submission* KsefSubmissionsFake::find(const std::string& id) {
  for (Submission& submission : submissions_)
    if (submission.id == id) return &submission;
  return nullptr;
}

FakeReply KsefSubmissionsFake::upo(const RecordedRequest& request, bool remove) {
  const std::string prefix = AccountServerFake::served_path(std::string(kPath) + "/");
  std::string rest = request.path.substr(prefix.size());
  // Checked before the cut below, so there are always four characters to remove and what remains
  // is the id.
  if (!rest.ends_with("/upo")) return not_found();
  rest.resize(rest.size() - 4);
  std::lock_guard lock(mutex_);
  Submission* submission = find(rest);
  // After a deletion both a fetch and a second DELETE end here.
  if (!submission || submission->upo_deleted) return not_found();
  if (remove) {
    submission->upo_deleted = true;
    return FakeReply{204, {}, ""};
  }
  // Comes before the accepted check, so a UPO set by the test is served whatever status has been
  // reported.
  if (submission->upo_base64)
    return FakeReply::json(200, nlohmann::json{{"contentBase64", *submission->upo_base64}}.dump());
  if (!submission->accepted) return FakeReply::json(404, R"({"message":"UPO not available yet"})");
  return FakeReply::json(
      200,
      nlohmann::json{{"contentBase64", base64_encode(upo_document(submission->id, submission->ksef_number))}}.dump());
}

void KsefSubmissionsFake::script_next(std::vector<KsefFakeStep> steps) {
  std::lock_guard lock(mutex_);
  scripted_.push_back(std::move(steps));
}

void KsefSubmissionsFake::set_standing(std::vector<KsefFakeStep> steps) {
  std::lock_guard lock(mutex_);
  standing_ = std::move(steps);
}

std::string KsefSubmissionsFake::add(std::string local_document_id, std::vector<KsefFakeStep> steps,
                                     std::string idempotency_key) {
  std::lock_guard lock(mutex_);
  // Put at the front so that make takes these steps at once, under the same lock. Progressions
  // queued with script_next stay for the submissions they were meant for.
  scripted_.push_front(std::move(steps));
  return make(std::move(local_document_id), std::move(idempotency_key), false, kFallbackNip).id;
}

std::string KsefSubmissionsFake::ksef_number(const std::string& id) const {
  std::lock_guard lock(mutex_);
  for (const Submission& submission : submissions_)
    if (submission.id == id) return submission.ksef_number;
  return {};
}

void KsefSubmissionsFake::set_upo_base64(const std::string& id, std::string content_base64) {
  std::lock_guard lock(mutex_);
  // An unknown id is ignored. Clearing the flag is what makes the UPO available again after a
  // DELETE.
  if (Submission* submission = find(id)) {
    submission->upo_base64 = std::move(content_base64);
    submission->upo_deleted = false;
  }
}

std::vector<nlohmann::json> KsefSubmissionsFake::received() const {
  // The copy is made under the lock, so a test can go through it while server threads append
  // further requests.
  std::lock_guard lock(mutex_);
  return received_;
}

std::size_t KsefSubmissionsFake::count() const {
  std::lock_guard lock(mutex_);
  return submissions_.size();
}

bool KsefSubmissionsFake::upo_deleted(const std::string& id) const {
  std::lock_guard lock(mutex_);
  for (const Submission& submission : submissions_)
    if (submission.id == id) return submission.upo_deleted;
  return false;
}

std::string KsefSubmissionsFake::upo_document(const std::string& id, const std::string& ksef_number) {
  // The values are inserted without XML escaping. The ids and KSeF numbers made here hold only
  // hexadecimal digits and dashes, so they need none.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<Potwierdzenie xmlns=\"urn:kartonix:test:upo\">"
         "<NazwaPodmiotuPrzyjmujacego>Odbiorca dokumentów</NazwaPodmiotuPrzyjmujacego>"
         "<NumerReferencyjnySesji>" +
         id +
         "</NumerReferencyjnySesji>"
         "<Dokument><NumerKSeFDokumentu>" +
         ksef_number +
         "</NumerKSeFDokumentu></Dokument>"
         "</Potwierdzenie>\n";
}

}  // namespace kx::fakes
