// The updater against a loopback manifest and package server: what a check
// offers, what an installation reports, and every signature fault refused
// before anything of the package is written.
#include "shell/updater.h"

#include <gtest/gtest.h>

#include <future>
#include <random>

#include "fakes/loopback_server.h"
#include "lib/app_context.h"
#include "platform/update/test_signer.h"
#include "shell/bridge.h"
#include "support/runtime.h"
#include "support/temp_folder.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using fakes::FakeReply;
using fakes::LoopbackServer;
using testing_update::tar_of;
using testing_update::TestSigner;

// Serves a manifest and a tar package over loopback HTTP and checks what the updater reports and
// what it leaves on disk. The fixture publishes the package when it is built; a test then
// publishes a manifest, builds an Updater from settings(), and hands the result of check() to
// download_and_install(). Refusals are judged by the failure text, the number of package requests
// and the missing install files together, so a refusal before the download is told apart from one
// after it. The bridge test drives the same two steps as plug-in commands, with a handle id in
// place of the offer.
constexpr const char* kPlatform = "linux-test";

// gtest builds a new fixture object for each test, so the recorded requests, the signing key and
// the install folder do not carry over from one test to the next.
class UpdaterTest : public ::testing::Test {
 protected:
  // The tar is built once and served byte for byte, so a signature made over package_ fits the
  // download, and package_.size() is the expected content length. The path keeps 1.3.0 whatever
  // version offer() announces.
  UpdaterTest() {
    package_ = tar_of({{"kartonix", "#!/bin/sh\necho new\n", 0755}});
    server_.reply("GET", "/pkg/kartonix-1.3.0.tar", FakeReply{200, {}, package_, "application/octet-stream"});
  }

  // Returned by value, so a test can change a field, such as the size limit, before it builds the
  // updater. The key is a parameter because one signature case needs an empty one.
  UpdaterSettings settings(std::string key) const {
    UpdaterSettings settings;
    settings.manifest_url = server_.base_url() + "/update/manifest";
    settings.public_key = std::move(key);
    settings.current_version = "1.2.6";
    settings.platform = kPlatform;
    // The callback holds its own copy of the path, so it does not depend on the fixture's
    // lifetime.
    settings.install_root = [root = root_] { return root; };
    return settings;
  }

  // A null signature leaves the field out of the entry instead of writing a JSON null. The
  // signature cases call this once per case and rely on the latest manifest being the one served.
  void offer(const std::string& version, const nlohmann::json& signature) {
    nlohmann::json entry = {{"url", server_.base_url() + "/pkg/kartonix-1.3.0.tar"}};
    if (!signature.is_null()) entry["signature"] = signature;
    nlohmann::json manifest = {{"version", version},
                               {"notes", "Poprawki"},
                               {"pub_date", "2026-12-01T10:00:00Z"},
                               {"platforms", {{kPlatform, entry}}}};
    server_.reply("GET", "/update/manifest", FakeReply::json(200, manifest.dump()));
  }

  // Counts package downloads only, since the manifest request has another path, and only those
  // since the last clear_requests().
  std::size_t package_requests() const { return server_.requests_to("GET", "/pkg/kartonix-1.3.0.tar").size(); }

  LoopbackServer server_;
  TestSigner signer_;
  // Must stay above root_, whose initialiser calls folder_.path(): members are initialised in the
  // order of their declaration.
  kx::testing::TempFolder folder_{"kx-updater"};
  // The install root does not exist until an install makes it.
  const fs::path root_ = folder_.path() / "install";
  std::string package_;
};

