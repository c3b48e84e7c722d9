// fakes/allegro_offer_catalogue_fake.h
//
// A loopback stand-in of what Allegro's offer editor reads, served on the
// AllegroFake's server (the REST API) and on a server of the upload host:
//   GET  /sale/categories[?parent.id=]         {"categories": children}, 404 for an unknown parent
//   GET  /sale/categories/{id}                 the category with its "path"
//   GET  /sale/categories/{id}/parameters      {"parameters": [...]}
//   GET  /sale/matching-categories?name=       {"matchingCategories": names holding the phrase}
//   GET  /sale/shipping-rates, /after-sales-service-conditions/{return-policies,
//        warranties,implied-warranties}, /sale/size-tables,
//        /sale/size-tables-templates, /sale/responsible-persons,
//        /sale/responsible-producers             the seller's lists (GET only)
//   POST /sale/images (upload host)            {"location"}; the picture is kept
//                                              and served back at that address
// Category ids are read from the request as sent, so an id holding "/"
// (sent as %2F) is one id. A request without a bearer token answers 401.
// Every route can still be scripted through the servers; one-off replies
// queued there come first.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/loopback_server.h"

namespace kx::fakes {

// A path segment as sent, %XX decoded ("+" stays).
std::string percent_decoded(std::string_view text);

struct AllegroCategorySeed {
  std::string id;
  std::string name;
  std::optional<std::string> parent;  // none: top level
  nlohmann::json parameters = nlohmann::json::array();
};

// Which seller lists the catalogue serves: all eight, or only those nobody
// writes (leaving size tables and responsible persons and producers to
// AllegroOfferResourcesFake, whose lists show what was made).
enum class SellerLists { All, ReadOnly };

struct UploadedAllegroImage {
  std::string content_type;
  std::string bytes;
  std::string authorization;
  std::string location;
};

class AllegroOfferCatalogueFake {
 public:
  // Serves on `api` and `upload` (which must outlive this), seeded with a
  // small tree (Dom i Ogród > Kuchnia > Kubki, Talerze; Elektronika >
  // Telefony, Akcesoria GSM) and one entry or two in every list.
  AllegroOfferCatalogueFake(LoopbackServer& api, LoopbackServer& upload, SellerLists lists = SellerLists::All);
  AllegroOfferCatalogueFake(const AllegroOfferCatalogueFake&) = delete;
  AllegroOfferCatalogueFake& operator=(const AllegroOfferCatalogueFake&) = delete;

  // A category more (or in place of one with its id); leaf: no child names it.
  void put_category(AllegroCategorySeed category);
  // The array a list route answers under its member, e.g.
  // set_list("/sale/shipping-rates", "shippingRates", [...]).
  void set_list(const std::string& path, const std::string& member, nlohmann::json items);
  // The same for the account of bearer `token` only (the others keep theirs).
  void set_account_list(const std::string& token, const std::string& path, const std::string& member,
                        nlohmann::json items);

  std::vector<UploadedAllegroImage> uploaded_images() const;

 private:
  void install(SellerLists lists);
  FakeReply children(const RecordedRequest& request);
  FakeReply category(const RecordedRequest& request);
  FakeReply matching(const RecordedRequest& request);
  FakeReply upload_image(const RecordedRequest& request);
  nlohmann::json category_json(const AllegroCategorySeed& category) const;  // with the lock held
  bool has_children(const std::string& id) const;                           // with the lock held

  LoopbackServer& api_;
  LoopbackServer& upload_;
  mutable std::mutex mutex_;
  std::vector<AllegroCategorySeed> categories_;
  std::vector<UploadedAllegroImage> images_;
  std::map<std::string, std::map<std::string, std::string>> lists_;  // path -> token ("" all) -> body
};

}  // namespace kx::fakes
