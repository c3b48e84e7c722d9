// The seller-level resources written for one Allegro offer: the account's
// token, size tables, product-safety parties and safety attachments against
// the resource stand-in (API server and upload host); creates that are not
// repeated after a 5xx; the file sent only to the upload host; the three
// commands through the router.

#include "integrations/allegro/offer_resources.h"

#include <gtest/gtest.h>

#include <future>

#include "db/settings.h"
#include "db/temp_database.h"
#include "fakes/allegro_offer_resources_fake.h"
#include "fakes/manual_clock.h"
#include "integrations/allegro/offer_resource_commands.h"
#include "lib/app_context.h"
#include "lib/router.h"
#include "support/json/reply_writer.h"
#include "support/runtime.h"

namespace kx::allegro {
namespace {

using Json = nlohmann::json;
using fakes::FakeReply;
using offers::SaveMarketplaceGpsrPartyInput;
using offers::SaveMarketplaceSizeTableInput;
using offers::UploadMarketplaceOfferAttachmentInput;

constexpr std::string_view kSizeTables = "/sale/size-tables";
constexpr std::string_view kProducers = "/sale/responsible-producers";
constexpr std::string_view kPersons = "/sale/responsible-persons";

// Offers: 1 the owner's Allegro offer of "sklep", 2 an Allegro offer
// without an account, 3 an Erli offer, 4 an InPost merchant offer, 5
// another owner's Allegro offer.
class AllegroOfferResources : public ::testing::Test {
 protected:
  // Runs before each test on a fresh fixture, so rows, requests and counters do not carry over
  // from one test to the next.
  void SetUp() override {
    database = testing::open_migrated(folder.path() / "dorvantel.db");
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to dereference
    // a null database.
    ASSERT_NE(database, nullptr);
    // Makes owner-a the signed-in user. Offers 1 to 4 are visible to that user; offer 5 is there
    // to be refused.
    app_settings_set(*database, "srv_user_id", "owner-a");
    // The ids are written out because the tests address the offers by number.
    testing::exec(
        *database,
        "INSERT INTO offers (id, owner, source_platform, account_name, external_offer_id, title, sku, "
        "status, price_amount, currency, available_quantity, tax_rate, condition_code, created_at, "
        "updated_at) VALUES "
        "(1, 'owner-a', 'allegro', 'sklep', 'A-1', 'Buty', 'B-1', 'ACTIVE', 10, 'PLN', 1, '23', 'NEW', 't', 't'),"
        "(2, 'owner-a', 'allegro', NULL, NULL, 'Szkic', 'B-2', 'DRAFT', 10, 'PLN', 1, '23', 'NEW', 't', 't'),"
        "(3, 'owner-a', 'erli', 'erli-shop', 'E-3', 'Kurtka', 'B-3', 'ACTIVE', 10, 'PLN', 1, '23', 'NEW', 't', 't'),"
        "(4, 'owner-a', 'inpost_merchant', 'm', 'I-4', 'Czapka', 'B-4', 'ACTIVE', 10, 'PLN', 1, '23', 'NEW', 't', 't'),"
        "(5, 'owner-b', 'allegro', 'obcy', 'A-5', 'Obce', 'B-5', 'ACTIVE', 10, 'PLN', 1, '23', 'NEW', 't', 't')");
    // API and upload host are two separate servers, which lets a test prove which of them received
    // the file.
    services.api_base = fake.api().base_url();
    services.upload_base = fake.upload().base_url();
    services.client_identification = "kartonix-test";
    // Waits between retries go to this clock, which records them. Tests can check their length,
    // and none of them really sleeps.
    services.clock = &clock;
    // The token contains the login it was asked for, so a sent Authorization header proves whose
    // account was used. The counter shows whether a refusal came before or after the token was
    // fetched.
    services.token_source = [this](std::string_view login) -> StepResult<std::string> {
      ++token_calls;
      return "token-" + std::string(login);
    };
  }

  // Joins the requests of both servers, API first, for the checks that nothing was sent anywhere.
  std::vector<fakes::RecordedRequest> all_requests() {
    auto list = fake.api().requests();
    auto uploads = fake.upload().requests();
    list.insert(list.end(), uploads.begin(), uploads.end());
    return list;
  }

  // With its defaults this is an upload that passes the attachment check; a test changes just the
  // part it wants refused.
  static UploadMarketplaceOfferAttachmentInput file(std::int64_t id = 1, std::string name = "instrukcja.pdf",
                                                    std::string type = "application/pdf", std::size_t size = 5) {
    UploadMarketplaceOfferAttachmentInput input;
    input.id = id;
    input.file_name = std::move(name);
    input.content_type = std::move(type);
    input.bytes.assign(size, std::uint8_t{'%'});
    return input;
  }