TEST_F(UpdaterTest, AGoodSignatureInstallsWithStartedProgressFinished) {
  offer("1.3.0", signer_.signature_base64(package_));
  Updater updater(settings(signer_.public_key_base64()));
  auto found = updater.check();
  ASSERT_TRUE(found.has_value());
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "1.3.0");
  EXPECT_EQ((*found)->notes, "Poprawki");

  std::vector<nlohmann::json> events;
  auto installed = updater.download_and_install(**found, [&](const nlohmann::json& event) { events.push_back(event); });
  ASSERT_TRUE(installed.has_value()) << installed.error().detail;
  // Started, at least one Progress and Finished. How many chunks the download arrives in is not
  // fixed, so the test adds up their lengths instead of expecting a number.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), nlohmann::json::parse(R"({"event":"Started","data":{"contentLength":)" +
                                                  std::to_string(package_.size()) + "}}"));
  EXPECT_EQ(events.back(), nlohmann::json::parse(R"({"event":"Finished"})"));
  std::size_t downloaded = 0;
  // Skips the first and the last event: with four events, i takes 1 and 2. Writing i + 1 on the
  // left avoids subtracting from an unsigned size.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    downloaded += events[i]["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(downloaded, package_.size());
  // read_symlink returns the stored target without resolving it, so this also pins that the link
  // is relative to the install root.
  EXPECT_EQ(fs::read_symlink(root_ / "current"), fs::path("versions/1.3.0"));
  // The program is named through the current link and not through its version folder.
  EXPECT_EQ(installed->program, root_ / "current" / "kartonix");
  EXPECT_EQ(installed_update_program(), installed->program);
}

// The downloads column records where the refusal falls. A missing signature, a missing key and a
// malformed record are refused without a package request; the other faults are refused after
// exactly one.
TEST_F(UpdaterTest, SignatureFaultsAreRefusedAndNothingIsInstalled) {
  const TestSigner other;
  std::array<std::uint8_t, 8> foreign_id{9, 9, 9, 9, 9, 9, 9, 9};
  TestSigner::Options wrong_id;
  // The option keeps a pointer, so foreign_id has to live until the signature in the table has
  // been made. signer_ itself signs in that case, and the expected failure is the same as for a
  // signature by another key.
  wrong_id.key_id = &foreign_id;
  TestSigner::Options edited_comment;
  edited_comment.replaced_comment = "timestamp:1765000000\tfile:kartonix-9.9.9.tar";
  const struct {
    const char* name;
    std::string key;
    nlohmann::json signature;
    std::string failure;
    bool downloads;  // whether the package is fetched before the refusal
  } cases[] = {
      {"no signature in the manifest", signer_.public_key_base64(), nullptr, "i18n:err_update_signature_missing",
       false},
      {"no update key configured", "", signer_.signature_base64(package_), "i18n:err_update_key_missing", false},
      {"a signature of other bytes", signer_.public_key_base64(), signer_.signature_base64(package_ + "x"),
       "i18n:err_update_signature_invalid", true},
      {"a signature by another key", signer_.public_key_base64(), other.signature_base64(package_),
       "i18n:err_update_signature_key_mismatch", true},
      {"another key id", signer_.public_key_base64(), signer_.signature_base64(package_, wrong_id),
       "i18n:err_update_signature_key_mismatch", true},
      {"an edited trusted comment", signer_.public_key_base64(), signer_.signature_base64(package_, edited_comment),
       "i18n:err_update_signature_comment", true},
      {"a signature that is no record", signer_.public_key_base64(), "bm90IGEgc2lnbmF0dXJl",
       "i18n:err_update_signature_malformed", false},
  };
  for (const auto& c : cases) {
    // Without this the count would add up over the cases, and the comparison with 1 or 0 would
    // fail from the second download on.
    server_.clear_requests();
    offer("1.3.0", c.signature);
    Updater updater(settings(c.key));
    auto found = updater.check();
    // The check still offers the update in these cases; the fault comes out only when installing.
    // The assertion has to be fatal, because the next line dereferences both the result and the
    // optional inside it.
    ASSERT_TRUE(found.has_value() && found->has_value()) << c.name;
    auto installed = updater.download_and_install(**found, [](const nlohmann::json&) {});
    ASSERT_FALSE(installed.has_value()) << c.name;
    EXPECT_EQ(update_failure_text(installed.error()), c.failure) << c.name;
    EXPECT_EQ(package_requests(), c.downloads ? 1u : 0u) << c.name;
    EXPECT_FALSE(fs::exists(root_ / "current")) << c.name;
    // Looked at apart from the link, because a package unpacked without switching current would
    // leave the version folder behind.
    EXPECT_FALSE(fs::exists(root_ / "versions" / "1.3.0")) << c.name;
  }
}

