// The local certificate of a KSeF connection: imported through scripted
// file dialogs into an in-memory credential store, then verified against
// the account-server stand-in, which checks the signed document with
// xmlsec1. The key password must show nowhere but in the store.
#include "server/ksef/ksef_certificates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "server/ksef/certificate_factory.h"
#include "server/ksef/certificate_secret.h"
#include "server/ksef/ksef_connections.h"
#include "server/ksef/ksef_fixture.h"
#include "server/ksef_xades/xades_sign.h"
#include "support/log.h"
#include "support/runtime.h"

namespace kx::ksef {
namespace {

using kx::testing::CertificateSpec;
using kx::testing::KeyScheme;
using kx::testing::TestKey;

// Imports a certificate and key chosen through scripted dialogs, then has a connection verified by
// the fake account server, and checks what each step stores, sends and reports. choose_files
// writes a matching pair of files and queues the two dialog answers; an import uses them up and
// puts the paths and password in the store under the signed-in user. Verification fetches a
// challenge, signs it with the stored secret, sends it and writes the status to the seller
// profile. So a test that verifies needs connect first, then choose_files and an import.
constexpr std::int64_t kImportNow = 1'772'359'200;  // the manual clock's 2026-03-01T10:00:00Z
constexpr const char* kImportPassword = "Tajne-Haslo-7391";
constexpr const char* kImportProfileNip = "526-025-02-74";

// Adds scripted dialogs and a runtime to the shared KSeF fixture. runtime_ is declared last and so
// is destroyed before dialogs_, which its tasks may still be using.
class KsefCertificates : public kx::testing::KsefFixture {
 protected:
  void SetUp() override {
    KsefFixture::SetUp();
    set_file_chooser(dialogs_.chooser());
  }
  void TearDown() override {
    // The chooser installed in SetUp comes from dialogs_, a member of this fixture, so it is taken
    // out before the fixture goes away.
    set_file_chooser({});
    KsefFixture::TearDown();
  }
  KsefCertificateServices services() {
    // The callback reads clock_ at the time of the call, so certificate validity is judged by the
    // manual clock. It captures this, so the services must not outlive the test.
    return KsefCertificateServices{*store_, &runtime_, [this] { return clock_.now_utc(); }};
  }
  // A certificate of `key` valid around now and its key file, encrypted
  // with `password` unless empty; the dialogs will choose both.
  void choose_files(const TestKey& key, const std::string& password, std::string name = "seller") {
    CertificateSpec spec;
    // A1 has its top bit set, so the leading 00 keeps the INTEGER positive. The import shows it as
    // well: 00A1B2.
    spec.serial = {0x00, 0xA1, 0xB2};
    // One day, 86,400 seconds, on either side of now: from Feb 28 10:00 to Mar 2 10:00 UTC, as
    // 2026 has no Feb 29.
    spec.not_before = kImportNow - 86'400;
    spec.not_after = kImportNow + 86'400;
    spec.subject = {{"CN", "Sprzedawca Testowy"}, {"C", "PL"}};
    const auto dir = folder_.path();
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before an import can open it.
    std::ofstream(dir / (name + ".crt"), std::ios::binary)
        << kx::testing::pem_certificate(kx::testing::make_certificate(key, spec));
    std::ofstream(dir / (name + ".key"), std::ios::binary)
        << (password.empty() ? kx::testing::pkcs8_pem(key)
                             : kx::testing::encrypted_pkcs8_pem(key, password, KeyScheme::Pbkdf2Sha256Aes256));
    // Answers are queued in the order in which the import asks: certificate first, then key.
    dialogs_.choose((dir / (name + ".crt")).string());
    dialogs_.choose((dir / (name + ".key")).string());
  }
  // A saved connection of profile p-1 (NIP kImportProfileNip), its id.
  std::string connect() {
    add_profile("p-1", kImportProfileNip);
    auto saved = ksef_save_connection(server(), SaveKsefConnectionInput{"p-1", "Sklep", kImportProfileNip, "TEST"},
                                      clock_.now_utc());
    // A function that returns a value cannot use ASSERT, so a failed save is reported here and an
    // empty id goes back to the caller.
    EXPECT_TRUE(saved) << saved.error().debug();
    return saved ? (*saved)["id"].get<std::string>() : std::string();
  }
  std::string path(const std::string& id, const char* step) {
    return "/api/invoicing/ksef/connections/" + id + "/certificate/" + step;
  }