  // Declared first so that it is destroyed last: members go in reverse order, and the database
  // file lies in this folder.
  testing::TempFolder folder;
  std::shared_ptr<Database> database;
  // Stands before the services, which keep a pointer to it, so it outlives them.
  fakes::ManualClock clock;
  fakes::AllegroOfferResourcesFake fake;
  AllegroOfferServices services;
  int token_calls = 0;
};

// Goes through the refusals in the order in which a lookup can meet them and checks that each
// keeps its own error key, as callers tell the user different things for each.
TEST_F(AllegroOfferResources, ResourceTokenIsTheOfferAccountsToken) {
  // Offer 1 belongs to the account "sklep", which is the login handed to the token source.
  auto token = allegro_offer_resource_token(*database, services, 1);
  ASSERT_TRUE(token) << token.error().debug();
  EXPECT_EQ(*token, "token-sklep");

  // An Allegro offer whose account is NULL, as a draft may have. It is a validation error about
  // the offer and not a token failure.
  auto no_account = allegro_offer_resource_token(*database, services, 2);
  ASSERT_FALSE(no_account);
  EXPECT_EQ(no_account.error().key, AppErrorKey::MarketplaceValidation);
  EXPECT_EQ(no_account.error().event, "allegro.offer.resource.account");
  EXPECT_EQ(no_account.error().detail, "offer has no Allegro account");

  // An offer of another owner gives the same key as an id that does not exist, so the answer does
  // not reveal that the offer is there.
  auto foreign = allegro_offer_resource_token(*database, services, 5);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().key, AppErrorKey::Offer);
  // Three lookups and one token: the offers without an account and with another owner were refused
  // before the token source was asked.
  EXPECT_EQ(token_calls, 1);

  // Replaces the counting source for the rest of this test, so token_calls says nothing from here
  // on.
  services.token_source = [](std::string_view) -> StepResult<std::string> {
    return step_fail(StepError{StepFailure::Failed, "i18n:err_marketplace_token_unavailable", 0,
                               AppErrorKey::MarketplaceTokenUnavailable});
  };
  auto refused = allegro_offer_resource_token(*database, services, 1);
  ASSERT_FALSE(refused);
  // The token source's own key must reach the caller unchanged; only the event is the general one
  // for an error passed on.
  EXPECT_EQ(refused.error().key, AppErrorKey::MarketplaceTokenUnavailable);
  EXPECT_EQ(refused.error().event, "application.error.propagated");

  // An empty user id counts as signed out. The offer exists and has an account, so the missing
  // session alone explains the refusal.
  app_settings_set(*database, "srv_user_id", "");
  auto signed_out = allegro_offer_resource_token(*database, services, 1);
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error().key, AppErrorKey::ServerNoSession);
}

// Checks what is taken from the editor's value and which request it becomes. A text id that is not
// blank means replace; anything else means create.
TEST_F(AllegroOfferResources, SizeTableIsCreatedOrReplacedFromTheNamedMembersOnly) {
  // The id holds a blank and a slash on purpose: unescaped, the slash would split it into two path
  // segments and address another resource.
  fake.put_entry(std::string(kSizeTables), {{"id", "ST 1/x"}, {"name", "stara"}});
  struct Case {
    Json value;
    std::string method;
    std::string path;
    // The body that must arrive. "extra" is in two of the values and in none of the bodies, which
    // shows that the members are picked by name.
    Json body;
  };
  // A create sends all four members, with null or an empty list for the missing ones, even when
  // the value is no object at all. A replacement leaves "template" out although the value has it.
  // The ids 7 and "  " are not usable and lead to a POST.
  const Case cases[] = {
      {{{"name", "Buty"}, {"headers", {"EU"}}, {"values", {{"42"}}}, {"template", "SHOES"}, {"extra", 1}},
       "POST",
       "/sale/size-tables",
       {{"name", "Buty"}, {"headers", {"EU"}}, {"values", {{"42"}}}, {"template", "SHOES"}}},
      {{{"id", 7}, {"name", "N"}},
       "POST",
       "/sale/size-tables",
       {{"name", "N"}, {"headers", Json::array()}, {"values", Json::array()}, {"template", nullptr}}},
      {{{"id", "  "}},
       "POST",
       "/sale/size-tables",
       {{"name", nullptr}, {"headers", Json::array()}, {"values", Json::array()}, {"template", nullptr}}},
      {Json::array({1, 2}),
       "POST",
       "/sale/size-tables",
       {{"name", nullptr}, {"headers", Json::array()}, {"values", Json::array()}, {"template", nullptr}}},
      {{{"id", "ST 1/x"}, {"name", "Nowa"}, {"template", "SHOES"}, {"headers", {"EU"}}, {"extra", true}},
       "PUT",
       "/sale/size-tables/ST%201%2Fx",
       {{"name", "Nowa"}, {"headers", {"EU"}}, {"values", Json::array()}}},
  };
  for (const auto& c : cases) {
    // Forgets the previous row's requests, so that the count of one below speaks for this row
    // alone.
    fake.api().clear_requests();
    auto reply = allegro_save_size_table(*database, services, SaveMarketplaceSizeTableInput{1, c.value});
    ASSERT_TRUE(reply) << c.value << " " << reply.error().debug();
    auto sent = fake.api().requests();
    ASSERT_EQ(sent.size(), 1u) << c.value;
    EXPECT_EQ(sent[0].method, c.method) << c.value;
    // The target is the path as sent, still escaped: "ST 1/x" must appear as "ST%201%2Fx".
    EXPECT_EQ(sent[0].target, c.path) << c.value;
    EXPECT_EQ(Json::parse(sent[0].body), c.body) << c.value;
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer token-sklep");
    EXPECT_EQ(sent[0].header("Accept"), "application/vnd.allegro.public.v1+json");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/vnd.allegro.public.v1+json");
    EXPECT_EQ(sent[0].header("User-Agent"), "kartonix-test");
    // The reply is Allegro's as it came: the stand-in echoes the entry.
    Json expected = c.body;
    expected["id"] = c.method == "PUT" ? "ST 1/x" : (*reply)["id"];
    EXPECT_EQ(*reply, expected);
  }
  // One table stored at the start and four creates make five. The PUT must have changed the first
  // one and not added a sixth.
  EXPECT_EQ(fake.entries(std::string(kSizeTables)).size(), 5u);
}