TEST_F(UpdaterTest, ADownloadThatFailsOrIsTooLargeIsRefusedBeforeAnyCheckOrWrite) {
  offer("1.3.0", signer_.signature_base64(package_));
  UpdaterSettings small = settings(signer_.public_key_base64());
  // One byte below the real size, the largest limit that must still refuse this package.
  small.max_package_bytes = package_.size() - 1;
  Updater too_small(small);
  auto found = too_small.check();
  ASSERT_TRUE(found.has_value() && found->has_value());
  auto refused = too_small.download_and_install(**found, [](const nlohmann::json&) {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(update_failure_text(refused.error()), "i18n:err_update_download_size");

  // Replaces the package reply from the constructor, so the manifest is still good and only the
  // download fails.
  server_.reply("GET", "/pkg/kartonix-1.3.0.tar", FakeReply::json(404, "{}"));
  Updater updater(settings(signer_.public_key_base64()));
  std::vector<nlohmann::json> events;
  // The offer found by the first updater is passed to this one, so no second check is made.
  auto missing = updater.download_and_install(**found, [&](const nlohmann::json& event) { events.push_back(event); });
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(update_failure_text(missing.error()), "i18n:err_update_download_status");
  // Not even Started is sent for a 404, so a listener never sees a download begin that has no
  // package.
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(fs::exists(root_ / "current"));
}

TEST_F(UpdaterTest, ACheckOffersOnlyANewerVersionForThisPlatform) {
  Updater updater(settings(signer_.public_key_base64()));
  // The manifests come in two shapes, with a platforms map or with the address at the top level.
  // "1.2" counts as 1.2.0 and is older than 1.2.6, and 1.2.6-rc.1 comes before 1.2.6. The first
  // case has no signature and is still offered. A version also names a folder under versions/, so
  // "9.9/../../x" would lead out of it and is an error, not merely "none".
  const struct {
    const char* name;
    FakeReply manifest;
    std::string outcome;  // "offer", "none" or the failure text
  } cases[] = {
      {"a newer version",
       FakeReply::json(200, R"({"version":"1.3.0","platforms":{"linux-test":{"url":"https://x/p"}}})"), "offer"},
      {"a \"v\" prefix", FakeReply::json(200, R"({"version":"v1.2.7","url":"https://x/p","signature":"s"})"), "offer"},
      {"the running version", FakeReply::json(200, R"({"version":"1.2.6","url":"https://x/p"})"), "none"},
      {"an older version", FakeReply::json(200, R"({"version":"1.2","url":"https://x/p"})"), "none"},
      {"a pre-release of the running version", FakeReply::json(200, R"({"version":"1.2.6-rc.1","url":"https://x/p"})"),
       "none"},
      {"no entry for this platform",
       FakeReply::json(200, R"({"version":"2.0.0","platforms":{"windows-x86_64":{"url":"https://x/p"}}})"), "none"},
      {"no content", FakeReply::json(204, ""), "none"},
      {"a server failure", FakeReply::json(500, "{}"), "i18n:err_update_manifest_status"},
      {"not JSON", FakeReply::json(200, "<html>"), "i18n:err_update_manifest_invalid"},
      {"a version that names a path", FakeReply::json(200, R"({"version":"9.9/../../x","url":"https://x/p"})"),
       "i18n:err_update_manifest_version"},
      {"a package address that is a file", FakeReply::json(200, R"({"version":"2.0.0","url":"file:///etc/passwd"})"),
       "i18n:err_update_manifest_invalid"},
  };
  for (const auto& c : cases) {
    server_.reply("GET", "/update/manifest", c.manifest);
    auto found = updater.check();
    // Folds the nested result into one word: an error gives its text, an empty optional means
    // nothing to offer, and a filled one is an offer.
    const std::string outcome =
        !found ? update_failure_text(found.error()) : (found->has_value() ? std::string("offer") : std::string("none"));
    EXPECT_EQ(outcome, c.outcome) << c.name;
  }
}

// Only the sign of the result counts. The parts compare as numbers, so 6 is below 10 although "6"
// sorts after "10" as text; a missing part counts as zero, and a suffix such as -beta puts a
// version before its plain form.
TEST(UpdateVersions, CompareByDottedNumbers) {
  EXPECT_LT(compare_versions("1.2.6", "1.2.10"), 0);
  EXPECT_EQ(compare_versions("1.2", "1.2.0"), 0);
  EXPECT_GT(compare_versions("2", "1.99.99"), 0);
  EXPECT_LT(compare_versions("1.3.0-beta", "1.3.0"), 0);
}

// The plug-in commands through the bridge: a handle from check, the events
// on the channel in order before the reply, and a released handle.
TEST_F(UpdaterTest, PluginCommandsSendTheEventsOnTheChannelBeforeTheReply) {
  offer("1.3.0", signer_.signature_base64(package_));
  // Declared before the context that points to it, so it is destroyed after the context.
  Runtime runtime(2, 2);
  AppContext context;
  context.runtime = &runtime;
  Router router(context);
  // Given to the bridge and repeated in the calls below, so both sides hold the same key.
  constexpr const char* kKey = "0123456789abcdefghij";
  Bridge bridge(router, kKey);
  Updater updater(settings(signer_.public_key_base64()));
  provide_updater_plugins(bridge, updater, runtime);

  // Guards messages, since the channel callback may run on another thread than the test's.
  std::mutex mutex;
  std::vector<std::string> messages;
  auto call = [&](std::string command, nlohmann::json args) {
    // Shared with the reply callback, so the promise outlives set_value even if this call returns
    // and drops its own reference first. A second reply to the same call would throw, as a promise
    // takes one value.
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    BridgeCall message{std::move(command), std::move(args), kKey, true};
    message.channels = [&](std::uint64_t id, std::string text) {
      std::lock_guard lock(mutex);
      messages.push_back(std::to_string(id) + " " + text);
    };
    bridge.handle(std::move(message), ReplyChannel([promise](CommandReply reply) { promise->set_value(reply); }));
    // Blocks until the command replies, which makes the calls below run one after another.
    return future.get();
  };

  CommandReply checked = call("plugin:updater|check", nlohmann::json::object());
  ASSERT_TRUE(checked.ok) << checked.body;
  const nlohmann::json handle = nlohmann::json::parse(checked.body);
  EXPECT_EQ(handle["version"], "1.3.0");
  // The running version comes from the settings, while body and date are the manifest's notes and
  // pub_date passed on unchanged.
  EXPECT_EQ(handle["currentVersion"], "1.2.6");
  EXPECT_EQ(handle["body"], "Poprawki");
  EXPECT_EQ(handle["date"], "2026-12-01T10:00:00Z");
  EXPECT_EQ(handle["rawJson"]["version"], "1.3.0");

  // The number after the colon is the channel id, which the callback above puts in front of the
  // messages it records. The rid is the one the check returned.
  CommandReply installed =
      call("plugin:updater|download_and_install", {{"onEvent", "__CHANNEL__:4"}, {"rid", handle["rid"]}});
  EXPECT_EQ(installed, CommandReply::success("null"));
  {
    std::lock_guard lock(mutex);
    // Started, at least one Progress, Finished and the closing end message.
    ASSERT_GE(messages.size(), 4u);
    // The text is compared as written, and nlohmann::json writes object keys in sorted order, so
    // data comes before event.
    EXPECT_TRUE(messages.front().starts_with("4 {\"index\":0,\"message\":{\"data\":{\"contentLength\":"))
        << messages.front();
    // The indexes count from zero in sending order: with four messages, Finished is at position 2
    // and carries index 2.
    EXPECT_EQ(messages[messages.size() - 2],
              "4 {\"index\":" + std::to_string(messages.size() - 2) + ",\"message\":{\"event\":\"Finished\"}}");
    EXPECT_EQ(messages.back(), "4 {\"end\":true,\"index\":" + std::to_string(messages.size() - 2) + "}");
  }

  // Closing releases the rid, so the install that follows with the same number fails as an unknown
  // handle.
  EXPECT_EQ(call("plugin:resources|close", {{"rid", handle["rid"]}}), CommandReply::success("null"));
  EXPECT_EQ(call("plugin:updater|download_and_install", {{"onEvent", "__CHANNEL__:5"}, {"rid", handle["rid"]}}),
            CommandReply::failure("i18n:err_update_handle_unknown"));
  // The missing onEvent is reported although the rid is no longer valid either, so the arguments
  // are checked before the handle is looked up.
  EXPECT_EQ(call("plugin:updater|download_and_install", {{"rid", 1}}).body,
            "invalid args `onEvent` for command `download_and_install`: command download_and_install missing required "
            "key onEvent");
}

}  // namespace
}  // namespace kx
