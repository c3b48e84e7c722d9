// The KSeF connection and certificate commands as the interface calls them
// through the router: the process's credential store replaced by an
// in-memory one, the file dialogs scripted.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "lib/app_context.h"
#include "lib/router.h"
#include "server/ksef/certificate_factory.h"
#include "server/ksef/ksef_certificates.h"
#include "server/ksef/ksef_connections.h"
#include "server/ksef/ksef_credentials.h"
#include "server/ksef/ksef_fixture.h"
#include "support/log.h"
#include "support/runtime.h"

namespace kx::ksef {
namespace {

// Drives the KSeF commands by name and JSON payload through a router. SetUp points the context at
// the fake server, the test database and the manual clock, then installs the in-memory store and
// scripted dialogs and registers the commands. call sends one message and waits for its reply, so
// a test reads as a sequence of user actions. context_ is declared before router_ because the
// router is constructed from it.
class KsefCommands : public kx::testing::KsefFixture {
 protected:
  void SetUp() override {
    KsefFixture::SetUp();
    context_.settings.account_server_url = server_.base_url();
    context_.database = database_;
    context_.clock_source = &clock_;
    context_.data_dir = folder_.path();
    context_.runtime = &runtime_;
    set_ksef_credential_store(shared_store_);
    set_file_chooser(dialogs_.chooser());
    register_ksef_connection_commands(router_);
    register_ksef_certificate_commands(router_);
  }
  void TearDown() override {
    // The chooser and the store are set for the whole process, so both are put back before the
    // next test can meet them.
    set_file_chooser({});
    set_ksef_credential_store(nullptr);
    KsefFixture::TearDown();
  }
  CommandReply call(std::string name, nlohmann::json payload = nlohmann::json::object()) {
    // The reply callback shares ownership of the promise: a reply that comes after the wait has
    // ended still finds it alive.
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto reply = promise->get_future();
    router_.dispatch(CommandMessage{std::move(name), std::move(payload)},
                     ReplyChannel([promise](CommandReply r) { promise->set_value(std::move(r)); }));
    // A command that does not answer within 30 seconds gives a failed reply, so the test fails
    // instead of hanging.
    if (reply.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return CommandReply::failure("<none>");
    return reply.get();
  }

  Runtime runtime_{2, 1};
  AppContext context_;
  Router router_{context_};
  std::shared_ptr<CredentialStore> shared_store_ = memory_credential_store();
  ScriptedFileChooser dialogs_;
};

TEST_F(KsefCommands, AConnectionFromSavingToVerification) {
  for (const char* name : {"list_ksef_connections", "save_ksef_connection", "delete_ksef_connection",
                           "import_ksef_certificate", "verify_ksef_certificate_connection"})
    EXPECT_TRUE(router_.has(name)) << name;
  add_profile("p-1", "5260250274");

  auto saved =
      call("save_ksef_connection",
           {{"input",
             {{"localProfileId", "p-1"}, {"displayName", "Sklep"}, {"nip", "5260250274"}, {"environment", "DEMO"}}}});
  ASSERT_TRUE(saved.ok) << saved.body;
  const std::string id = nlohmann::json::parse(saved.body)["id"];
  // Saving writes the new id and environment to the profile; CONFIGURED means saved but not yet
  // verified.
  EXPECT_EQ(ksef_columns("p-1"), id + "|DEMO|CONFIGURED");

  testing::TestKey key = testing::TestKey::ec("P-256");
  testing::CertificateSpec spec;
  // Valid for an hour, 3,600 seconds, on either side of the manual clock's time.
  spec.not_before = 1'772'359'200 - 3600;
  spec.not_after = 1'772'359'200 + 3600;
  std::ofstream(folder_.path() / "c.pem") << testing::pem_certificate(testing::make_certificate(key, spec));
  std::ofstream(folder_.path() / "k.pem") << testing::pkcs8_pem(key);
  dialogs_.choose((folder_.path() / "c.pem").string());
  dialogs_.choose((folder_.path() / "k.pem").string());
  // The key is not encrypted: any password opens it, and none may show.
  auto imported = call("import_ksef_certificate", {{"id", id}, {"password", "Tajne-Haslo-7391"}});
  ASSERT_TRUE(imported.ok) << imported.body;
  // The spec leaves the serial at its default, the single byte 01.
  EXPECT_EQ(nlohmann::json::parse(imported.body)["serialNumber"], "01");
  EXPECT_EQ(imported.body.find("Tajne"), std::string::npos);

  auto listed = call("list_ksef_connections");
  ASSERT_TRUE(listed.ok) << listed.body;
  // The list tells whether a certificate secret is stored for the connection, which became true
  // with the import.
  EXPECT_EQ(nlohmann::json::parse(listed.body)[0]["localCertificateStored"], true);

  auto verified = call("verify_ksef_certificate_connection", {{"id", id}, {"localProfileId", "p-1"}});
  ASSERT_TRUE(verified.ok) << verified.body;
  EXPECT_EQ(nlohmann::json::parse(verified.body)["status"], "VERIFIED");
  EXPECT_EQ(ksef_columns("p-1"), id + "|DEMO|VERIFIED");

  auto deleted = call("delete_ksef_connection", {{"id", id}, {"localProfileId", "p-1"}});
  ASSERT_TRUE(deleted.ok) << deleted.body;
  // A command without a result replies with JSON null, not with an empty body.
  EXPECT_EQ(deleted.body, "null");
  // Deleting also resets the profile: no connection id, and the environment back to TEST although
  // the connection was DEMO.
  EXPECT_EQ(ksef_columns("p-1"), "NULL|TEST|NOT_CONFIGURED");
  listed = call("list_ksef_connections");
  EXPECT_EQ(listed.body, "[]");
  for (const auto& entry : dev_log_snapshot().value_or(std::vector<LogEntry>{}))
    EXPECT_EQ(entry.message.find("Tajne"), std::string::npos) << entry.message;
}

TEST_F(KsefCommands, FailuresReachTheInterfaceAsTheirCode) {
  auto bad_environment =
      call("save_ksef_connection", {{"input", nlohmann::json::array({"p-1", "Sklep", "5260250274", "test"})}});
  EXPECT_EQ(bad_environment.body, "i18n:err_invoice_operation");
  auto missing = call("delete_ksef_connection", {{"id", "x"}});
  EXPECT_FALSE(missing.ok);
  // The reply has to name the absent argument, so a caller can see which one it left out.
  EXPECT_NE(missing.body.find("localProfileId"), std::string::npos) << missing.body;
  dialogs_.cancel();
  auto cancelled = call("import_ksef_certificate", {{"id", "5fbbf9d8610398cd54ac7e59a082dce0"}, {"password", "x"}});
  // The interface gets the general invoice code, not the detail about a cancelled selection.
  EXPECT_EQ(cancelled.body, "i18n:err_invoice_operation");
  app_settings_set(*database_, "srv_user_id", "");
  auto nobody = call("list_ksef_connections");
  // A missing session keeps its own code instead of the invoice one, so the interface can tell the
  // two apart.
  EXPECT_EQ(nobody.body, "i18n:err_server_no_session");
}

}  // namespace
}  // namespace kx::ksef
