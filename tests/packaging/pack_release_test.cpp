// The packing step of a release (packaging/pack-release.sh) on a small
// program: what it writes is what the updater reads. The manifest's
// signature verifies the package with the public key as a build carries it,
// the archive unpacks to the one program, which still runs stripped of the
// debug information that lies beside the package.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "packaging/shell_run.h"
#include "platform/update/minisign.h"
#include "platform/update/package_install.h"
#include "support/base64.h"
#include "support/temp_folder.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using testing_packaging::run_shell;
using testing_packaging::shell_word;

// Reads the whole file unchanged, in binary. A file that cannot be opened gives an empty string,
// not an error.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A view, not a copy: the string must outlive the span, which is why the test keeps the package in
// a named variable.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The machine name as uname gives it, such as x86_64. It is part of the package's file name and of
// the manifest's platform key.
std::string machine() {
  struct utsname names {};
  return ::uname(&names) == 0 ? names.machine : "unknown";
}

// Makes two unrelated key pairs, "release" and "other", in a temporary folder for each test, so no
// real key is needed.
class PackReleaseTest : public ::testing::Test {
 protected:
  PackReleaseTest() {
    for (const char* key : {"release", "other"}) {
      // -W makes a key without a password; otherwise minisign would ask for one and the test would
      // wait.
      auto made = run_shell("minisign -G -W -p " + shell_word(key_file(key, "pub")) + " -s " +
                            shell_word(key_file(key, "key")) + " 2>&1");
      EXPECT_EQ(made.status, 0) << "minisign (scripts/packages) must be installed: " << made.output;
    }
  }

  // Only builds the path: "release" and "pub" give release.pub in the temporary folder.
  std::string key_file(const std::string& key, const std::string& kind) const {
    return (folder_.path() / (key + "." + kind)).string();
  }

  // Signs with the release secret key whatever public key is passed, so a caller can hand in one
  // that does not match. public_key is the path of a file. Standard error is joined to the output
  // so that the script's messages can be checked.
  testing_packaging::ShellRun pack(const fs::path& out, const std::string& public_key) const {
    return run_shell(std::string(KX_SOURCE_DIR) + "/packaging/pack-release.sh --program " +
                     shell_word(KX_PACK_FIXTURE) + " --version 1.2.7 --out " + shell_word(out.string()) +
                     " --secret-key " + shell_word(key_file("release", "key")) + " --public-key " +
                     shell_word(public_key) + " --url https://downloads.example/kartonix/ --notes " +
                     shell_word(kNotes) + " 2>&1");
  }

  // Quotes, a line break and Polish letters: the notes must survive both the shell and the JSON
  // escaping unchanged.
  static constexpr const char* kNotes = "Poprawki: \"zwroty\" i łączenie paczek\nDruga linia";
  kx::testing::TempFolder folder_{"kx-pack"};
};

TEST_F(PackReleaseTest, WritesAPackageAndManifestTheUpdaterAccepts) {
  const fs::path out = folder_.path() / "dist";
  auto packed = pack(out, key_file("release", "pub"));
  ASSERT_EQ(packed.status, 0) << packed.output;

  const std::string name = "kartonix-1.2.7-linux-" + machine();
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(out)) files.insert(entry.path().filename().string());
  // The whole set is compared, so a leftover working file would fail the test too.
  EXPECT_EQ(files,
            (std::set<std::string>{name + ".tar.gz", name + ".tar.gz.minisig", name + ".debug", "manifest.json"}));

  const nlohmann::json manifest = nlohmann::json::parse(read_file(out / "manifest.json"));
  std::set<std::string> members;
  for (const auto& [key, value] : manifest.items()) members.insert(key);
  EXPECT_EQ(members, (std::set<std::string>{"version", "notes", "pub_date", "platforms"}));
  EXPECT_EQ(manifest["version"], "1.2.7");
  EXPECT_EQ(manifest["notes"], kNotes);
  EXPECT_TRUE(
      std::regex_match(manifest["pub_date"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  ASSERT_EQ(manifest["platforms"].size(), 1u);
  const nlohmann::json& entry = manifest["platforms"]["linux-" + machine()];
  // The --url value already ends in a slash, and the script must not add a second one.
  EXPECT_EQ(entry["url"], "https://downloads.example/kartonix/" + name + ".tar.gz");

  // The signature as the manifest carries it is the .minisig text, and it
  // verifies the package with the key as a build is configured with it.
  const std::string signature_text = entry["signature"].get<std::string>();
  auto decoded = base64_decode(signature_text);
  ASSERT_TRUE(decoded.has_value());
  // The manifest carries base64 of the entire .minisig file, comment lines included, not just of
  // the signature line.
  EXPECT_EQ(std::string(decoded->begin(), decoded->end()), read_file(out / (name + ".tar.gz.minisig")));
  // The configured form of the public key is likewise base64 of the whole .pub file.
  auto key = minisign_read_public_key(base64_encode(read_file(key_file("release", "pub"))));
  ASSERT_TRUE(key.has_value()) << key.error().detail;
  auto signature = minisign_read_signature(signature_text);
  ASSERT_TRUE(signature.has_value()) << signature.error().detail;
  const std::string package = read_file(out / (name + ".tar.gz"));
  // Verified over the exact bytes of the archive, before anything is unpacked from it.
  ASSERT_TRUE(minisign_verify(*key, *signature, bytes_of(package)).has_value());

  // One regular file, the program, at the archive's top.
  auto entries = read_update_package(bytes_of(package));
  ASSERT_TRUE(entries.has_value()) << entries.error().detail;
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->front().name, "kartonix");
  EXPECT_FALSE(entries->front().directory);
  // The archive must carry the execute permission, or the installed program could not be started.
  EXPECT_TRUE(entries->front().executable);

  // Installed by the updater's own code, so the program run next is the one a user would get from
  // this package.
  auto installed = install_update_package(folder_.path() / "app", "1.2.7", bytes_of(package));
  ASSERT_TRUE(installed.has_value()) << installed.error().detail;
  auto ran = run_shell(shell_word(installed->program.string()) + " one 2>&1");
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.output, "fixture program [one]\n");

  // Stripped, with the debug link naming the file beside the package, which
  // holds the debug information.
  auto sections = run_shell("readelf -S -W " + shell_word(installed->program.string()));
  // The underscore matters: .gnu_debuglink is expected to remain and does not contain ".debug_".
  EXPECT_EQ(sections.output.find(".debug_"), std::string::npos) << sections.output;
  auto link = run_shell("readelf -p .gnu_debuglink " + shell_word(installed->program.string()));
  // Debuggers look for the file by the name stored in this section, so it must be the published
  // name, version and machine included.
  EXPECT_NE(link.output.find(name + ".debug"), std::string::npos) << link.output;
  auto debug = run_shell("readelf -S -W " + shell_word((out / (name + ".debug")).string()));
  EXPECT_NE(debug.output.find(".debug_info"), std::string::npos) << debug.output;
}

// The package is signed with one pair's secret key and checked against the other pair's public
// key. The script has to notice this itself, since every installed program would refuse such an
// update.
TEST_F(PackReleaseTest, AKeyPairThatDoesNotBelongTogetherLeavesNothingToPublish) {
  const fs::path out = folder_.path() / "dist";
  auto packed = pack(out, key_file("other", "pub"));
  EXPECT_NE(packed.status, 0);
  EXPECT_NE(packed.output.find("does not verify"), std::string::npos) << packed.output;
  // The output folder may be absent or empty; what counts is that no package or manifest is left
  // in it.
  EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out));
}

}  // namespace
}  // namespace kx
