// Offer pictures: the file judged before anything is looked up, the Allegro
// upload host's image store, the InPost merchant attachment with its
// command awaited and its URL found in the attachment list, and the clear
// failures of bad replies.
#include <gtest/gtest.h>

#include "offer_choices_fixture.h"

namespace kx {
namespace {

using testing::OfferChoicesFixture;
namespace editor = offer_editor;

// Takes its whole set-up from OfferChoicesFixture: the database with offers on several platforms,
// the services, and fakes for the Allegro upload host, the Allegro REST host and InPost. Most
// tests build a file with image(), pass it to offer_image_upload and then read what the fakes
// recorded. The clock is a fake as well and lists the pauses asked for, so waiting can be checked
// without waiting.
class OfferImageUpload : public OfferChoicesFixture {};

// Calls the check by itself, without a database or services. The content is a run of 'x' bytes
// that is no picture at all, so an accepted case shows that the declared type is trusted and the
// bytes are not examined.
TEST_F(OfferImageUpload, TheFileIsJudgedByTypeSizeAndNameAlone) {
  struct Case {
    const char* why;
    std::string file_name;
    std::string content_type;
    std::size_t size;
    bool accepted;
  };
  // Written out here and not taken from the code under test, so a changed limit there makes the
  // two edge cases fail.
  const std::size_t limit = 20u * 1024 * 1024;
  // The name's limit counts bytes: 251 letters and ".png" make 255 and pass, 252 make 256 and
  // fail. The case with high bytes has 125 + 125 + 5, again 255. A slash is refused wherever it
  // stands, while blanks around a name are allowed as long as something else is in it.
  const std::vector<Case> cases = {
      {"jpeg", "a.jpg", "image/jpeg", 10, true},
      {"png", "a.png", "image/png", 10, true},
      {"gif", "a.gif", "image/gif", 10, true},
      {"webp", "a.webp", "image/webp", 10, true},
      {"the extension is not examined", "a.exe", "image/png", 10, true},
      {"capitals", "a.jpg", "IMAGE/JPEG", 10, false},
      {"jpg for jpeg", "a.jpg", "image/jpg", 10, false},
      {"with parameters", "a.jpg", "image/jpeg; q=1", 10, false},
      {"empty type", "a.jpg", "", 10, false},
      {"svg", "a.svg", "image/svg+xml", 10, false},
      {"exactly 20 MiB", "a.png", "image/png", limit, true},
      {"one byte over", "a.png", "image/png", limit + 1, false},
      {"no bytes", "a.png", "image/png", 0, false},
      {"blank name", " \t ", "image/png", 10, false},
      {"empty name", "", "image/png", 10, false},
      {"255 bytes", std::string(251, 'a') + ".png", "image/png", 10, true},
      {"256 bytes", std::string(252, 'a') + ".png", "image/png", 10, false},
      {"255 bytes counted as UTF-8", std::string(125, '\xC4') + std::string(125, '\x85') + "a.png", "image/png", 10,
       true},
      {"slash", "dir/a.png", "image/png", 10, false},
      {"backslash", "dir\\a.png", "image/png", 10, false},
      {"slash at the end", "a.png/", "image/png", 10, false},
      {"blanks around a name", "  a.png  ", "image/png", 10, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto checked =
        editor::offer_image_check(image(kAllegroOffer, c.file_name, c.content_type, std::string(c.size, 'x')));
    EXPECT_EQ(checked.has_value(), c.accepted);
    // Type, size and name share one error, so the reply does not tell which of them was wrong.
    if (!checked) {
      EXPECT_EQ(checked.error().key, AppErrorKey::MarketplaceValidation);
      EXPECT_EQ(checked.error().event, "commerce.offer.image.invalid");
      EXPECT_EQ(checked.error().detail, "image must be a JPEG, PNG, GIF, or WebP file up to 20 MB");
    }
  }
}

TEST_F(OfferImageUpload, ABadFileFailsBeforeTheOfferIsLookedUp) {
  // Offer 9999 does not exist: the file's failure comes first, and nothing is sent.
  auto uploaded = editor::offer_image_upload(*database, services, image(9999, "a.jpg", "image/JPEG"));
  ASSERT_FALSE(uploaded);
  EXPECT_EQ(uploaded.error().event, "commerce.offer.image.invalid");
  EXPECT_EQ(requests_sent(), 0u);
  EXPECT_TRUE(token_requests.empty());
}

TEST_F(OfferImageUpload, AnAllegroPictureGoesWholeToTheUploadHostAndItsLocationIsTheReply) {
  std::string bytes = tiny_png();
  // The explicit length of 4 is needed because a plain literal would end at its leading NUL. These
  // bytes would be lost or altered if the body were handled as text anywhere on the way.
  bytes += std::string("\0\r\n\xff", 4);
  auto url = editor::offer_image_upload(*database, services, image(kAllegroOffer, "kubek.png", "image/png", bytes));
  ASSERT_TRUE(url) << url.error().debug();
  const auto images = catalogue.uploaded_images();
  ASSERT_EQ(images.size(), 1u);
  // The returned address is the location the upload host gave, not one put together locally.
  EXPECT_EQ(*url, images[0].location);
  EXPECT_TRUE(url->starts_with(upload.base_url()));
  EXPECT_EQ(images[0].bytes, bytes);
  EXPECT_EQ(images[0].content_type, "image/png");
  EXPECT_EQ(images[0].authorization, "Bearer token-sklep");
  const auto sent = upload.requests_to("POST", "/sale/images");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Accept"), "application/vnd.allegro.public.v1+json");
  EXPECT_EQ(sent[0].header("User-Agent"), "kartonix-test");
  // Nothing reached the REST host, and the token was that of the offer's account.
  EXPECT_TRUE(allegro.server().requests().empty());
  EXPECT_EQ(token_requests, std::vector<std::string>{"allegro:sklep"});
}

// Runs each reply or offer through the full upload and compares the error. The cases without a
// reply must fail before the upload host is contacted: a missing account, another owner's offer,
// and two platforms without an upload adapter.
TEST_F(OfferImageUpload, BadAllegroRepliesAndOffersGiveClearFailures) {
  struct Case {
    const char* why;
    std::int64_t offer;
    std::optional<fakes::FakeReply> reply;  // the upload host's standing reply
    AppErrorKey key;
    std::string_view event;
    std::string detail;  // empty: not compared
  };
  // The body is parsed before the status is judged, so a 500 with an HTML page is reported as a
  // bad body. An error reply that is JSON goes by its status: 422 becomes a validation error and
  // 401 an authentication error.
  const std::vector<Case> cases = {
      {"2xx without location", kAllegroOffer, fakes::FakeReply::json(201, R"({"expiresAt":"x"})"),
       AppErrorKey::MarketplaceUnavailable, "allegro.offer.image.location",
       "Allegro image response does not contain location"},
      {"location not a text", kAllegroOffer, fakes::FakeReply::json(200, R"({"location":5})"),
       AppErrorKey::MarketplaceUnavailable, "allegro.offer.image.location", ""},
      {"an error reply that is no JSON: the body key, not the status", kAllegroOffer,
       fakes::FakeReply{500, {}, "<html>Bad gateway</html>", "text/html"}, AppErrorKey::MarketplaceUnavailable,
       "allegro.offer.image.body", ""},
      {"a refused picture", kAllegroOffer,
       fakes::FakeReply::json(422, R"({"errors":[{"message":"m","userMessage":"Zdjęcie jest za małe"}]})"),
       AppErrorKey::MarketplaceValidation, "allegro.offer.image.response", ""},
      {"an expired token", kAllegroOffer, fakes::FakeReply::json(401, R"({"error":"invalid_token"})"),
       AppErrorKey::MarketplaceAuthentication, "allegro.offer.image.response", ""},
      {"a broken connection", kAllegroOffer, fakes::FakeReply::dropped(), AppErrorKey::MarketplaceUnavailable,
       "allegro.offer.image.send", ""},
      {"no account", kAllegroWithoutAccount, std::nullopt, AppErrorKey::MarketplaceValidation,
       "allegro.offer.image.account", "offer has no Allegro account"},
      {"another owner's offer", kOtherOwnersOffer, std::nullopt, AppErrorKey::Offer, "", ""},
      {"an Erli offer", kErliOffer, std::nullopt, AppErrorKey::Integration, "commerce.adapter.missing",
       "no offer image upload adapter for platform erli"},
      {"a manual offer", kManualOffer, std::nullopt, AppErrorKey::Integration, "commerce.adapter.missing",
       "no offer image upload adapter for platform manual"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Requests of earlier cases would otherwise fail the check that nothing was sent.
    upload.clear_requests();
    // This is a standing reply, so it remains for later cases too. That does no harm, because the
    // cases without a reply of their own must not reach the host.
    if (c.reply) upload.reply("POST", "/sale/images", *c.reply);
    auto url = editor::offer_image_upload(*database, services, image(c.offer));
    ASSERT_FALSE(url) << *url;
    EXPECT_EQ(url.error().key, c.key) << url.error().debug();
    if (!c.event.empty()) {
      EXPECT_EQ(url.error().event, c.event);
    }
    if (!c.detail.empty()) {
      EXPECT_EQ(url.error().detail, c.detail);
    }
    if (!c.reply) {
      EXPECT_TRUE(upload.requests().empty());
    }
  }
}

TEST_F(OfferImageUpload, AnInpostPictureIsAttachedItsCommandAwaitedAndItsListedUrlReturned) {
  // Three answers to three polls. The first has its status at the top level and the others under
  // "command", and both places are read. The unknown status "odd" counts as unfinished and not as
  // a failure, so the wait goes on until COMPLETED.
  merchant_catalogue.script_next_command(
      {{{"status", "PENDING"}}, {{"command", {{"status", "odd"}}}}, {{"command", {{"status", "COMPLETED"}}}}});
  auto url = editor::offer_image_upload(*database, services, image(kMerchantOffer, "kubek 1.png"));
  ASSERT_TRUE(url) << url.error().debug();
  const auto uploads = merchant_catalogue.uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].target, "/inpsa/v1/organizations/org-1/offers/im-offer-1/attachments?attachmentType=IMAGE");
  EXPECT_EQ(uploads[0].authorization, "Bearer token-org-1");
  EXPECT_TRUE(uploads[0].content_type.starts_with("multipart/form-data; boundary="));
  ASSERT_EQ(uploads[0].parts.size(), 1u);
  EXPECT_EQ(uploads[0].parts[0].name, "file");
  EXPECT_EQ(uploads[0].parts[0].file_name, "kubek 1.png");
  EXPECT_EQ(uploads[0].parts[0].content_type, "image/png");
  EXPECT_EQ(uploads[0].parts[0].content, tiny_png());
  // The upload's reply does not supply this address. It comes from the attachment list, which is
  // asked once, after the command has completed.
  EXPECT_EQ(*url, merchant.base_url() + "/inpsa/files/org-1/im-offer-1/att-1");
  // Three polls, a 750 ms pause after each of the two unfinished ones.
  EXPECT_EQ(merchant_catalogue.command_polls(), 3u);
  // The poll that finds the command completed is not followed by a pause, so three polls give two
  // pauses.
  EXPECT_EQ(clock.sleeps(),
            (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(750), std::chrono::milliseconds(750)}));
  const auto lists =
      merchant.server().requests_to("GET", "/inpsa/v1/organizations/org-1/offers/im-offer-1/attachments");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].target,
            "/inpsa/v1/organizations/org-1/offers/im-offer-1/attachments?limit=30&offset=0&attachmentType=IMAGE");
  EXPECT_EQ(lists[0].header("Accept"), "application/json");
}

