/*
 * Checks how secrets are sealed for storage and opened again, and how the key file behind them is
 * made, shared and kept. A text goes through protect_stored_secret to a prefixed Base64 string,
 * decode_stored turns that into the raw blob, and unprotect_blob opens it. Protectors over the
 * same folder share one key file, which the first sealing creates and reading does not. The list
 * of values to redact is shared by the whole process, so the test that uses it also clears it.
 */
#include "platform/secret_protect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "support/base64.h"
#include "support/secret_values.h"
#include "support/temp_folder.h"

namespace kx {
namespace {

class TempKeyFolder {
 public:
  // A folder below the root that does not exist yet, as on a fresh account.
  std::filesystem::path key_dir(const char* name = "config") const {
    // Different names give separate key folders under one root, so a test can hold protectors with
    // different keys.
    return root_.path() / name / "com.halvik.dorvantel2";
  }

 private:
  kx::testing::TempFolder root_{"kx-secret"};
};

// Strips the prefix and decodes the rest. A wrong prefix is reported without stopping the test,
// while text that is not Base64 makes value() throw.
std::vector<std::uint8_t> decode_stored(const std::string& stored) {
  EXPECT_TRUE(stored.starts_with(kStoredSecretPrefix)) << stored;
  return base64_decode(std::string_view(stored).substr(kStoredSecretPrefix.size())).value();
}

TEST(SecretProtect, RoundTripUsesAFreshNonceAndNeverTheClearText) {
  TempKeyFolder folder;
  SecretProtector protector(folder.key_dir());
  const std::string secret = "refresh-token-źdźbło";
  auto first = protect_stored_secret(secret, protector).value();
  auto second = protect_stored_secret(secret, protector).value();
  EXPECT_NE(first, second);  // a fresh nonce per value
  EXPECT_EQ(first.find("refresh-token"), std::string::npos);
  for (const auto& stored : {first, second}) {
    auto blob = decode_stored(stored);
    EXPECT_EQ(blob[0], 0x01);  // version byte
    // The blob is the version byte, a 24-byte nonce, the ciphertext, as long as the clear text,
    // and a 16-byte tag. The length counts UTF-8 bytes: this secret has 23, so the blob has 1 + 24
    // + 23 + 16 = 64.
    EXPECT_EQ(blob.size(), 1 + 24 + secret.size() + 16);
    EXPECT_EQ(protector.unprotect_blob(blob), secret);
  }
  // A second protector over the same folder reads the same key from disk.
  SecretProtector again(folder.key_dir());
  EXPECT_EQ(again.unprotect_blob(decode_stored(first)), secret);
}

TEST(SecretProtect, EveryValueSealedOrOpenedIsRedactedFromText) {
  TempKeyFolder folder;
  SecretProtector protector(folder.key_dir());
  const std::string sealed_value = "sealed-token-1";
  const std::string opened_value = "opened-token-2";
  auto stored = protect_stored_secret(opened_value, protector).value();
  // Sealing opened_value has already put it on the redaction list. Without clearing it here, the
  // later check could not show that opening a value registers it too.
  forget_secret_values_for_test();  // as in a process that only reads it back
  ASSERT_TRUE(protect_stored_secret(sealed_value, protector).has_value());
  const std::string text = "a " + sealed_value + " b " + opened_value;
  // Only the value sealed after the clearing is hidden so far. The other one stays readable until
  // the next line opens it.
  EXPECT_EQ(redact_secret_values(text), "a [redacted] b " + opened_value);
  EXPECT_EQ(protector.unprotect_blob(decode_stored(stored)), opened_value);
  EXPECT_EQ(redact_secret_values(text), "a [redacted] b [redacted]");
  forget_secret_values_for_test();
}

TEST(SecretProtect, WriterKeepsEmptyAndAlreadyStoredValues) {
  TempKeyFolder folder;
  SecretProtector protector(folder.key_dir());
  EXPECT_EQ(protect_stored_secret("", protector).value(), "");
  // A value already in stored form passes through unchanged, so saving the same settings twice
  // does not seal a sealed value again.
  EXPECT_EQ(protect_stored_secret("dpapi:v1:AAAA", protector).value(), "dpapi:v1:AAAA");
  // Nothing was sealed, so no key was made.
  EXPECT_FALSE(std::filesystem::exists(folder.key_dir() / kSecretKeyFileName));
}

TEST(SecretProtect, TamperedWrongKeyAndForeignBlobsDoNotOpen) {
  TempKeyFolder folder;
  SecretProtector protector(folder.key_dir("a"));
  SecretProtector other(folder.key_dir("b"));
  auto blob = protector.protect_blob("secret").value();
  // Without a key of its own, `other` would refuse the blob below for lack of a key, and the test
  // would say nothing about a wrong one.
  ASSERT_TRUE(other.protect_blob("x"));  // gives `other` its own key

  // The blob is 1 + 24 + 6 + 16 = 47 bytes long, so index 5 lies in the nonce (1 to 24) and index
  // 46 is the last byte of the tag.
  for (size_t at : {size_t{0}, size_t{5}, blob.size() - 1}) {  // version, nonce, tag
    auto tampered = blob;
    // One bit is flipped in a new copy each round, so each refusal comes from that single change.
    tampered[at] ^= 0x01;
    EXPECT_FALSE(protector.unprotect_blob(tampered)) << at;
  }
  EXPECT_FALSE(other.unprotect_blob(blob));
  // A Windows data-protection blob begins with its own version header.
  std::vector<std::uint8_t> windows_blob = {0x01, 0x00, 0x00, 0x00, 0xd0, 0x8c, 0x9d, 0xdf, 0x01, 0x15, 0xd1,
                                            0x11, 0x8c, 0x7a, 0x00, 0xc0, 0x4f, 0xc2, 0x97, 0xeb, 0x01, 0x00,
                                            0x00, 0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90,
                                            0xa0, 0xb0, 0xc0, 0xd0, 0xe0, 0xf0, 0x00, 0x11, 0x22, 0x33, 0x44};
  // This blob also starts with 0x01, and its 44 bytes exceed the 41 that an empty secret takes, so
  // neither the version byte nor the length alone tells it apart.
  EXPECT_FALSE(protector.unprotect_blob(windows_blob));
  EXPECT_FALSE(protector.unprotect_blob({}));
  // A folder without a key opens nothing, and makes no key by reading.
  SecretProtector fresh(folder.key_dir("c"));
  EXPECT_FALSE(fresh.unprotect_blob(blob));
  EXPECT_FALSE(std::filesystem::exists(folder.key_dir("c")));
}

TEST(SecretProtect, KeyFileIsPrivateAndMadeOnce) {
  TempKeyFolder folder;
  auto dir = folder.key_dir();
  {
    SecretProtector protector(dir);
    ASSERT_TRUE(protector.protect_blob("x"));
  }
  struct stat folder_stat {
  }, file_stat{};
  ASSERT_EQ(::stat(dir.c_str(), &folder_stat), 0);
  ASSERT_EQ(::stat((dir / kSecretKeyFileName).c_str(), &file_stat), 0);
  // The mask 07777 also covers the set-id and sticky bits, so the comparison is with the exact
  // mode.
  EXPECT_EQ(folder_stat.st_mode & 07777, 0700u);
  EXPECT_EQ(file_stat.st_mode & 07777, 0600u);
  // The file holds the 32 key bytes alone, with no header or text encoding.
  EXPECT_EQ(file_stat.st_size, 32);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);