  ScriptedFileChooser dialogs_;
  Runtime runtime_{1, 1};
};

TEST_F(KsefCertificates, ImportShowsBothDialogsAndStoresTheSecret) {
  TestKey key = TestKey::ec("P-256");
  choose_files(key, kImportPassword);
  auto imported =
      ksef_import_certificate(*database_, services(), "5f0c9a52-8b8e-4c1e-9a8e-2d6f0c2b1a77", kImportPassword);
  ASSERT_TRUE(imported) << imported.error().debug();
  // The text is compared as a whole, member order included. The day is padded to two places, which
  // gives the double space in "Mar  2".
  EXPECT_EQ(imported_ksef_certificate_json(*imported),
            R"({"serialNumber":"00A1B2","validFrom":"Feb 28 10:00:00 2026 +00:00",)"
            R"("validTo":"Mar  2 10:00:00 2026 +00:00","subject":"CN=Sprzedawca Testowy, C=PL"})");
  const auto requests = dialogs_.requests();
  // One request per dialog, in order: index 0 is the certificate's and index 1 the key's.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].title, "Wybierz certyfikat KSeF");
  EXPECT_EQ(requests[0].filter_name, "Certyfikat KSeF");
  EXPECT_EQ(requests[0].extensions, (std::vector<std::string>{"crt", "cer", "pem"}));
  EXPECT_EQ(requests[1].title, "Wybierz klucz prywatny KSeF");
  EXPECT_EQ(requests[1].filter_name, "Klucz prywatny KSeF");
  EXPECT_EQ(requests[1].extensions, (std::vector<std::string>{"key", "pem"}));
  // The import gets no owner as an argument; it files the secret under the signed-in user, here
  // u-1.
  auto secret = ksef_certificate_secret_read(*store_, "u-1", "5f0c9a52-8b8e-4c1e-9a8e-2d6f0c2b1a77");
  ASSERT_TRUE(secret) << secret.error().debug();
  // The secret holds the path of the chosen file, not its content, so the file has to stay where
  // it is for later signing.
  EXPECT_EQ(secret->certificate_path, (folder_.path() / "seller.crt").string());
  EXPECT_EQ(secret->password, kImportPassword);
}

TEST_F(KsefCertificates, FailedImportsStoreNothing) {
  // This id has no hyphens and still counts as a UUID: the import further down succeeds with it.
  const std::string id = "5fbbf9d8610398cd54ac7e59a082dce0";
  TestKey key = TestKey::rsa(2048);

  auto refused = ksef_import_certificate(*database_, services(), "not-a-uuid", kImportPassword);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "invalid KSeF identifier");
  // The id is checked before a dialog opens, so a bad one costs the user no choices.
  EXPECT_TRUE(dialogs_.requests().empty());

  dialogs_.cancel();
  auto cancelled = ksef_import_certificate(*database_, services(), id, kImportPassword);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().event, "invoice.ksef.invalid");
  EXPECT_EQ(cancelled.error().detail, "KSeF certificate selection was cancelled");
  EXPECT_EQ(dialogs_.requests().size(), 1u);  // the key's dialog never showed

  // any.crt is not written here, yet the error is about the key's dialog: a missing certificate
  // file is not reported before both choices are made.
  dialogs_.choose((folder_.path() / "any.crt").string());
  dialogs_.cancel();
  cancelled = ksef_import_certificate(*database_, services(), id, kImportPassword);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().detail, "KSeF private key selection was cancelled");

  choose_files(key, kImportPassword);
  // The key file is encrypted, so an empty password cannot open it. The key type does not matter
  // to the message's name: an RSA key gives kRsaKeyUnopened.
  auto no_password = ksef_import_certificate(*database_, services(), id, "");
  ASSERT_FALSE(no_password);
  EXPECT_EQ(no_password.error().detail, kRsaKeyUnopened);
  EXPECT_EQ(no_password.error().display(), "i18n:err_ksef_key_unopened");  // the reason, not the invoice kind's code
  EXPECT_FALSE(ksef_certificate_secret_stored(*store_, "u-1", id));

  // The failed import used up its two answers, so the pair is queued again for this one.
  choose_files(key, kImportPassword);
  EXPECT_TRUE(ksef_import_certificate(*database_, services(), id, kImportPassword));
  EXPECT_TRUE(ksef_certificate_secret_stored(*store_, "u-1", id));

  // A later failure leaves the stored secret as it was.
  dialogs_.cancel();
  EXPECT_FALSE(ksef_import_certificate(*database_, services(), id, "other"));
  auto kept = ksef_certificate_secret_read(*store_, "u-1", id);
  ASSERT_TRUE(kept);
  // The failed attempt came with the password "other"; finding the first one shows that nothing is
  // written before both files are chosen.
  EXPECT_EQ(kept->password, kImportPassword);
}