// Each kind of failure is told apart by its key and event: wrong platform, no account, unknown
// offer, unreadable reply and refusal by Allegro.
TEST_F(AllegroOfferResources, SizeTableFailuresKeepTheirKeys) {
  // Not an Allegro offer: nothing fetched, nothing sent.
  for (std::int64_t id : {3, 4}) {
    // The value is an empty object, which would be fine for an Allegro offer, so the refusal can
    // only come from the platform of offers 3 and 4.
    auto other = allegro_save_size_table(*database, services, SaveMarketplaceSizeTableInput{id, Json::object()});
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().event, "commerce.adapter.missing");
    // The detail has to say which feature the platform lacks, because the event is shared with the
    // other resources.
    EXPECT_NE(other.error().detail.find("size table"), std::string::npos) << other.error().detail;
  }
  // The platform is checked before the token, so offers of other platforms cost neither a token
  // nor a request.
  EXPECT_EQ(token_calls, 0);
  EXPECT_TRUE(all_requests().empty());

  auto no_account = allegro_save_size_table(*database, services, SaveMarketplaceSizeTableInput{2, Json::object()});
  ASSERT_FALSE(no_account);
  EXPECT_EQ(no_account.error().detail, "offer has no Allegro account");

  // No offer has the id 99; the error is about the offer, before anything to do with Allegro.
  auto missing = allegro_save_size_table(*database, services, SaveMarketplaceSizeTableInput{99, Json::object()});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().key, AppErrorKey::Offer);

  // An error reply that is not JSON is a body failure, not the status's.
  fake.api().enqueue("POST", std::string(kSizeTables), FakeReply{400, {}, "<html>bad</html>", "text/html"});
  // The body is parsed before the status is judged. The HTML page therefore gives the "save_body"
  // event and MarketplaceUnavailable, where a 400 with readable JSON would be handled as a
  // response.
  auto broken = allegro_save_size_table(*database, services, SaveMarketplaceSizeTableInput{1, Json::object()});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().key, AppErrorKey::MarketplaceUnavailable);
  EXPECT_EQ(broken.error().event, "allegro.offer.size_table.save_body");

  // Holds both a "message" and a "userMessage"; the latter must be the one shown, as it is meant
  // for the seller.
  fake.api().enqueue("POST", std::string(kSizeTables),
                     FakeReply::json(422, R"({"errors":[{"message":"m","userMessage":"Zła tabela"}]})"));
  auto refused = allegro_save_size_table(*database, services, SaveMarketplaceSizeTableInput{1, Json::object()});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().key, AppErrorKey::MarketplaceValidation);
  EXPECT_EQ(refused.error().event, "allegro.offer.size_table.save_response");
  EXPECT_EQ(refused.error().detail, "Zła tabela");

  // A replacement of a table Allegro does not know.
  auto unknown = allegro_save_size_table(*database, services, SaveMarketplaceSizeTableInput{1, {{"id", "nope"}}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().event, "allegro.offer.size_table.save_response");
  // None of the failed calls may have left a table behind.
  EXPECT_TRUE(fake.entries(std::string(kSizeTables)).empty());
}