  std::ifstream in(dir / kSecretKeyFileName, std::ios::binary);
  std::string before((std::istreambuf_iterator<char>(in)), {});
  SecretProtector second(dir);
  // Sealing is the step that creates a missing key, so it is also where an existing one could be
  // replaced. The bytes read before and after must match.
  ASSERT_TRUE(second.protect_blob("y"));
  std::ifstream again(dir / kSecretKeyFileName, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), before);
}

TEST(SecretProtect, ConcurrentCreatorsAgreeOnOneKey) {
  TempKeyFolder folder;
  auto dir = folder.key_dir();
  // Separate processes race to make the key; every one must be able to
  // open what every other sealed.
  constexpr int kProcesses = 6;
  std::vector<std::filesystem::path> outputs;
  std::vector<pid_t> children;
  for (int index = 0; index < kProcesses; ++index) {
    // Two steps up from the key folder is the temporary root, which exists already, while the key
    // folder itself is left for the children to create. The path is added before the fork so that
    // outputs.back() in the child is its own file.
    outputs.push_back(dir.parent_path().parent_path() / ("sealed-" + std::to_string(index)));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SecretProtector protector(dir);
      auto blob = protector.protect_blob("token-" + std::to_string(index));
      // _exit ends the child without running destructors or the remaining tests, which belong to
      // the parent. Status 2 means that sealing failed and 3 that the blob could not be written.
      if (!blob) _exit(2);
      std::ofstream out(outputs.back(), std::ios::binary);
      out.write(reinterpret_cast<const char*>(blob->data()), static_cast<std::streamsize>(blob->size()));
      // Closing flushes the data, so a failed write shows in the stream state before the exit
      // status is chosen.
      out.close();
      _exit(out ? 0 : 3);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The reader uses the key that ended up on disk. A child that had sealed with a different key
  // would leave a blob that does not open here.
  SecretProtector reader(dir);
  for (int index = 0; index < kProcesses; ++index) {
    std::ifstream in(outputs[index], std::ios::binary);
    std::vector<std::uint8_t> blob((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(reader.unprotect_blob(blob), "token-" + std::to_string(index));
  }
}

TEST(SecretProtect, DamagedKeyFileIsLeftAloneAndRefused) {
  TempKeyFolder folder;
  auto dir = folder.key_dir();
  std::filesystem::create_directories(dir);
  std::ofstream(dir / kSecretKeyFileName) << "short";
  SecretProtector protector(dir);
  // Five bytes cannot be a 32-byte key. Sealing fails instead of writing a new key, which would
  // make values sealed under the old one unreadable for good.
  EXPECT_FALSE(protector.protect_blob("x"));
  EXPECT_EQ(std::filesystem::file_size(dir / kSecretKeyFileName), 5u);
}

TEST(Base64, StandardPaddedAndCanonical) {
  // Each accepted text must be the only spelling of its bytes. "Zg==" gives "f", and "Zh=="
  // differs only in bits that the padding discards, so accepting it would give "f" a second
  // spelling.
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", std::string()},          {"Zg==", std::string("f")}, {"Zm8=", std::string("fo")},
      {"Zm9v", std::string("foo")}, {"Zg", std::nullopt},  // padding required
      {"Zh==", std::nullopt},                              // non-zero trailing bits
      {"Zm9v\n", std::nullopt},                            // no characters ignored
      {"Zm-v", std::nullopt},                              // URL-safe alphabet refused
      {"Zg==Zg==", std::nullopt},
  };
  for (const auto& c : cases) {
    auto decoded = base64_decode(c.text);
    if (!c.bytes) {
      EXPECT_FALSE(decoded) << c.text;
      continue;
    }
    ASSERT_TRUE(decoded) << c.text;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes) << c.text;
    EXPECT_EQ(base64_encode(*decoded), c.text);
  }
}

}  // namespace
}  // namespace kx
