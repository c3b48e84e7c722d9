// A connection's certificate secret in the credential store: the entry
// name, the stored JSON form and its reading, and the four uses against the
// in-memory store, the sealed files and (under a private D-Bus session with
// its own keyring, see with_keyring.sh) the Secret Service.
#include "server/ksef/certificate_secret.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/secret_protect.h"
#include "support/temp_folder.h"

namespace kx::ksef {
namespace {

// Checks how a certificate secret is named, written as JSON, read back and kept in a credential
// store. The first two tests fix the entry name and the stored text byte for byte, so a change to
// either would orphan or break secrets already saved. The store tests pass different stores
// through the shared exercise function, which expects to find no entry for this owner and
// connection and leaves none behind. Tests that write an entry of their own therefore remove it
// before calling exercise or before they end.
constexpr const char* kOwner = "user-7";
constexpr const char* kConnection = "5f0c9a52-8b8e-4c1e-9a8e-2d6f0c2b1a77";

// The backslashes, quotes and Polish letters are there to put JSON escaping and UTF-8 to the test
// in each field that passes through the stored form.
LocalCertificateSecret sample_secret() {
  return LocalCertificateSecret("C:\\Certyfikaty\\firma.crt", "/home/jan/klucz \"główny\".pem", "hasło\\\"ą€");
}

TEST(KsefCertificateSecret, EntryNamesHideTheirOwnerAndConnection) {
  const std::string name = ksef_certificate_entry_name(kOwner, kConnection);
  // A SHA-256 digest has 32 bytes, so its hex form has 64 characters.
  EXPECT_EQ(name.size(), 64u);
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The hashed text is owner, colon, connection: "user-7:5f0c9a52-...". The same connection under
  // user-8 hashes to another name, which keeps two users' entries apart.
  EXPECT_EQ(name, hex_lower(*sha256(std::string(kOwner) + ":" + kConnection)));
  EXPECT_NE(name, ksef_certificate_entry_name("user-8", kConnection));
  EXPECT_EQ(name.find(kOwner), std::string::npos);
}

TEST(KsefCertificateSecret, StoredFormAndItsReading) {
  auto json = ksef_certificate_secret_json(sample_secret());
  ASSERT_TRUE(json);
  EXPECT_EQ(*json,
            "{\"format\":\"PEM_PAIR\",\"certificate_path\":\"C:\\\\Certyfikaty\\\\firma.crt\","
            "\"private_key_path\":\"/home/jan/klucz \\\"główny\\\".pem\",\"password\":\"hasło\\\\\\\"ą€\"}");
  auto back = ksef_certificate_secret_parse(*json);
  ASSERT_TRUE(back) << back.error().debug();
  EXPECT_EQ(back->password, sample_secret().password);
  EXPECT_EQ(back->private_key_path, sample_secret().private_key_path);

  struct Case {
    const char* name;
    const char* text;
    const char* event;  // null: reads
  };
  // The first row reads although its members are in reverse order and one is unknown. The others
  // show what is refused: a missing member, a format other than PEM_PAIR, a member given twice and
  // text that is not JSON.
  const Case cases[] = {
      {"an extra member, blanks first",
       " {\"note\":1,\"password\":\"p\",\"private_key_path\":\"k\",\"certificate_path\":\"c\",\"format\":\"PEM_PAIR\"}",
       nullptr},
      {"no password", "{\"format\":\"PEM_PAIR\",\"certificate_path\":\"c\",\"private_key_path\":\"k\"}",
       "invoice.ksef.certificate.deserialize"},
      {"another format", "{\"format\":\"PFX\",\"certificate_path\":\"c\",\"private_key_path\":\"k\",\"password\":\"\"}",
       "invoice.ksef.certificate.deserialize"},
      {"a repeated member",
       "{\"format\":\"PEM_PAIR\",\"certificate_path\":\"c\",\"certificate_path\":\"d\",\"private_key_path\":\"k\","
       "\"password\":\"\"}",
       "invoice.ksef.certificate.deserialize"},
      {"not JSON", "PEM_PAIR", "invoice.ksef.certificate.deserialize"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    auto parsed = ksef_certificate_secret_parse(entry.text);
    if (!entry.event) {
      EXPECT_TRUE(parsed) << parsed.error().debug();
    } else {
      // The assertion must stop the test here, because error() may not be called on a result that
      // holds a value.
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error().event, entry.event);
      EXPECT_EQ(parsed.error().key, AppErrorKey::Invoice);
    }
  }
  // Index 1 is the "no password" row, so a row inserted before it would break this check. The
  // detail has to name the absent member.
  EXPECT_NE(ksef_certificate_secret_parse(cases[1].text).error().detail.find("missing field `password`"),
            std::string::npos);

  // The bytes FF FE are not valid UTF-8, so such a path has no JSON form and must give an error.
  // The explicit length makes the string exactly these two bytes.
  LocalCertificateSecret not_text("c", std::string("\xff\xfe", 2), "");
  EXPECT_EQ(ksef_certificate_secret_json(not_text).error().event, "invoice.ksef.certificate.serialize");
}

// The four uses, the same on every store.
void exercise(CredentialStore& store) {
  // Starts from an absent entry, so a caller must hand over a store without one for this owner and
  // connection.
  EXPECT_FALSE(ksef_certificate_secret_stored(store, kOwner, kConnection));
  auto missing = ksef_certificate_secret_read(store, kOwner, kConnection);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().event, "invoice.ksef.certificate.read");
  ksef_certificate_secret_remove(store, kOwner, kConnection);  // nothing there: ignored

