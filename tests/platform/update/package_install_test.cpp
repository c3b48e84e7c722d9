// The user-level install of a verified package: the versioned folder, the
// launcher link switched in one step, and every refusal leaving the
// previous version in place.
#include "platform/update/package_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <fstream>
#include <random>

#include "platform/update/test_signer.h"
#include "support/temp_folder.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using testing_update::tar_of;
using testing_update::TarFile;

// The span borrows the string. A temporary passed in a call to install_update_package lives until
// that whole expression ends, so the installer may read it throughout.
std::span<const std::uint8_t> text_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string gzip(const std::string& data) {
  z_stream stream{};
  // A window of 15 bits is the largest, and adding 16 makes zlib write a gzip header and trailer
  // instead of its own.
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // The buffer is sized for the worst case, so a single deflate call with Z_FINISH can write
  // everything and no loop is needed.
  std::string out(deflateBound(&stream, data.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  // Cuts the buffer to the bytes produced; otherwise zero bytes would follow the gzip trailer.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PackageInstallTest : public ::testing::Test {
 protected:
  // Makes the smallest package with every part the install test looks at: an executable program at
  // the top, a folder entry (type '5') and a file inside that folder.
  static std::string package(const std::string& program) {
    return tar_of({{"kartonix", program, 0755}, {"share/", "", 0755, '5'}, {"share/notes.txt", "notes"}});
  }

  kx::testing::TempFolder folder_{"kx-update"};
  // Members are initialized in the order they are declared, so folder_ must stay above root_.
  const fs::path root_ = folder_.path();
};

TEST_F(PackageInstallTest, InstallsIntoAVersionedFolderAndSwitchesTheLauncher) {
  auto first = install_update_package(root_, "1.3.0", text_bytes(package("#!/bin/sh\necho 1.3.0\n")));
  ASSERT_TRUE(first.has_value()) << first.error().detail;
  EXPECT_EQ(first->folder, root_ / "versions" / "1.3.0");
  // The program path goes through the `current` link and not the versioned folder, so it stays the
  // same and follows later updates.
  EXPECT_EQ(first->program, root_ / "current" / "kartonix");
  // The link target is relative, so it still resolves if the whole root is moved.
  EXPECT_EQ(fs::read_symlink(root_ / "current"), fs::path("versions/1.3.0"));
  EXPECT_EQ(read_file(first->program), "#!/bin/sh\necho 1.3.0\n");
  EXPECT_EQ(read_file(root_ / "current" / "share" / "notes.txt"), "notes");
  struct stat info {};
  ASSERT_EQ(::stat(first->program.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);

  // A gzip-compressed package of the next version; the first stays beside it.
  auto second = install_update_package(root_, "1.4.0", text_bytes(gzip(package("v1.4"))));
  ASSERT_TRUE(second.has_value()) << second.error().detail;
  EXPECT_EQ(fs::read_symlink(root_ / "current"), fs::path("versions/1.4.0"));
  EXPECT_EQ(read_file(root_ / "current" / "kartonix"), "v1.4");
  EXPECT_TRUE(fs::exists(root_ / "versions" / "1.3.0" / "kartonix"));
  // No staging or temporary links are left behind.
  for (const auto& entry : fs::directory_iterator(root_ / "versions")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
  }
  for (const auto& entry : fs::directory_iterator(root_)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
  }
}

TEST_F(PackageInstallTest, ABrokenOrUnsafePackageIsRefusedAndTheLauncherKeepsItsVersion) {
  // A working version goes in first, so that each refusal below has something to leave in place.
  ASSERT_TRUE(install_update_package(root_, "1.3.0", text_bytes(package("old"))).has_value());
  std::string bad_checksum = package("x");
  // Byte 10 lies in the 100-byte name field, after the end of the 8-letter "kartonix". The name
  // still reads the same, but the header no longer adds up to its stored checksum.
  bad_checksum[10] = 'Z';
  // In the cut archive, 700 bytes keep the first 512-byte header and end inside the block that
  // holds the program. The name with a slash is refused for its version alone, since its archive
  // is a good one.
  const struct {
    const char* name;
    std::string version;
    std::string archive;
    std::string event;
  } cases[] = {
      {"a name climbing out", "1.4.0", tar_of({{"kartonix", "x", 0755}, {"../evil", "x"}}), "update.package.invalid"},
      {"an absolute name", "1.4.0", tar_of({{"kartonix", "x", 0755}, {"/tmp/evil", "x"}}), "update.package.invalid"},
      {"a symbolic link", "1.4.0", tar_of({{"kartonix", "x", 0755}, {"link", "", 0777, '2'}}),
       "update.package.invalid"},
      {"no program", "1.4.0", tar_of({{"readme", "x"}}), "update.package.invalid"},
      {"a program that is not executable", "1.4.0", tar_of({{"kartonix", "x", 0644}}), "update.package.invalid"},
      {"a wrong header checksum", "1.4.0", bad_checksum, "update.package.invalid"},
      {"a cut archive", "1.4.0", package("x").substr(0, 700), "update.package.invalid"},
      {"broken gzip", "1.4.0", gzip(package("x")).substr(0, 40), "update.package.invalid"},
      {"not an archive", "1.4.0", "plain text", "update.package.invalid"},
      {"a version with a slash", "1.4/../../x", package("x"), "update.package.invalid"},
  };
  for (const auto& c : cases) {
    // The cases share one root and run in turn, so anything a refused package left under
    // versions/1.4.0 would show.
    auto installed = install_update_package(root_, c.version, text_bytes(c.archive));
    ASSERT_FALSE(installed.has_value()) << c.name;
    EXPECT_EQ(installed.error().event, c.event) << c.name;
    EXPECT_EQ(fs::read_symlink(root_ / "current"), fs::path("versions/1.3.0")) << c.name;
    EXPECT_FALSE(fs::exists(root_ / "versions" / "1.4.0")) << c.name;
  }
  EXPECT_FALSE(fs::exists(root_.parent_path() / "evil"));
}

// The version text becomes a folder name under versions/, so a slash or ".." must not pass. Dots
// must stand between non-empty parts, and a "-" needs something after it: "1.3.0-beta.1" is valid,
// while "1.3." and "1.3.0-" are not.
TEST(UpdateVersionText, OnlyPlainVersionsNameAFolder) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {{"1.3.0", true}, {"10", true},         {"1.3.0-beta.1", true}, {"1.3.0+build5", true}, {"", false},
               {"1..3", false}, {"1.3.", false},      {".1", false},          {"1.3.0-", false},      {"1.3/0", false},
               {"..", false},   {"1.3.0-a/b", false}, {"v1.3", false}};
  for (const auto& c : cases) EXPECT_EQ(update_version_text_valid(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace kx
