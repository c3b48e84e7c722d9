// Seller profiles through their three commands: the NIP check, the one
// active profile, normalisation, the KSeF fields and deletion.
#include "domain/invoices/seller_profiles.h"

#include "domain/invoices/register/invoices_fixture.h"

namespace kx::invoices::testing {
namespace {

// The tenth digit must equal the weighted sum of the first nine modulo 11. For 526025027 the sum
// is 169, which leaves 4; for 123456789 it is 230, which leaves 10, and no single digit can match
// that.
TEST(NipChecksum, Cases) {
  const std::pair<const char*, bool> cases[] = {
      {"5260250274", true},    // check digit 4
      {"1234563218", true},    // check digit 8
      {"5260250275", false},   // wrong check digit
      {"526025027", false},    // nine digits
      {"52602502745", false},  // eleven digits
      {"526025027a", false},
      {"1234567890", false},  // remainder 10 never matches
      {"", false},
  };
  for (const auto& [nip, valid] : cases) EXPECT_EQ(nip_checksum_valid(nip), valid) << nip;
}

// The NIP has dashes on purpose, so every save that keeps it also passes through the normalising.
// There is no id, so saving it makes a new profile unless a test adds one.
Json profile(const std::string& display_name, bool active = false) {
  return Json{{"displayName", display_name},
              {"legalName", "Kartonik sp. z o.o."},
              {"nip", "526-025-02-74"},
              {"street", "Polna 1"},
              {"postCode", "00-001"},
              {"city", "Warszawa"},
              {"country", "PL"},
              {"numberingPrefix", "FV"},
              {"active", active}};
}

class SellerProfiles : public InvoiceFixture {
 protected:
  CommandReply save_profile(const Json& input) { return call("save_invoice_seller_profile", {{"input", input}}); }
  // The id of the saved profile, unpacked from the JSON string in the reply; on a failure the test
  // is marked and the id is empty.
  std::string saved(const Json& input) {
    CommandReply reply = save_profile(input);
    EXPECT_TRUE(reply.ok) << reply.body;
    return reply.ok ? Json::parse(reply.body).get<std::string>() : "";
  }
  Json listed() {
    CommandReply reply = call("list_invoice_seller_profiles");
    EXPECT_TRUE(reply.ok) << reply.body;
    return reply.ok ? Json::parse(reply.body) : Json();
  }
  // "name:active" of each listed profile.
  std::string summary() {
    std::string out;
    // Keeps the order of the list and ends each entry with a space, hence the trailing space in
    // the expected strings.
    for (const auto& p : listed()) out += p["displayName"].get<std::string>() + (p["active"] ? ":1 " : ":0 ");
    return out;
  }
};

TEST_F(SellerProfiles, TheFirstProfileIsActiveAndOneStaysActive) {
  EXPECT_EQ(call("list_invoice_seller_profiles"), CommandReply::success("[]"));
  // Becomes active without asking, because no other profile exists yet.
  saved(profile("A"));
  saved(profile("b"));
  EXPECT_EQ(summary(), "A:1 b:0 ");
  // Asking to be active takes the flag from A, and the active profile moves to the front of the
  // list.
  std::string c = saved(profile("C", true));
  EXPECT_EQ(summary(), "C:1 A:0 b:0 ");  // byte order: upper case before lower case
  // The active profile goes: none is activated, and a new one asking for
  // nothing stays inactive.
  EXPECT_EQ(call("delete_invoice_seller_profile", {{"id", c}}), CommandReply::success("null"));
  // The first-profile rule does not apply here: A and b still exist, so D stays inactive although
  // no profile is active.
  saved(profile("D"));
  EXPECT_EQ(summary(), "A:0 D:0 b:0 ");
  EXPECT_EQ(count("SELECT count(*) FROM invoice_seller_profiles WHERE active=1"), 0);
}

// Each field at its bound (as stored, after trimming) is stored; one byte
// over or a MiB refuses the save and the profiles stay as they were. The
// fields an invoice copies keep the invoice's bounds for them.
TEST_F(SellerProfiles, FieldsOverTheirBoundsAreRefused) {
  // The bounds are in bytes, not characters.
  const std::pair<const char*, std::size_t> cases[] = {{"displayName", 256},    {"legalName", 256},
                                                       {"street", 255},         {"postCode", 32},
                                                       {"city", 128},           {"email", 255},
                                                       {"phone", 16},           {"bankAccount", 256},
                                                       {"bankSwift", 256},      {"krs", 256},
                                                       {"regon", 256},          {"bdo", 256},
                                                       {"issuePlace", 256},     {"ksefConnectionId", 256},
                                                       {"ksefEnvironment", 64}, {"id", 256}};
  auto snapshot = [&] {
    CommandReply reply = call("list_invoice_seller_profiles");
    return reply.body;
  };
  for (const auto& [key, limit] : cases) {
    SCOPED_TRACE(key);
    // Gives each round a display name of its own, since profiles of earlier rounds stay and a
    // second save of the same data is refused as a duplicate.
    Json input = profile(std::string("P-") + key);
    // The last letter takes two bytes in UTF-8, so the text has exactly limit bytes but one
    // character fewer. For the phone that is 14 + 2 = 16 bytes in 15 characters; one more digit
    // makes 17 bytes yet only 16 characters, which a count of characters would let through.
    const std::string at_bound = std::string(limit - 2, '1') + "ż";
    input[key] = at_bound;
    std::string id = saved(input);
    ASSERT_FALSE(id.empty());
    Json stored;
    // The list also holds the profiles of earlier rounds, so the one just saved is found by its
    // id.
    for (const Json& p : listed())
      if (p["id"] == id) stored = p;
    EXPECT_EQ(stored[key], at_bound);
    const std::string before = snapshot();
    for (const std::string& over : {at_bound + "1", std::string(1 << 20, '1')}) {
      input[key] = over;
      EXPECT_EQ(save_profile(input), CommandReply::failure("i18n:err_invoice_operation"));
      input["id"] = id;  // a change of the saved profile alike
      // Left out for the id itself: the line above has replaced the oversized id with the valid
      // one, so that save would be a proper update.
      if (std::string(key) != "id") EXPECT_EQ(save_profile(input), CommandReply::failure("i18n:err_invoice_operation"));
      // Without this the second oversized value would be tried as an update first, not as a new
      // profile.
      input.erase("id");
    }
    // Compares the whole reply, so a refused save that altered any listed field of any profile
    // would show.
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(SellerProfiles, NormalisesWhatItStores) {
  Json input = profile("  Sklep  ");
  input["country"] = " pl ";
  input["numberingPrefix"] = " fv ";
  input["email"] = "   ";
  input["phone"] = " 600 100 200 ";
  input["ksefEnvironment"] = " PROD ";
  // No profile has this id, yet the save accepts it and creates the profile under it. The id is
  // kept with its spaces, unlike the name, the phone and the country.
  input["id"] = " my-id ";
  EXPECT_EQ(saved(input), " my-id ");
  Json stored = listed()[0];
  EXPECT_EQ(stored["id"], " my-id ");
  EXPECT_EQ(stored["displayName"], "Sklep");
  EXPECT_EQ(stored["nip"], "5260250274");
  EXPECT_EQ(stored["country"], "PL");
  EXPECT_EQ(stored["numberingPrefix"], "FV");
  // A text of spaces is empty after trimming and an optional field then becomes null.
  EXPECT_TRUE(stored["email"].is_null());
  EXPECT_EQ(stored["phone"], "600 100 200");
  EXPECT_EQ(stored["ksefEnvironment"], " PROD ");  // kept as sent
  EXPECT_EQ(stored["ksefConnectionStatus"], "NOT_CONFIGURED");
  EXPECT_EQ(stored["createdAt"], "2026-03-01T10:00:00+00:00");
  // Pins the number of listed fields, so adding or removing one has to be a deliberate change
  // here.
  EXPECT_EQ(stored.size(), 23u);

  // A new id is a version-4 UUID.
  std::string fresh = saved(profile("Nowy"));
  // 32 hexadecimal digits and four hyphens; the version digit follows the first 8 + 1 + 4 + 1
  // characters, at index 14.
  EXPECT_EQ(fresh.size(), 36u);
  EXPECT_EQ(fresh[14], '4');
}

TEST_F(SellerProfiles, RefusesIncompleteData) {
  // Covers the NIP's length and check digit, a country that is not two letters, and a numbering
  // prefix that is blank or has 13 characters. Each case breaks one field of an otherwise valid
  // profile.
  const std::pair<const char*, Json> cases[] = {
      {"nip", "526025027"},       {"nip", "52602502745"},
      {"nip", "5260250275"},      {"country", "POL"},
      {"country", " "},           {"numberingPrefix", ""},
      {"numberingPrefix", "   "}, {"numberingPrefix", "ABCDEFGHIJKLM"},
      {"displayName", " "},       {"city", ""},
  };
  for (const auto& [key, value] : cases) {
    Json input = profile("A");
    input[key] = value;
    EXPECT_EQ(save_profile(input), CommandReply::failure("i18n:err_invoice_operation")) << key << "=" << value;
  }
  Json twelve = profile("A");
  // Twelve characters is the longest prefix accepted, one fewer than in the refused case above.
  twelve["numberingPrefix"] = "ABCDEFGHIJKL";
  saved(twelve);
  Json missing = profile("A");
  // A missing key is caught when the arguments are read, before the profile rules run, so the
  // reply names the field instead of giving the general key.
  missing.erase("nip");
  EXPECT_EQ(
      save_profile(missing),
      CommandReply::failure("invalid args `input` for command `save_invoice_seller_profile`: missing field `nip`"));
  // Just the profile with the twelve-letter prefix was stored; the refused saves left no rows.
  EXPECT_EQ(count("SELECT count(*) FROM invoice_seller_profiles"), 1);
}

TEST_F(SellerProfiles, AnUpdateReplacesTheKsefFieldsItSends) {
  Json input = profile("A");
  input["id"] = "p1";
  input["ksefConnectionId"] = "conn-1";
  input["ksefEnvironment"] = "PROD";
  saved(input);
  // Set by SQL so that the update below has a status other than the initial one to preserve.
  exec(*database, "UPDATE invoice_seller_profiles SET ksef_connection_status='VERIFIED'");
  // Leaving a field out does not mean keeping it: the connection id is cleared to null and the
  // environment returns to TEST, so a client has to send both on every update.
  input.erase("ksefConnectionId");
  input.erase("ksefEnvironment");
  input["city"] = "Kraków";
  saved(input);
  Json stored = listed()[0];
  EXPECT_TRUE(stored["ksefConnectionId"].is_null());
  EXPECT_EQ(stored["ksefEnvironment"], "TEST");
  EXPECT_EQ(stored["ksefConnectionStatus"], "VERIFIED");  // moved only by the KSeF exchange
  EXPECT_EQ(stored["city"], "Kraków");
}

TEST_F(SellerProfiles, ADuplicateChangesNothingEvenWhenItAskedToBeActive) {
  saved(profile("A"));
  // Joins the id, the flag and the time of change, the columns that a half-done save would
  // disturb.
  std::string before = text("SELECT group_concat(id || active || updated_at) FROM invoice_seller_profiles");
  // An hour later, so that a rewritten updated_at could not match the old text by chance.
  clock.set(march_first() + std::chrono::hours(1));
  // A save asking to be active takes the flag from the others, as C did from A above. When the
  // insert is refused that change must not remain, or no profile would be active.
  EXPECT_EQ(save_profile(profile("A", true)), CommandReply::failure("i18n:err_backend_database"));
  EXPECT_EQ(text("SELECT group_concat(id || active || updated_at) FROM invoice_seller_profiles"), before);
}

TEST_F(SellerProfiles, DeletionIsRefusedWhileAnInvoiceNamesTheProfile) {
  std::string id = saved(profile("A"));
  Json input = draft_input();
  // The draft merely names the profile, and that is enough to block its deletion; the invoice need
  // not be issued.
  input["sellerProfileId"] = id;
  save(input);
  EXPECT_EQ(call("delete_invoice_seller_profile", {{"id", id}}), CommandReply::failure("i18n:err_invoice_operation"));
  EXPECT_EQ(call("delete_invoice_seller_profile", {{"id", "unknown"}}),
            CommandReply::failure("i18n:err_invoice_operation"));
  EXPECT_EQ(count("SELECT count(*) FROM invoice_seller_profiles"), 1);

  // The command answers alike for a profile in use and an unknown one, so the direct calls below
  // tell the two apart by their events.
  auto locked = database->lock();
  auto used = seller_profile_delete(locked.connection, kOwner, id);
  ASSERT_FALSE(used);
  EXPECT_EQ(used.error().event, "invoice.profile.delete.used");
  auto unknown = seller_profile_delete(locked.connection, kOwner, "unknown");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().event, "invoice.profile.not_found");
  // Two layers: the outer result says whether the read worked, the inner one whether there is such
  // a profile. Both are checked before the name is read.
  auto found = invoice_seller_profile_get(locked.connection, kOwner, id);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->display_name, "A");
  // For another owner the read itself succeeds and finds nothing, where the deletion of an unknown
  // profile gives an error.
  EXPECT_FALSE(*invoice_seller_profile_get(locked.connection, kOtherOwner, id));
}

}  // namespace
}  // namespace kx::invoices::testing