// A create answered 5xx may have been made: it is reported, never sent
// again; 429 (refused before it ran) is waited out and sent again; a
// replacement keeps its retries.
TEST_F(AllegroOfferResources, CreatesAreNotRepeatedAfterAServerFailure) {
  // Both kinds of create are tried, since each builds its own request and either could lose the
  // rule on its own.
  for (const std::string& collection : {std::string(kSizeTables), std::string(kProducers)}) {
    fake.api().clear_requests();
    fake.answer_next_made(collection, FakeReply::json(503, R"({"errors":[{"message":"busy"}]})"));
    auto outcome = collection == kSizeTables
                       ? allegro_save_size_table(*database, services, SaveMarketplaceSizeTableInput{1, {{"name", "T"}}})
                       : allegro_save_gpsr_party(*database, services,
                                                 SaveMarketplaceGpsrPartyInput{1, "PRODUCER", {{"name", "P"}}});
    ASSERT_FALSE(outcome) << collection;
    EXPECT_EQ(outcome.error().key, AppErrorKey::MarketplaceUnavailable) << collection;
    // One request and one entry: the create was carried out despite the error, and it was not sent
    // again.
    EXPECT_EQ(fake.api().requests_to("POST", collection).size(), 1u) << collection;
    EXPECT_EQ(fake.entries(collection).size(), 1u) << collection;
  }
  // No wait was recorded either, so the failure was reported at once.
  EXPECT_TRUE(clock.sleeps().empty());

  fake.api().enqueue("POST", std::string(kPersons), FakeReply{429, {{"Retry-After", "3"}}, "{}"});
  auto person =
      allegro_save_gpsr_party(*database, services, SaveMarketplaceGpsrPartyInput{1, "PERSON", {{"name", "O"}}});
  ASSERT_TRUE(person) << person.error().debug();
  EXPECT_EQ(fake.api().requests_to("POST", std::string(kPersons)).size(), 2u);
  // Two requests but one entry, because the attempt answered 429 made nothing.
  EXPECT_EQ(fake.entries(std::string(kPersons)).size(), 1u);
  // Exactly one wait, of the 3 seconds asked for in Retry-After.
  EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::milliseconds>{std::chrono::seconds(3)});

  // Takes the table that the loop above left behind in spite of its 503, so the replacement has a
  // real target.
  const std::string table_id = fake.entries(std::string(kSizeTables)).front()["id"];
  fake.api().enqueue("PUT", std::string(kSizeTables) + "/" + table_id, FakeReply::json(502, "{}"));
  auto replaced =
      allegro_save_size_table(*database, services, SaveMarketplaceSizeTableInput{1, {{"id", table_id}, {"name", "U"}}});
  ASSERT_TRUE(replaced) << replaced.error().debug();
  // A PUT may be repeated after a 5xx because writing the same content twice leaves the same
  // table. The 502 uses up the first attempt and the second goes through.
  EXPECT_EQ(fake.api().requests_to("PUT", std::string(kSizeTables) + "/" + table_id).size(), 2u);
  EXPECT_EQ(fake.entries(std::string(kSizeTables)).front()["name"], "U");
}

// The kind chooses the collection and the id chooses between create and replace. Unlike a size
// table, the party is sent whole, without picking members.
TEST_F(AllegroOfferResources, PartiesGoToTheirKindsCollection) {
  // The id 5 is a number and therefore no id to replace: the party is created, though the number
  // still travels in the body.
  auto made = allegro_save_gpsr_party(*database, services,
                                      SaveMarketplaceGpsrPartyInput{1, "PRODUCER", {{"name", "Fabryka"}, {"id", 5}}});
  ASSERT_TRUE(made) << made.error().debug();
  EXPECT_EQ(*made, Json({{"id", "producer-1"}, {"name", "Fabryka"}}));
  auto posted = fake.api().requests_to("POST", std::string(kProducers));
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(Json::parse(posted[0].body), Json({{"name", "Fabryka"}, {"id", 5}}));  // sent unchanged
  EXPECT_EQ(posted[0].header("Authorization"), "Bearer token-sklep");

  // Stored first because a PUT to an unknown id is refused. The blank in the id makes the escaping
  // visible.
  fake.put_entry(std::string(kPersons), {{"id", "p 1"}, {"name", "Anna"}});
  const Json person{{"id", "p 1"}, {"name", "Anna K."}, {"contact", {{"email", "a@b.pl"}}}};
  auto changed = allegro_save_gpsr_party(*database, services, SaveMarketplaceGpsrPartyInput{1, "PERSON", person});
  ASSERT_TRUE(changed) << changed.error().debug();
  // The requests are looked up by the unescaped path, while the target below shows what was really
  // sent.
  auto put = fake.api().requests_to("PUT", std::string(kPersons) + "/p 1");
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(put[0].target, "/sale/responsible-persons/p%201");
  // The body still has its "id", although the path names it already; a size table drops it.
  EXPECT_EQ(Json::parse(put[0].body), person);

  // A value that is not an object is still the body of a create.
  auto odd = allegro_save_gpsr_party(*database, services, SaveMarketplaceGpsrPartyInput{1, "PERSON", "tekst"});
  ASSERT_TRUE(odd) << odd.error().debug();
  // The replacement above was a PUT, so the last POST to this collection is the one with the bare
  // text.
  EXPECT_EQ(Json::parse(fake.api().requests_to("POST", std::string(kPersons)).back().body), "tekst");
}