TEST_F(KsefCertificates, ATaskThatDoesNotCompleteIsATaskFailure) {
  // An exception out of the chooser becomes the error of the task that ran it, with the
  // exception's text as detail. A chooser that returns an error, as further down, is reported
  // under the dialog event instead.
  set_file_chooser([](const FileDialogRequest&) -> FileDialogAnswer { throw std::runtime_error("dialog broke"); });
  auto failed = ksef_import_certificate(*database_, services(), "5fbbf9d8610398cd54ac7e59a082dce0", kImportPassword);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().event, "invoice.ksef.certificate.task");
  EXPECT_EQ(failed.error().detail, "dialog broke");
  set_file_chooser([](const FileDialogRequest&) -> FileDialogAnswer { return std::unexpected("no display"); });
  failed = ksef_import_certificate(*database_, services(), "5fbbf9d8610398cd54ac7e59a082dce0", kImportPassword);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().event, "invoice.ksef.certificate.dialog");
  EXPECT_EQ(failed.error().detail, "no display");
}

TEST_F(KsefCertificates, NobodySignedInFailsBeforeTheDialogs) {
  // An empty srv_user_id means that nobody is signed in. Without a user there is no owner to store
  // a secret for, so the import must stop before it asks for files.
  app_settings_set(*database_, "srv_user_id", "");
  auto refused = ksef_import_certificate(*database_, services(), "5fbbf9d8610398cd54ac7e59a082dce0", kImportPassword);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "i18n:err_server_no_session");
  EXPECT_TRUE(dialogs_.requests().empty());
}

TEST_F(KsefCertificates, VerifySignsTheChallengeAndWritesTheStatusWithoutHoldingTheLock) {
  // Both key types run, as EC and RSA keys sign with different algorithms and the server has to
  // accept each.
  for (const char* kind : {"P-256", "RSA-2048"}) {
    SCOPED_TRACE(kind);
    // connect adds profile p-1 on each pass, so the one from the pass before is deleted first.
    exec("DELETE FROM invoice_seller_profiles");
    const std::string id = connect();
    // Made into a std::string because == on two const char* would compare addresses, not text.
    TestKey key = std::string(kind) == "P-256" ? TestKey::ec("P-256") : TestKey::rsa(2048);
    choose_files(key, kImportPassword, kind);
    ASSERT_TRUE(ksef_import_certificate(*database_, services(), id, kImportPassword));

    // Probing covers just the verification; the empty reply filter set after the call ends it.
    probe_lock_during_requests();
    auto verified = ksef_verify_certificate_connection(server(), services(), id, "p-1");
    server_.set_reply_filter({});
    ASSERT_TRUE(verified) << verified.error().debug();
    EXPECT_EQ(*verified, (nlohmann::json{{"status", "VERIFIED"}, {"connectionId", id}}));
    EXPECT_EQ(ksef_.last_verdict(), "verified");
    // The columns come joined by bars: connection id, environment, status.
    EXPECT_EQ(ksef_columns("p-1"), id + "|TEST|VERIFIED");
    // The server lists the connection as verified from now on.
    const auto held = ksef_.connections();
    const auto listed = std::find_if(held.begin(), held.end(), [&](const auto& c) { return c.value("id", "") == id; });
    ASSERT_NE(listed, held.end());
    EXPECT_EQ(listed->value("status", ""), "VERIFIED");
    const auto probes = lock_free();
    // Verification makes at least two requests, challenge and verify. The database lock must be
    // free during each, so that a slow server does not block other users of the database.
    ASSERT_GE(probes.size(), 2u);
    for (const auto& [request, free] : probes) EXPECT_TRUE(free) << request;

    // The document the server got verifies, and does not once one byte of
    // its challenge changes.
    const std::string document = ksef_.signed_documents().back();
    EXPECT_TRUE(fakes::KsefConnectionsFake::signature_verifies(document));
    std::string changed = document;
    // "-CR-" has four characters, so +5 lands on the second one after it. In
    // 20260301-CR-0123456789 the match is at 8 and the index is 13, a '1', which becomes '2'.
    // Another character would become '1', so the byte changes in either case.
    const auto at = changed.find("-CR-") + 5;
    changed[at] = changed[at] == '1' ? '2' : '1';
    EXPECT_FALSE(fakes::KsefConnectionsFake::signature_verifies(changed));
    // Cleared so that the count in the next pass starts from zero.
    lock_free_.clear();
  }
}