TEST_F(OfferImageUpload, ThePicturesOfTheLargestSizeArriveWholeOnBothPlatforms) {
  std::string bytes(20u * 1024 * 1024, '\0');
  // Gives neighbouring bytes different values, 0, 16, 32, 49 and so on, so that a lost, repeated
  // or shifted piece of the 20 MiB changes the content. A constant fill would reveal no more than
  // a wrong length.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
  auto to_inpost =
      editor::offer_image_upload(*database, services, image(kMerchantOffer, "duzy.webp", "image/webp", bytes));
  ASSERT_TRUE(to_inpost) << to_inpost.error().debug();
  ASSERT_EQ(merchant_catalogue.uploads().size(), 1u);
  // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print both 20 MiB texts on a
  // mismatch.
  EXPECT_TRUE(merchant_catalogue.uploads()[0].parts.at(0).content == bytes);
  auto to_allegro =
      editor::offer_image_upload(*database, services, image(kAllegroOffer, "duzy.webp", "image/webp", bytes));
  ASSERT_TRUE(to_allegro) << to_allegro.error().debug();
  EXPECT_TRUE(catalogue.uploaded_images().at(0).bytes == bytes);
}

TEST_F(OfferImageUpload, AReplyWithoutACommandGoesStraightToTheList) {
  // An empty script makes the upload's reply name no command. There is nothing to wait for then,
  // so no poll and no pause happen before the list is read.
  merchant_catalogue.script_next_command({});
  auto url = editor::offer_image_upload(*database, services, image(kMerchantOffer));
  ASSERT_TRUE(url) << url.error().debug();
  EXPECT_EQ(merchant_catalogue.command_polls(), 0u);
  EXPECT_TRUE(clock.sleeps().empty());
}