TEST_F(AllegroOfferResources, PartyKindAndReplyIdAreChecked) {
  // Kinds are matched exactly, so "person" is unknown although "PERSON" is valid.
  auto lower = allegro_save_gpsr_party(*database, services, SaveMarketplaceGpsrPartyInput{1, "person", Json::object()});
  ASSERT_FALSE(lower);
  EXPECT_EQ(lower.error().key, AppErrorKey::MarketplaceValidation);
  EXPECT_EQ(lower.error().event, "allegro.offer.gpsr_party.kind");
  EXPECT_EQ(lower.error().detail, "unknown GPSR party type");
  EXPECT_EQ(token_calls, 1);  // looked up after the token
  EXPECT_TRUE(all_requests().empty());

  // For another platform the refusal comes first, before kind and token, so the token count stays
  // at one.
  auto erli = allegro_save_gpsr_party(*database, services, SaveMarketplaceGpsrPartyInput{3, "PERSON", Json::object()});
  ASSERT_FALSE(erli);
  EXPECT_EQ(erli.error().event, "commerce.adapter.missing");
  EXPECT_NE(erli.error().detail.find("GPSR dictionary"), std::string::npos) << erli.error().detail;
  EXPECT_EQ(token_calls, 1);

  // Each reply is a 201 and yet a failure: without an id as non-empty text the party could not be
  // linked to the offer. The id is missing, empty, a number, or the reply is a list.
  for (const char* reply : {R"({"name":"x"})", R"({"id":""})", R"({"id":12})", "[]"}) {
    fake.api().enqueue("POST", std::string(kProducers), FakeReply::json(201, reply));
    auto outcome = allegro_save_gpsr_party(*database, services, SaveMarketplaceGpsrPartyInput{1, "PRODUCER", {}});
    ASSERT_FALSE(outcome) << reply;
    EXPECT_EQ(outcome.error().key, AppErrorKey::MarketplaceUnavailable) << reply;
    EXPECT_EQ(outcome.error().event, "allegro.offer.gpsr_party.id") << reply;
    // The detail names the resource as "responsibleProducers" and not by its path, so the text
    // depends on the kind.
    EXPECT_EQ(outcome.error().detail, "Allegro responsibleProducers response does not contain an ID") << reply;
  }
  // A single blank passes, because for parties only an empty id is refused. The attachment upload
  // is stricter and refuses a blank one.
  fake.api().enqueue("POST", std::string(kPersons), FakeReply::json(200, R"({"id":" "})"));
  EXPECT_TRUE(allegro_save_gpsr_party(*database, services, SaveMarketplaceGpsrPartyInput{1, "PERSON", {}}));
  // As with size tables, a body that cannot be parsed is reported before the 404 is looked at.
  fake.api().enqueue("POST", std::string(kPersons), FakeReply::json(404, "not json"));
  auto broken = allegro_save_gpsr_party(*database, services, SaveMarketplaceGpsrPartyInput{1, "PERSON", {}});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().event, "allegro.offer.gpsr_party.save_body");
}

// Needs no fixture: the check reads only the input, so it can run before the database and the
// network are touched.
TEST(AllegroOfferAttachmentCheck, TypeSizeAndNameAreJudgedAlone) {
  struct Case {
    std::string name;
    std::string type;
    std::size_t size;
    bool accepted;
  };
  // The limits are tried on both sides: the maximum size is accepted and one byte more is not; 255
  // characters in the name pass and 256 do not. The type must match exactly, so other letter case
  // or a "charset" suffix is refused. Blanks around a name are allowed, but not a name of nothing
  // else, and neither kind of slash.
  const Case cases[] = {
      {"a.pdf", "application/pdf", kAttachmentMaxBytes, true},
      {"a.pdf", "application/pdf", kAttachmentMaxBytes + 1, false},
      {"a.pdf", "application/pdf", 0, false},
      {"a.jpg", "image/jpeg", 1, true},
      {"a.exe", "image/png", 1, true},  // the extension is not looked at
      {"a.gif", "image/gif", 1, false},
      {"a.webp", "image/webp", 1, false},
      {"a.pdf", "Application/PDF", 1, false},
      {"a.pdf", "application/pdf; charset=binary", 1, false},
      {"a.jpg", "image/jpg", 1, false},
      {" \t ", "application/pdf", 1, false},
      {std::string(255, 'n'), "application/pdf", 1, true},
      {std::string(256, 'n'), "application/pdf", 1, false},
      {"dir/a.pdf", "application/pdf", 1, false},
      {"dir\\a.pdf", "application/pdf", 1, false},
      {" spacja.pdf ", "application/pdf", 1, true},
  };
  for (const auto& c : cases) {
    UploadMarketplaceOfferAttachmentInput input;
    input.id = 1;
    input.file_name = c.name;
    input.content_type = c.type;
    // Allocates the real number of bytes, since the check goes by the size of the data and not by
    // a declared length.
    input.bytes.resize(c.size);
    auto status = offer_attachment_check(input);
    // The name is cut in the message so that the 255-letter rows do not flood the output.
    EXPECT_EQ(status.has_value(), c.accepted) << c.name.substr(0, 20) << " " << c.type << " " << c.size;
    // Every reason shares one error, so the message states the whole rule and not the part that
    // was broken.
    if (!status) {
      EXPECT_EQ(status.error().key, AppErrorKey::MarketplaceValidation);
      EXPECT_EQ(status.error().event, "commerce.offer.attachment.invalid");
      EXPECT_EQ(status.error().detail, "safety attachment must be a PDF, JPEG, or PNG file up to 50 MB");
    }
  }
}