TEST_F(KsefCertificates, TheVerificationRepliesStatus) {
  const std::string id = connect();
  TestKey key = TestKey::ec("P-256");
  // An empty password makes choose_files write the key unencrypted, and the import then takes an
  // empty password too.
  choose_files(key, "");
  ASSERT_TRUE(ksef_import_certificate(*database_, services(), id, ""));
  struct Case {
    fakes::FakeReply reply;
    const char* status;
    bool ok;
  };
  // A text status is stored as it came. A number or a missing status in a successful reply counts
  // as VERIFIED, and a refused request leaves ERROR in the profile.
  const Case cases[] = {
      {fakes::FakeReply::json(200, R"({"status":"PENDING","x":1})"), "PENDING", true},
      {fakes::FakeReply::json(200, R"({"status":5})"), "VERIFIED", true},
      {fakes::FakeReply::json(200, "{}"), "VERIFIED", true},
      {fakes::FakeReply::json(400, R"({"message":"certificate revoked"})"), "ERROR", false},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.status);
    server_.enqueue_at("POST", path(id, "verify"), entry.reply);
    auto verified = ksef_verify_certificate_connection(server(), services(), id, "p-1");
    // Checked before the result, because the failed request must write its status as well.
    EXPECT_EQ(ksef_columns("p-1"), id + "|TEST|" + entry.status);
    ASSERT_EQ(verified.has_value(), entry.ok);
    if (entry.ok) {
      // The caller gets the server's reply unchanged, extra members such as "x" included.
      EXPECT_EQ(*verified, nlohmann::json::parse(entry.reply.body));
    } else {
      EXPECT_EQ(verified.error().event, "invoice.ksef.server");
      EXPECT_EQ(verified.error().detail, "certificate revoked");
    }
  }
  // A profile of another connection changes no row; the reply comes back.
  exec("UPDATE invoice_seller_profiles SET ksef_connection_id='other', ksef_connection_status='CONFIGURED'");
  auto verified = ksef_verify_certificate_connection(server(), services(), id, "p-1");
  ASSERT_TRUE(verified) << verified.error().debug();
  // The row belongs to connection "other", so the status of this connection may not overwrite it.
  EXPECT_EQ(ksef_columns("p-1"), "other|TEST|CONFIGURED");
}

