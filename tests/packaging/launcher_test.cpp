// The launcher (packaging/launcher.sh.in) against the program's own rules:
// the data folder comes from resolve_data_dir and the update from
// install_update_package, so the launcher must find an update exactly where
// the program installs it, and only there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "packaging/shell_run.h"
#include "platform/folders.h"
#include "platform/update/package_install.h"
#include "platform/update/test_signer.h"
#include "support/settings.h"
#include "support/temp_folder.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using testing_packaging::run_shell;
using testing_packaging::shell_word;
using testing_update::tar_of;

void write_program(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
  fs::permissions(file, fs::perms(0755));
}

// A stand-in program that says who it is and shows each argument.
std::string program_saying(const std::string& who) {
  return "#!/bin/sh\nprintf '%s' '" + who + "'\nfor a in \"$@\"; do printf ' [%s]' \"$a\"; done\necho\n";
}

void install_update(const fs::path& data_dir, const std::string& version) {
  const std::string archive = tar_of({{"kartonix", program_saying("updated " + version), 0755}});
  auto installed = install_update_package(
      data_dir / "app", version, std::span(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()));
  ASSERT_TRUE(installed.has_value()) << installed.error().detail;
}

class LauncherTest : public ::testing::Test {
 protected:
  LauncherTest() {
    // An installed tree as cmake --install lays it out.
    const fs::path bin = tree_ / KX_INSTALL_BINDIR;
    fs::create_directories(bin);
    fs::copy_file(KX_LAUNCHER_FILE, bin / "kartonix");
    write_program(tree_ / KX_INSTALL_PROGRAM_DIR / "kartonix", program_saying("installed"));
    fs::create_directories(home_);
  }

  // The launcher run from `cwd` with only these variables (and PATH).
  std::string launch(const std::map<std::string, std::string>& variables, const std::string& arguments = "",
                     std::optional<fs::path> launcher = std::nullopt) const {
    std::string command = "cd " + shell_word(folder_.path().string()) + " && env -i PATH=/usr/bin:/bin";
    for (const auto& [name, value] : variables) command += " " + shell_word(name + "=" + value);
    command += " " + shell_word(launcher.value_or(tree_ / KX_INSTALL_BINDIR / "kartonix").string()) + " " + arguments;
    auto run = run_shell(command + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    return run.output;
  }

  // The data folder the program itself would use with these variables.
  fs::path program_data_dir(const std::map<std::string, std::string>& variables) const {
    FolderEnvironment environment;
    auto take = [&](const char* name) -> std::optional<std::string> {
      auto found = variables.find(name);
      return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    environment.xdg_data_home = take("XDG_DATA_HOME");
    environment.home = take("HOME");
    auto resolved = resolve_data_dir(AppSettings::from_environment(variables), environment);
    EXPECT_TRUE(resolved.has_value());
    const fs::path path = resolved.value_or(fs::path());
    return path.is_absolute() ? path : folder_.path() / path;
  }

  kx::testing::TempFolder folder_{"kx-launcher"};
  const fs::path tree_ = folder_.path() / "tree";
  const fs::path home_ = folder_.path() / "home";
};

// Newer than any version a build carries.
constexpr const char* kNewer = "999.0.1";

TEST_F(LauncherTest, StartsTheUpdateWhereTheProgramInstallsIt) {
  const std::string home = home_.string(), root = folder_.path().string();
  struct Case {
    const char* name;
    std::map<std::string, std::string> variables;
    // A folder a careless reading of the variables would take; an update
    // there must not be started.
    std::optional<std::string> decoy;
  };
  const Case cases[] = {
      {"home only", {{"HOME", home}}, std::nullopt},
      {"absolute XDG_DATA_HOME",
       {{"HOME", home}, {"XDG_DATA_HOME", root + "/xdg"}},
       home + "/.local/share/" + kAppIdentifier},
      {"relative XDG_DATA_HOME is not a base",
       {{"HOME", home}, {"XDG_DATA_HOME", "xdg"}},
       root + "/xdg/" + kAppIdentifier},
      {"empty XDG_DATA_HOME", {{"HOME", home}, {"XDG_DATA_HOME", ""}}, std::nullopt},
      {"KARTONIX_DATA_DIR names the folder itself",
       {{"HOME", home}, {"XDG_DATA_HOME", root + "/xdg"}, {"KARTONIX_DATA_DIR", root + "/data"}},
       root + "/xdg/" + kAppIdentifier},
      {"relative KARTONIX_DATA_DIR, from the working folder",
       {{"HOME", home}, {"KARTONIX_DATA_DIR", "rel-data"}},
       root + "/rel-data/" + kAppIdentifier},
      {"empty KARTONIX_DATA_DIR counts as unset", {{"HOME", home}, {"KARTONIX_DATA_DIR", ""}}, std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::error_code ignored;
    for (const char* made : {"home", "xdg", "data", "rel-data"}) fs::remove_all(folder_.path() / made, ignored);
    fs::create_directories(home_);
    if (test.decoy) install_update(*test.decoy, "999.9.9");
    EXPECT_EQ(launch(test.variables), "installed\n");

    install_update(program_data_dir(test.variables), kNewer);
    EXPECT_EQ(launch(test.variables, "'a b' c"), std::string("updated ") + kNewer + " [a b] [c]\n");
  }
}

TEST_F(LauncherTest, StartsAnUpdateOnlyWhenItIsNewerThanTheInstalledProgram) {
  const std::map<std::string, std::string> variables = {{"HOME", home_.string()}};
  const fs::path data_dir = program_data_dir(variables);
  const std::string installed = kAppVersion;
  struct Case {
    std::string version;
    bool started;
  };
  const Case cases[] = {
      {"999.0", true},
      {installed + ".1", true},
      {installed, false},
      {installed + "+build.7", false},  // the same numbers
      {installed + "-rc.1", false},     // a pre-release of the installed version
      {"0.9.9", false},
      {"0.0.0001", false},
      {"99999999999999", true},  // parts above a thousand million count as that
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.version);
    install_update(data_dir, test.version);
    EXPECT_EQ(launch(variables), test.started ? "updated " + test.version + "\n" : std::string("installed\n"));
  }
}

TEST_F(LauncherTest, FallsBackToTheInstalledProgramWhenTheUpdateIsNotWhole) {
  const std::map<std::string, std::string> variables = {{"HOME", home_.string()}};
  const fs::path app = program_data_dir(variables) / "app";
  install_update(program_data_dir(variables), kNewer);
  ASSERT_EQ(launch(variables), std::string("updated ") + kNewer + "\n");

  fs::permissions(app / "versions" / kNewer / "kartonix", fs::perms(0644));
  EXPECT_EQ(launch(variables), "installed\n");

  fs::remove_all(app / "versions" / kNewer);  // the link now leads nowhere
  EXPECT_EQ(launch(variables), "installed\n");

  // A link the updater does not make (not into versions/) is not followed.
  write_program(app / "elsewhere" / "kartonix", program_saying("elsewhere"));
  fs::remove(app / "current");
  fs::create_symlink("elsewhere", app / "current");
  EXPECT_EQ(launch(variables), "installed\n");
}

TEST_F(LauncherTest, FindsTheInstalledProgramThroughALinkToTheLauncher) {
  const fs::path link = home_ / ".local" / "bin" / "kartonix";
  fs::create_directories(link.parent_path());
  fs::create_symlink(tree_ / KX_INSTALL_BINDIR / "kartonix", link);
  EXPECT_EQ(launch({{"HOME", home_.string()}}, "--x", link), "installed [--x]\n");
}

}  // namespace
}  // namespace kx