// Follows one file through both steps: a POST to the API declares the name and returns an address,
// then a PUT to the upload host carries the bytes.
TEST_F(AllegroOfferResources, AttachmentIsDeclaredThenUploadedToTheUploadHost) {
  auto input = file(1, "instrukcja obsługi.pdf", "application/pdf", 3);
  // A zero byte and a byte that is not valid UTF-8 would be lost or changed if the content were
  // handled as text anywhere on the way.
  input.bytes = {0x25, 0x00, 0xff};
  auto uploaded = allegro_upload_offer_attachment(*database, services, input);
  ASSERT_TRUE(uploaded) << uploaded.error().debug();
  // The name in the result is the one given for the upload, with its non-ASCII letters intact.
  EXPECT_EQ(*uploaded, (OfferAttachmentUploaded{"attachment-1", "instrukcja obsługi.pdf"}));
  json::ReplyWriter out;
  write_offer_attachment_json(*uploaded, out);
  // Compared as text, so the order of the members and the unescaped letters are fixed too.
  EXPECT_EQ(out.take(), R"({"id":"attachment-1","name":"instrukcja obsługi.pdf"})");

  auto declared = fake.api().requests_to("POST", "/sale/offer-attachments");
  ASSERT_EQ(declared.size(), 1u);
  // The exact text of the declaration: it holds the name and the type but nothing of the content.
  EXPECT_EQ(declared[0].body, R"({"file":{"name":"instrukcja obsługi.pdf"},"type":"SAFETY_INFORMATION_MANUAL"})");
  EXPECT_EQ(declared[0].header("Content-Type"), "application/vnd.allegro.public.v1+json");
  auto put = fake.upload().requests_to("PUT", "/sale/offer-attachments/attachment-1");
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(put[0].header("Authorization"), "Bearer token-sklep");
  EXPECT_EQ(put[0].header("Accept"), "application/vnd.allegro.public.v1+json");
  // The type of the file itself, unlike the declaration, which is sent with Allegro's JSON type.
  EXPECT_EQ(put[0].header("Content-Type"), "application/pdf");
  EXPECT_EQ(put[0].header("User-Agent"), "kartonix-test");
  // The length is given explicitly; built from the literal alone, the string would end at the zero
  // byte and hold one character.
  EXPECT_EQ(put[0].body, std::string("\x25\x00\xff", 3));
  auto held = fake.attachments();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_TRUE(held[0].uploaded);
}

TEST_F(AllegroOfferResources, AttachmentRefusalsComeBeforeAnyRequest) {
  // Offer 99 does not exist and the type is wrong. Getting the attachment error and not the offer
  // error proves the order of the checks.
  auto invalid = allegro_upload_offer_attachment(*database, services, file(99, "a.pdf", "image/gif"));
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().event, "commerce.offer.attachment.invalid");  // before the offer is looked up
  // The file is valid here, so the refusal comes from the platform alone.
  for (std::int64_t id : {3, 4}) {
    auto other = allegro_upload_offer_attachment(*database, services, file(id));
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().key, AppErrorKey::Integration);
    EXPECT_EQ(other.error().event, "commerce.adapter.missing");
    EXPECT_NE(other.error().detail.find("offer attachment upload"), std::string::npos) << other.error().detail;
  }
  auto no_account = allegro_upload_offer_attachment(*database, services, file(2));
  ASSERT_FALSE(no_account);
  EXPECT_EQ(no_account.error().event, "allegro.offer.resource.account");
  // None of the refusals above got as far as asking for a token.
  EXPECT_EQ(token_calls, 0);
  EXPECT_TRUE(all_requests().empty());

  // Now the API itself says no to the declaration, which must end the upload before the second
  // step.
  fake.api().enqueue("POST", "/sale/offer-attachments",
                     FakeReply::json(422, R"({"errors":[{"userMessage":"Plik odrzucony"}]})"));
  auto refused = allegro_upload_offer_attachment(*database, services, file());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().key, AppErrorKey::MarketplaceValidation);
  EXPECT_EQ(refused.error().event, "allegro.offer.attachment.create_response");
  EXPECT_EQ(refused.error().detail, "Plik odrzucony");
  // Without an accepted declaration there is no address, so the file must not leave at all.
  EXPECT_TRUE(fake.upload().requests().empty());
}