TEST_F(KsefCertificates, NothingIsSentWithoutAChallengeASecretOrTheProfilesNip) {
  const std::string id = connect();
  // Counts the verify requests at the time it is called; the check near the end expects zero after
  // all the refusals.
  const auto verify_requests = [&] { return server_.requests_at("POST", path(id, "verify")).size(); };
  // Three replies without a usable challenge: a number instead of text, no such member, and an
  // array instead of an object.
  for (const char* reply : {R"({"authTokenRequestXml":5})", R"({"other":"x"})", R"(["x"])"}) {
    SCOPED_TRACE(reply);
    server_.enqueue_at("POST", path(id, "challenge"), fakes::FakeReply::json(200, reply));
    auto refused = ksef_verify_certificate_connection(server(), services(), id, "p-1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().detail, "server did not return a KSeF certificate challenge");
  }

  auto no_secret = ksef_verify_certificate_connection(server(), services(), id, "p-1");
  ASSERT_FALSE(no_secret);
  EXPECT_EQ(no_secret.error().event, "invoice.ksef.certificate.read");
  // Three malformed challenges and this one make four: the secret is looked up after the challenge
  // has arrived.
  EXPECT_EQ(server_.requests_at("POST", path(id, "challenge")).size(), 4u);

  TestKey key = TestKey::ec("P-256");
  choose_files(key, "");
  ASSERT_TRUE(ksef_import_certificate(*database_, services(), id, ""));
  // A challenge for another company is not signed.
  server_.enqueue_at(
      "POST", path(id, "challenge"),
      fakes::FakeReply::json(
          200, nlohmann::json{{"authTokenRequestXml",
                               ksef_auth_request_canonical(kAuthNamespace20, "20260301-CR-0123456789-ABCDEF0123-4F",
                                                           "1111111111")}}
                   .dump()));
  // The challenge names 1111111111 while p-1 has 526-025-02-74. Signing it would authorize access
  // for a company other than the one the profile stands for.
  auto other_nip = ksef_verify_certificate_connection(server(), services(), id, "p-1");
  ASSERT_FALSE(other_nip);
  EXPECT_EQ(other_nip.error().event, "invoice.ksef.invalid");
  EXPECT_EQ(other_nip.error().detail, "KSeF challenge names another NIP than the seller profile");
  // Nor one for a profile that is not there to compare with.
  auto no_profile = ksef_verify_certificate_connection(server(), services(), id, "p-missing");
  ASSERT_FALSE(no_profile);
  EXPECT_EQ(no_profile.error().detail, "seller profile does not exist");

  EXPECT_EQ(verify_requests(), 0u);
  // A refusal before sending leaves the status as saving set it, unlike a refusal by the server,
  // which writes ERROR.
  EXPECT_EQ(ksef_columns("p-1"), id + "|TEST|CONFIGURED");

  auto not_uuid = ksef_verify_certificate_connection(server(), services(), "c-1", "p-1");
  ASSERT_FALSE(not_uuid);
  EXPECT_EQ(not_uuid.error().detail, "invalid KSeF identifier");
}

TEST_F(KsefCertificates, ThePasswordReachesNoLogAndNoReply) {
  const std::string id = connect();
  TestKey key = TestKey::rsa(2048);
  std::vector<std::string> replies;
  // Collects what a caller could show, whether success or failure. The two commands return
  // different types, so if constexpr picks the conversion; with a plain if, both branches would
  // have to compile for each type.
  const auto keep = [&](const auto& result) {
    if (result) {
      if constexpr (std::is_same_v<std::decay_t<decltype(*result)>, ImportedKsefCertificate>)
        replies.push_back(imported_ksef_certificate_json(*result));
      else
        replies.push_back(result->dump());
    } else {
      // Both error texts are kept: the one for the user and the one for debugging, which carries
      // more detail.
      replies.push_back(result.error().display() + " " + result.error().debug());
    }
  };
  choose_files(key, kImportPassword);
  // The wrong password differs in its last digit, so a search for the shared "Tajne-Haslo" finds
  // either one.
  keep(ksef_import_certificate(*database_, services(), id, "Tajne-Haslo-7390"));  // a wrong one
  choose_files(key, kImportPassword);
  keep(ksef_import_certificate(*database_, services(), id, kImportPassword));
  keep(ksef_verify_certificate_connection(server(), services(), id, "p-1"));
  server_.enqueue_at("POST", path(id, "verify"), fakes::FakeReply::json(500, "{}"));
  keep(ksef_verify_certificate_connection(server(), services(), id, "p-1"));
  // Four outcomes: import with the wrong password, import, verification, and verification refused
  // with status 500.
  ASSERT_EQ(replies.size(), 4u);
  for (const auto& reply : replies) EXPECT_EQ(reply.find("Tajne-Haslo"), std::string::npos) << reply;
  const auto log = dev_log_snapshot().value_or(std::vector<LogEntry>{});
  // An empty log would let the loop below pass without checking anything.
  EXPECT_FALSE(log.empty());
  for (const auto& entry : log) EXPECT_EQ(entry.message.find("Tajne-Haslo"), std::string::npos) << entry.message;
  for (const auto& request : server_.requests()) EXPECT_EQ(request.body.find("Tajne-Haslo"), std::string::npos);
}

}  // namespace
}  // namespace kx::ksef