// Replaces the attachment list with a prepared one and checks which entry supplies the address. An
// entry may call its file "fileName" or "name" and its address "url" or "fileUrl".
TEST_F(OfferImageUpload, TheListedEntryThatDecidesIsTheFirstWithTheUploadedName) {
  const std::string list_path = "/inpsa/v1/organizations/org-1/offers/im-offer-1/attachments";
  struct Case {
    const char* why;
    nlohmann::json data;
    std::optional<std::string> url;
  };
  // The uploaded file is called "kubek.png". Entries that are not objects are skipped, and the
  // first with exactly that name decides. If its address is no text, as with the number 5, the
  // search does not go on to a later entry with the same name, and the upload fails.
  const std::vector<Case> cases = {
      {"fileUrl only", nlohmann::json::array({{{"fileName", "kubek.png"}, {"fileUrl", "https/f1"}}}), "https/f1"},
      {"the first of two with the name",
       nlohmann::json::array({"not an object",
                              {{"name", "kubek.png"}, {"url", "https/1"}},
                              {{"fileName", "kubek.png"}, {"url", "https/2"}}}),
       "https/1"},
      {"names compared byte for byte", nlohmann::json::array({{{"fileName", "KUBEK.png"}, {"url", "https/x"}}}),
       std::nullopt},
      {"the first match without an address ends the search",
       nlohmann::json::array(
           {{{"fileName", "kubek.png"}, {"url", 5}}, {{"fileName", "kubek.png"}, {"url", "https/2"}}}),
       std::nullopt},
      {"no data", nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    merchant_catalogue.script_next_command({});
    nlohmann::json body = nlohmann::json::object();
    // A null case leaves "data" out of the reply altogether, rather than sending it as null.
    if (!c.data.is_null()) body["data"] = c.data;
    merchant.server().enqueue("GET", list_path, fakes::FakeReply::json(200, body.dump()));
    auto url = editor::offer_image_upload(*database, services, image(kMerchantOffer));
    if (c.url) {
      ASSERT_TRUE(url) << url.error().debug();
      EXPECT_EQ(*url, *c.url);
    } else {
      ASSERT_FALSE(url);
      EXPECT_EQ(url.error().key, AppErrorKey::MarketplaceUnavailable);
      EXPECT_EQ(url.error().event, "inpost_merchant.offer.image.url");
      EXPECT_EQ(url.error().detail, "uploaded image URL was not returned");
    }
  }
}

TEST_F(OfferImageUpload, AFailedOrEndlessInpostCommandFailsTheUpload) {
  // The failure's own message becomes the error detail, so the seller can be shown InPost's
  // reason.
  merchant_catalogue.script_next_command({{{"status", "FAILED"}, {"message", "Plik jest uszkodzony"}}});
  auto failed = editor::offer_image_upload(*database, services, image(kMerchantOffer));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().key, AppErrorKey::MarketplaceValidation);
  EXPECT_EQ(failed.error().event, "inpost_merchant.offer.command.failed");
  EXPECT_EQ(failed.error().detail, "Plik jest uszkodzony");

  // A single unfinished status answers all the polls of this command, so it is the publisher's own
  // limit that ends the waiting.
  merchant_catalogue.script_next_command({{{"status", "IN_PROGRESS"}}});
  auto endless = editor::offer_image_upload(*database, services, image(kMerchantOffer));
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().key, AppErrorKey::MarketplaceUnavailable);
  EXPECT_EQ(endless.error().event, "inpost_merchant.offer.command.timeout");
  EXPECT_EQ(endless.error().detail, "InPost is still processing the image");
  // One poll belongs to the failed command and 20 to the endless one. The polls are counted over
  // both uploads because the fake is not reset in between.
  EXPECT_EQ(merchant_catalogue.command_polls(), 1u + 20u);
  // The failed command ended at its first poll without a pause, so all 20 belong to the second
  // upload. Each unfinished poll is followed by a pause, the last one included.
  EXPECT_EQ(clock.sleeps().size(), 20u);
  // Both attachments stay on the InPost side.
  EXPECT_EQ(merchant_catalogue.uploads().size(), 2u);
}