// Where the file goes and which id comes back: the Location header before
// "/file/url"; the declaration's id, else the upload's, else the address's
// last segment without its query.
TEST_F(AllegroOfferResources, UploadAddressAndIdFollowTheirOrder) {
  // The addresses have to point at the running upload server, whose port is known only at run
  // time.
  const std::string host = fake.upload().base_url();
  struct Case {
    // Headers and body of the declaration's reply, the two places where the upload address can be.
    std::vector<std::pair<std::string, std::string>> declared_headers;
    std::string declared_body;
    std::string upload_reply;
    std::string put_path;           // where the file went
    std::optional<std::string> id;  // none: "does not contain an ID"
  };
  // The query is cut before the last segment is taken, so "/u/seg-3?sig=abc/def" gives "seg-3" and
  // not "def". An address ending in a slash has no last segment and gives no id. A blank id in the
  // declaration ends the search: "u-5" from the upload is not used. A blank Location, though,
  // counts as missing and the address in the body is taken.
  const Case cases[] = {
      {{{"Location", host + "/u/loc"}},
       R"({"id":"d-1","file":{"url":")" + host + R"(/u/body"}})",
       "{}",
       "/u/loc",
       "d-1"},
      {{}, R"({"file":{"url":")" + host + R"(/u/body"}})", R"({"id":"u-2"})", "/u/body", "u-2"},
      {{{"Location", host + "/u/seg-3?sig=abc/def"}}, "", "", "/u/seg-3", "seg-3"},
      {{{"Location", host + "/u/dir/"}}, "{}", "not json", "/u/dir/", std::nullopt},
      {{{"Location", host + "/u/x"}}, R"({"id":"  "})", R"({"id":"u-5"})", "/u/x", std::nullopt},
      {{{"Location", "   "}}, R"({"file":{"url":")" + host + R"(/u/blank-loc"}})", "", "/u/blank-loc", "blank-loc"},
  };
  for (const auto& c : cases) {
    fake.upload().clear_requests();
    fake.api().enqueue("POST", "/sale/offer-attachments", FakeReply{201, c.declared_headers, c.declared_body});
    // Answers only at the expected path, so that the upload's reply belongs to the address under
    // test.
    fake.upload().enqueue("PUT", c.put_path, FakeReply::json(200, c.upload_reply));
    auto outcome = allegro_upload_offer_attachment(*database, services, file());
    auto sent = fake.upload().requests();
    // Also holds for the rows without an id: the file has been sent by then, and only the result
    // is refused.
    ASSERT_EQ(sent.size(), 1u) << c.put_path;
    EXPECT_EQ(sent[0].path, c.put_path);
    if (c.id) {
      ASSERT_TRUE(outcome) << c.put_path << " " << outcome.error().debug();
      EXPECT_EQ(outcome->id, *c.id);
    } else {
      ASSERT_FALSE(outcome) << c.put_path;
      EXPECT_EQ(outcome.error().event, "allegro.offer.attachment.id");
      EXPECT_EQ(outcome.error().detail, "Allegro attachment response does not contain an ID");
    }
  }

  // The declaration succeeds but names no address in either place. That has its own event, as it
  // is neither a refusal nor a missing id.
  fake.set_upload_address(fakes::AllegroOfferResourcesFake::UploadAddress::None);
  auto nowhere = allegro_upload_offer_attachment(*database, services, file());
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().event, "allegro.offer.attachment.upload_url");
  EXPECT_EQ(nowhere.error().detail, "Allegro attachment declaration does not contain an upload URL");

  fake.set_upload_address(fakes::AllegroOfferResourcesFake::UploadAddress::BodyOnly);
  fake.upload().clear_requests();
  fake.upload().enqueue("PUT", "/sale/offer-attachments/attachment-" + std::to_string(fake.attachments().size() + 1),
                        FakeReply::json(500, R"({"errors":[{"message":"disk"}]})"));
  auto retried = allegro_upload_offer_attachment(*database, services, file());
  ASSERT_TRUE(retried) << retried.error().debug();  // the PUT is sent again
  // The 500 and the repeat. Sending the same bytes to the same address again cannot create a
  // second attachment, unlike repeating the declaration.
  EXPECT_EQ(fake.upload().requests().size(), 2u);
  fake.upload().enqueue("PUT", "/sale/offer-attachments/attachment-" + std::to_string(fake.attachments().size() + 1),
                        FakeReply::json(413, R"({"errors":[{"message":"too big"}]})"));
  auto too_big = allegro_upload_offer_attachment(*database, services, file());
  ASSERT_FALSE(too_big);
  // A refusal of the file has a different event from a refusal of the declaration, so the log
  // shows which step failed.
  EXPECT_EQ(too_big.error().event, "allegro.offer.attachment.upload_response");
}

