#include "platform/folders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/file_modes.h"
#include "support/temp_folder.h"

namespace kx {
namespace {

struct DataDirCase {
  const char* name;
  std::optional<std::string> kartonix_data_dir;
  FolderEnvironment environment;
  std::optional<std::string> expected;  // nullopt: resolving fails
};

TEST(Folders, DataDirFollowsSettingsThenXdgThenHome) {
  const std::string app = "/com.halvik.dorvantel2";
  const DataDirCase cases[] = {
      {"XDG variable", std::nullopt, {"/xdg/data", std::nullopt, std::nullopt, "/home/u"}, "/xdg/data" + app},
      {"home fallback",
       std::nullopt,
       {std::nullopt, std::nullopt, std::nullopt, "/home/u"},
       "/home/u/.local/share" + app},
      // The XDG rules ignore an empty or relative value.
      {"empty XDG", std::nullopt, {"", std::nullopt, std::nullopt, "/home/u"}, "/home/u/.local/share" + app},
      {"relative XDG", std::nullopt, {"rel/data", std::nullopt, std::nullopt, "/home/u"}, "/home/u/.local/share" + app},
      // KARTONIX_DATA_DIR names the folder itself, not its parent.
      {"setting wins", "/tmp/kx-data", {"/xdg/data", std::nullopt, std::nullopt, "/home/u"}, "/tmp/kx-data"},
      {"setting without home", "/tmp/kx-data", {}, "/tmp/kx-data"},
      {"nothing known", std::nullopt, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    AppSettings settings = AppSettings::defaults();
    if (c.kartonix_data_dir) settings.data_dir = *c.kartonix_data_dir;
    auto resolved = resolve_data_dir(settings, c.environment);
    if (c.expected) {
      ASSERT_TRUE(resolved) << c.name;
      EXPECT_EQ(resolved->string(), *c.expected) << c.name;
    } else {
      ASSERT_FALSE(resolved) << c.name;
      EXPECT_EQ(resolved.error().event, kDataDirUnresolvedEvent) << c.name;
    }
  }
}

TEST(Folders, ConfigAndCacheFollowTheirOwnVariables) {
  FolderEnvironment environment{std::nullopt, "/xdg/config", std::nullopt, "/home/u"};
  auto folders = resolve_app_folders(AppSettings::from_environment({{"KARTONIX_DATA_DIR", "/d"}}), environment);
  ASSERT_TRUE(folders);
  EXPECT_EQ(folders->data, "/d");
  EXPECT_EQ(folders->config, "/xdg/config/com.halvik.dorvantel2");
  EXPECT_EQ(folders->cache, "/home/u/.cache/com.halvik.dorvantel2");
  EXPECT_FALSE(resolve_cache_dir(FolderEnvironment{}));
}

namespace fs = std::filesystem;
using testing::mode_of;
using testing::ScopedUmask;

void write_file(const fs::path& path, mode_t mode, const std::string& text = "x") {
  std::ofstream(path) << text;
  fs::permissions(path, static_cast<fs::perms>(mode));
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folder and every missing parent come out 0700 whatever the umask; a
// parent that was there keeps its mode.
TEST(PrivateFolders, CreatedFoldersAreTheOwnersAloneWhateverTheUmask) {
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    testing::TempFolder temp;
    fs::permissions(temp.path(), static_cast<fs::perms>(0755));
    ScopedUmask umask(mask);
    const fs::path data = temp.path() / "share" / "app";
    create_private_folder(data / "");  // a trailing separator names the same folder
    EXPECT_EQ(mode_of(temp.path()), 0755) << mask;
    EXPECT_EQ(mode_of(temp.path() / "share"), 0700) << mask;
    EXPECT_EQ(mode_of(data), 0700) << mask;
    create_private_folder(data);  // there already: nothing changes, nothing fails
    EXPECT_EQ(mode_of(data), 0700) << mask;
  }
}

// An existing folder, its files and its own subfolders lose group and other
// users' access; links are neither changed nor followed, a subfolder that is
// not the application's stays as it is, and so does a third level (a 0700
// folder above it closes it already).
TEST(PrivateFolders, AnExistingDataFolderIsMadePrivate) {
  testing::TempFolder temp;
  const fs::path data = temp.path() / "data";
  const fs::path outside = temp.path() / "outside.txt";
  fs::create_directories(data / "labels");
  fs::create_directories(data / "app" / "versions");
  fs::create_directories(data / "photos");
  for (const fs::path& folder :
       {temp.path(), data, data / "labels", data / "app", data / "app" / "versions", data / "photos"})
    fs::permissions(folder, static_cast<fs::perms>(0755));
  write_file(data / "dorvantel.db", 0644);
  write_file(data / "dorvantel.db-wal", 0664);
  write_file(data / "error-reports.jsonl", 0600);
  write_file(data / "labels" / "a.pdf", 0644);
  write_file(data / "app" / "kartonix", 04755);
  write_file(data / "app" / "versions" / "deep.txt", 0644);
  write_file(data / "photos" / "p.jpg", 0644);
  write_file(outside, 0644);
  fs::create_symlink(outside, data / "link.txt");
  fs::create_directory_symlink(temp.path(), data / "link-folder");
  ASSERT_EQ(::mkfifo((data / "pipe").c_str(), 0644), 0);  // neither a file nor a folder: left alone

  EXPECT_EQ(make_data_folder_private(data), 0u);
  struct Expected {
    fs::path path;
    int mode;
  };
  const Expected expected[] = {
      {data, 0700},
      {data / "dorvantel.db", 0600},
      {data / "dorvantel.db-wal", 0600},
      {data / "error-reports.jsonl", 0600},
      {data / "labels", 0700},
      {data / "labels" / "a.pdf", 0600},
      {data / "app", 0700},
      {data / "app" / "kartonix", 0700},  // the owner may still run it; the set-id bit goes
      {data / "app" / "versions", 0700},
      {data / "app" / "versions" / "deep.txt", 0644},
      {data / "photos", 0755},
      {data / "photos" / "p.jpg", 0644},
      {data / "pipe", 0644},
      {outside, 0644},
      {temp.path(), 0755},
  };
  for (const auto& e : expected) EXPECT_EQ(mode_of(e.path), e.mode) << e.path;
  EXPECT_EQ(make_data_folder_private(temp.path() / "missing"), 0u);
}

// A new file is 0600 whatever the umask; one that exists keeps its mode and
// content and is opened as asked.
TEST(PrivateFolders, OpenPrivateFileCreatesOwnerOnlyFiles) {
  testing::TempFolder temp;
  ScopedUmask umask(0277);
  const fs::path fresh = temp.path() / "fresh";
  int created = open_private_file(fresh, O_WRONLY | O_APPEND);
  ASSERT_GE(created, 0);
  ASSERT_EQ(::write(created, "a", 1), 1);
  ::close(created);
  EXPECT_EQ(mode_of(fresh), 0600);
  int again = open_private_file(fresh, O_WRONLY | O_APPEND);  // 0600 survived the umask: writable again
  ASSERT_GE(again, 0);
  ASSERT_EQ(::write(again, "b", 1), 1);
  ::close(again);
  EXPECT_EQ(read_file(fresh), "ab");

  const fs::path shared = temp.path() / "shared";
  write_file(shared, 0640, "old");
  int existing = open_private_file(shared, O_WRONLY | O_TRUNC);
  ASSERT_GE(existing, 0);
  ::close(existing);
  EXPECT_EQ(mode_of(shared), 0640);
  EXPECT_EQ(read_file(shared), "");
  EXPECT_LT(open_private_file(temp.path() / "no-such-folder" / "f", O_WRONLY), 0);
}

}  // namespace
}  // namespace kx