// The first two offers lack the external id or the account that the request path is built from, so
// they are refused without any request. The others fail on the upload itself, and no attachment
// list may be asked for after that.
TEST_F(OfferImageUpload, InpostOffersWithoutIdentityOrWithABadReplyFailClearly) {
  struct Case {
    const char* why;
    std::int64_t offer;
    std::optional<fakes::FakeReply> reply;  // to the upload
    std::string_view content_type;
    AppErrorKey key;
    std::string_view event;
    std::string detail;
  };
  // A 503 with plain text is judged by its status here and reported as a response error. The
  // Allegro upload treats a body that is no JSON differently and reports the body.
  const std::vector<Case> cases = {
      {"no remote offer", kMerchantWithoutRemote, std::nullopt, "image/png", AppErrorKey::MarketplaceValidation,
       "inpost_merchant.offer.identity", "offer has no external id"},
      {"no organisation", kMerchantWithoutAccount, std::nullopt, "image/png", AppErrorKey::MarketplaceValidation,
       "inpost_merchant.offer.identity", "offer has no account"},
      {"refused", kMerchantOffer, fakes::FakeReply::json(422, R"({"message":"Nieobsługiwany plik"})"), "image/png",
       AppErrorKey::MarketplaceValidation, "inpost_merchant.offer.image.response",
       "status=422 Unprocessable Entity Nieobsługiwany plik"},
      {"unavailable, no JSON", kMerchantOffer, fakes::FakeReply{503, {}, "down", "text/plain"}, "image/png",
       AppErrorKey::MarketplaceUnavailable, "inpost_merchant.offer.image.response", ""},
      {"connection broken", kMerchantOffer, fakes::FakeReply::dropped(), "image/png",
       AppErrorKey::MarketplaceUnavailable, "inpost_merchant.offer.image.send", ""},
  };
  const std::string path = "/inpsa/v1/organizations/org-1/offers/im-offer-1/attachments";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Both checks at the end of the loop read the recorded requests, so each case has to begin
    // with an empty record.
    merchant.server().clear_requests();
    // Queued for a single request to the upload path. The attachment list has the same path but is
    // a GET, so the reply cannot be used up by it.
    if (c.reply) merchant.server().enqueue("POST", path, *c.reply);
    auto url = editor::offer_image_upload(*database, services, image(c.offer, "a.png", std::string(c.content_type)));
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error().key, c.key) << url.error().debug();
    EXPECT_EQ(url.error().event, c.event);
    if (!c.detail.empty()) {
      EXPECT_EQ(url.error().detail, c.detail);
    }
    if (!c.reply) {
      EXPECT_TRUE(merchant.server().requests().empty());
    }
    // Nothing is listed after a failed upload.
    EXPECT_TRUE(merchant.server().requests_to("GET", path).empty());
  }
}

}  // namespace
}  // namespace kx