// The token goes with the file only to the configured upload host: an
// address elsewhere (the API host, another port, another scheme or name) is
// refused and nothing is sent there.
TEST_F(AllegroOfferResources, FileAndTokenGoOnlyToTheUploadHost) {
  // A third server that would record anything sent to it; it differs from the upload host only by
  // its port.
  fakes::LoopbackServer elsewhere;
  const std::string port = std::to_string(fake.upload().port());
  const std::string addresses[] = {
      elsewhere.base_url() + "/sale/offer-attachments/a",
      fake.api().base_url() + "/sale/offer-attachments/a",
      "https://127.0.0.1:" + port + "/a",
      "http://localhost:" + port + "/a",
      "http://127.0.0.1:" + port + "@" + elsewhere.base_url().substr(7) + "/a",
      "/sale/offer-attachments/a",
  };
  for (const auto& address : addresses) {
    // The declaration has a valid id, so the address is the only reason left for the failure.
    fake.api().enqueue("POST", "/sale/offer-attachments", FakeReply{201, {{"Location", address}}, R"({"id":"x"})"});
    auto outcome = allegro_upload_offer_attachment(*database, services, file());
    ASSERT_FALSE(outcome) << address;
    EXPECT_EQ(outcome.error().key, AppErrorKey::MarketplaceUnavailable) << address;
    EXPECT_EQ(outcome.error().event, "allegro.offer.attachment.upload_host") << address;
  }
  // Checks all three servers, since an error returned after the file had gone out would look the
  // same to the caller.
  EXPECT_TRUE(elsewhere.requests().empty());
  EXPECT_TRUE(fake.upload().requests().empty());
  EXPECT_TRUE(fake.api().requests_to("PUT", "/sale/offer-attachments/a").empty());
  // 443 is the default port of https, so writing it out does not change the origin.
  EXPECT_TRUE(allegro_same_origin("https://upload.allegro.pl", "https://upload.allegro.pl:443/x"));
  // Comparing only the start of the text would accept this host, as it begins with the full name
  // of the upload host.
  EXPECT_FALSE(allegro_same_origin("https://upload.allegro.pl", "https://upload.allegro.pl.evil.example/x"));
}

// The three commands through the router: registered, a bad argument
// answered with the reader's message, a platform refusal as its code.
TEST_F(AllegroOfferResources, CommandsAreRoutedAndReadTheirArguments) {
  AppContext context;
  context.database = database;
  context.clock_source = &clock;
  context.settings.allegro_api_url = fake.api().base_url();
  context.settings.allegro_upload_url = fake.upload().base_url();
  Runtime runtime{2, 1};
  context.runtime = &runtime;
  Router router{context};
  // Without the registration the router would not know the three names, and the calls below would
  // not reach the argument readers.
  register_allegro_offer_resource_commands(router);
  // Turns the asynchronous dispatch into a plain call: the reply channel fulfils a promise and the
  // helper waits on its future.
  auto call = [&](std::string name, Json payload) {
    std::promise<CommandReply> reply;
    auto arrived = reply.get_future();
    router.dispatch(CommandMessage{std::move(name), std::move(payload)},
                    ReplyChannel([&](CommandReply r) { reply.set_value(std::move(r)); }));
    if (arrived.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return CommandReply::failure("<none>");
    return arrived.get();
  };
  // The argument reader answers before the command runs, with a message that names the command,
  // the argument and the missing field.
  EXPECT_EQ(
      call("save_marketplace_size_table", {{"input", {{"id", 1}}}}),
      CommandReply::failure("invalid args `input` for command `save_marketplace_size_table`: missing field `value`"));
  EXPECT_EQ(
      call("save_marketplace_gpsr_party", {{"input", {{"id", 1}, {"kind", "PERSON"}}}}),
      CommandReply::failure("invalid args `input` for command `save_marketplace_gpsr_party`: missing field `value`"));
  // Offer 3 is an Erli offer and the file is valid. The caller receives just the message code; the
  // detail with the feature's name stays out of the reply.
  EXPECT_EQ(call("upload_marketplace_offer_attachment",
                 {{"input", {{"id", 3}, {"fileName", "a.pdf"}, {"contentType", "application/pdf"}, {"bytes", {1}}}}}),
            CommandReply::failure("i18n:err_integration_operation"));
  // A null "value" counts as present, so it passes the argument reader, unlike the missing one
  // above, and the call fails later on the platform of offer 4.
  EXPECT_EQ(call("save_marketplace_size_table", {{"input", {{"id", 4}, {"value", nullptr}}}}),
            CommandReply::failure("i18n:err_integration_operation"));
  // Offer 1 would be fine, so it is the GIF type that leads to the validation code.
  EXPECT_EQ(call("upload_marketplace_offer_attachment",
                 {{"input", {{"id", 1}, {"fileName", "a.gif"}, {"contentType", "image/gif"}, {"bytes", {1}}}}}),
            CommandReply::failure("i18n:err_marketplace_validation"));
  // All five calls were refused before any request reached either server.
  EXPECT_TRUE(all_requests().empty());
}

}  // namespace
}  // namespace kx::allegro