  ASSERT_TRUE(ksef_certificate_secret_write(store, kOwner, kConnection, sample_secret()));
  EXPECT_TRUE(ksef_certificate_secret_stored(store, kOwner, kConnection));
  // The same connection under another owner must not be found.
  EXPECT_FALSE(ksef_certificate_secret_stored(store, "user-8", kConnection));
  auto read = ksef_certificate_secret_read(store, kOwner, kConnection);
  ASSERT_TRUE(read) << read.error().debug();
  EXPECT_EQ(read->password, sample_secret().password);
  EXPECT_EQ(read->certificate_path, sample_secret().certificate_path);

  // A second write to the same entry replaces the secret; the read below must give "inne" and not
  // the sample's password.
  LocalCertificateSecret replaced("nowy.crt", "nowy.pem", "inne");
  ASSERT_TRUE(ksef_certificate_secret_write(store, kOwner, kConnection, replaced));
  EXPECT_EQ(ksef_certificate_secret_read(store, kOwner, kConnection)->password, "inne");

  ksef_certificate_secret_remove(store, kOwner, kConnection);
  EXPECT_FALSE(ksef_certificate_secret_stored(store, kOwner, kConnection));
}

TEST(KsefCertificateSecret, InMemory) {
  auto store = memory_credential_store();
  exercise(*store);
}

TEST(KsefCertificateSecret, InSealedFilesNeverInClearText) {
  kx::testing::TempFolder folder;
  // The key path lies beside the entries' folder, not in it, so the loop below walks the store's
  // own files.
  SecretProtector protector(folder.path() / "key");
  auto store = sealed_file_credential_store(folder.path() / "ksef-certificates", protector);
  ASSERT_TRUE(ksef_certificate_secret_write(*store, kOwner, kConnection, sample_secret()));
  for (const auto& file : std::filesystem::directory_iterator(folder.path() / "ksef-certificates")) {
    // Raw bytes are searched, in binary mode, for a piece of the password and for the format name,
    // which would both appear if the JSON were written unsealed.
    std::ifstream in(file.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("hasło"), std::string::npos);
    EXPECT_EQ(bytes.find("PEM_PAIR"), std::string::npos);
    EXPECT_EQ(file.path().filename().string().find(kConnection), std::string::npos);
    // Masking with group_all must leave nothing: the group may not read, write or execute the
    // file.
    EXPECT_EQ(std::filesystem::status(file.path()).permissions() & std::filesystem::perms::group_all,
              std::filesystem::perms::none);
  }
  // Another process of the same user (a new store on the same folder) reads it.
  auto again = sealed_file_credential_store(folder.path() / "ksef-certificates", protector);
  EXPECT_EQ(ksef_certificate_secret_read(*again, kOwner, kConnection)->password, sample_secret().password);
  // exercise expects an absent entry at its start, so the one written above has to go first.
  ksef_certificate_secret_remove(*again, kOwner, kConnection);
  exercise(*again);
}

// Runs only under with_keyring.sh, which starts a private session bus and
// an unlocked keyring of its own.
TEST(KsefCertificateSecret, InTheSecretService) {
  // Without the variable the test is skipped, which keeps it away from the keyring of whoever runs
  // the suite.
  if (!std::getenv("KX_PRIVATE_KEYRING")) GTEST_SKIP() << "runs under with_keyring.sh";
  auto store = secret_service_credential_store();
  ASSERT_TRUE(store) << store.error();
  EXPECT_EQ((*store)->kind(), "secret-service");
  exercise(**store);
  // A second connection to the service sees what the first stored.
  ASSERT_TRUE(ksef_certificate_secret_write(**store, kOwner, kConnection, sample_secret()));
  auto other = secret_service_credential_store();
  ASSERT_TRUE(other);
  EXPECT_TRUE(ksef_certificate_secret_stored(**other, kOwner, kConnection));
  EXPECT_EQ(ksef_certificate_secret_read(**other, kOwner, kConnection)->password, sample_secret().password);
  // Removed through the second connection, so the entry does not stay behind in the keyring.
  ksef_certificate_secret_remove(**other, kOwner, kConnection);
}

}  // namespace
}  // namespace kx::ksef
