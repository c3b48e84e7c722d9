// fakes/allegro_offer_catalogue_fake.cpp
//
// See allegro_offer_catalogue_fake.h.

#include "fakes/allegro_offer_catalogue_fake.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "fakes/allegro_fake.h"

namespace kx::fakes {
namespace {

// Answers category, image and seller-list requests from memory, with a bearer token required on
// each route. The constructor fills the category tree and then registers handlers that capture
// `this`, so the object has to stay alive while the servers can still dispatch to them. Category
// answers are built per request from one flat vector whose entries name their parent, while seller
// lists are kept as ready JSON text per path and token. An uploaded picture is recorded and also
// turned into a GET reply on the upload server. Handlers and setters share `mutex_`, which guards
// the categories, images and lists.
constexpr std::string_view kCategories = "/sale/categories/";

FakeReply allegro_error(int status, const std::string& message) {
  return FakeReply::json(
      status,
      nlohmann::json{{"errors", {{{"code", "NotFoundException"}, {"message", message}, {"userMessage", message}}}}}
          .dump());
}

// "Bearer " is 7 characters, so a longer value carries at least one character of token. The list
// handler relies on this: its `substr(7)` is in range and never gives "", the key of the default
// body.
bool authorised(const RecordedRequest& request) {
  auto authorization = request.header("Authorization");
  return authorization && authorization->starts_with("Bearer ") && authorization->size() > 7;
}

std::string lower(std::string text) {
  // The cast to unsigned char is needed because `std::tolower` is undefined for negative values,
  // which the bytes of UTF-8 letters can be. In the default C locale only ASCII letters change, so
  // "Ó" and "ó" stay different.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

nlohmann::json leaf_parameters() {
  return nlohmann::json::array(
      {{{"id", "11323"},
        {"name", "Stan"},
        {"type", "dictionary"},
        {"required", true},
        {"dictionary", {{{"id", "11323_1"}, {"value", "Nowy"}}, {{"id", "11323_2"}, {"value", "Używany"}}}}},
       {{"id", "224017"}, {"name", "Pojemność"}, {"type", "float"}, {"required", false}, {"unit", "ml"}}});
}

}  // namespace

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two hex digits after the "%", otherwise the "%" is copied as it is: "5%2"
    // stays "5%2", while "5%2F1" becomes "5/1". The bound also keeps the two look-ahead reads
    // inside the text.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      // Skips the two digits; the loop's own increment passes the "%".
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

AllegroOfferCatalogueFake::AllegroOfferCatalogueFake(LoopbackServer& api, LoopbackServer& upload, SellerLists lists)
    : api_(api), upload_(upload) {
  // Filled without the lock, which is fine only because `install` has not yet registered a handler
  // that could read it. Parents are linked by id, not by position, and inner nodes keep the empty
  // default parameters.
  categories_ = {
      {"5", "Dom i Ogród", std::nullopt},
      {"5-1", "Kuchnia", "5"},
      {"5-1-1", "Kubki", "5-1", leaf_parameters()},
      {"5-1-2", "Talerze", "5-1", leaf_parameters()},
      {"2", "Elektronika", std::nullopt},
      {"2-1", "Telefony", "2", leaf_parameters()},
      {"2-2", "Akcesoria GSM", "2", leaf_parameters()},
  };
  install(lists);
}

void AllegroOfferCatalogueFake::install(SellerLists lists) {
  api_.handle("GET", "/sale/categories", [this](const RecordedRequest& request) { return children(request); });
  api_.handle_prefix("GET", std::string(kCategories),
                     [this](const RecordedRequest& request) { return category(request); });
  api_.handle("GET", "/sale/matching-categories", [this](const RecordedRequest& request) { return matching(request); });
  upload_.handle("POST", "/sale/images", [this](const RecordedRequest& request) { return upload_image(request); });
  set_list("/sale/shipping-rates", "shippingRates",
           {{{"id", "rate-standard"}, {"name", "Cennik standardowy"}}, {{"id", "rate-gabaryt"}, {"name", "Gabaryty"}}});
  set_list("/after-sales-service-conditions/return-policies", "returnPolicies",
           {{{"id", "return-14"}, {"name", "Zwrot 14 dni"}}, {{"id", "return-30"}, {"name", "Zwrot 30 dni"}}});
  set_list("/after-sales-service-conditions/warranties", "warranties",
           {{{"id", "warranty-24"}, {"name", "Gwarancja producenta 24 miesiące"}}});
  set_list("/after-sales-service-conditions/implied-warranties", "impliedWarranties",
           {{{"id", "implied-1"}, {"name", "Rękojmia"}}});
  set_list("/sale/size-tables-templates", "templates", {{{"id", "template-shirts"}, {"name", "Koszulki damskie"}}});
  // The five lists above are served in both modes. With `ReadOnly` the three routes below are not
  // registered here at all, so another fake can own them on the same server.
  if (lists == SellerLists::ReadOnly) return;
  set_list("/sale/size-tables", "tables",
           {{{"id", "size-1"}, {"name", "Koszulki"}, {"headers", {{{"name", "Rozmiar"}}, {{"name", "Obwód"}}}}}});
  set_list("/sale/responsible-persons", "responsiblePersons",
           {{{"id", "person-1"}, {"name", "Jan Kowalski"}, {"personalData", {{"name", "Jan Kowalski"}}}}});
  set_list("/sale/responsible-producers", "responsibleProducers",
           {{{"id", "producer-1"}, {"name", "Fabryka Kubków"}, {"producerData", {{"tradeName", "Fabryka Kubków"}}}}});
}

void AllegroOfferCatalogueFake::put_category(AllegroCategorySeed category) {
  std::lock_guard lock(mutex_);
  // A known id is overwritten in place and keeps its position in the answers, and ids stay unique.
  // Leaf status is not stored: adding a child of "5-1-1" makes that category report "leaf": false
  // and drops it from the matching answers.
  auto same = std::find_if(categories_.begin(), categories_.end(),
                           [&](const AllegroCategorySeed& known) { return known.id == category.id; });
  if (same != categories_.end())
    *same = std::move(category);
  else
    categories_.push_back(std::move(category));
}

void AllegroOfferCatalogueFake::set_list(const std::string& path, const std::string& member, nlohmann::json items) {
  // The empty token is the key of the default body. Bodies set for particular tokens are left
  // alone.
  set_account_list("", path, member, std::move(items));
}

void AllegroOfferCatalogueFake::set_account_list(const std::string& token, const std::string& path,
                                                 const std::string& member, nlohmann::json items) {
  {
    // The body is stored before the route is registered, because the handler reads
    // `lists_.at(path)`, which throws for a path that has no entry.
    std::lock_guard lock(mutex_);
    lists_[path][token] = nlohmann::json{{member, std::move(items)}}.dump();
  }
  // Used when a path has a body for some token but no default: other accounts then get an empty
  // array under the same member instead of an error.
  const std::string none = nlohmann::json{{member, nlohmann::json::array()}}.dump();
  // `path` and `none` are captured by value since the handler outlives this call. The body is
  // looked up per request, so a later change shows in the next answer.
  api_.handle("GET", path, [this, path, none](const RecordedRequest& request) {
    if (!authorised(request)) return FakeReply::json(401, R"({"error":"invalid_token"})");
    const std::string token = request.header("Authorization").value_or("").substr(7);
    std::lock_guard lock(mutex_);
    const auto& bodies = lists_.at(path);
    // The token's own body wins, then the default one, then the empty list.
    auto own = bodies.find(token);
    if (own == bodies.end()) own = bodies.find("");
    return FakeReply::json(200, own == bodies.end() ? none : own->second);
  });
}

std::vector<UploadedAllegroImage> AllegroOfferCatalogueFake::uploaded_images() const {
  std::lock_guard lock(mutex_);
  return images_;
}

// A top-level category has no parent value, and an empty optional never equals a string, so it
// counts as nobody's child. `mutex_` is not recursive, so this must not lock it again.
bool AllegroOfferCatalogueFake::has_children(const std::string& id) const {
  return std::any_of(categories_.begin(), categories_.end(),
                     [&](const AllegroCategorySeed& category) { return category.parent == id; });
}

nlohmann::json AllegroOfferCatalogueFake::category_json(const AllegroCategorySeed& category) const {
  nlohmann::json path = nlohmann::json::array();
  std::vector<const AllegroCategorySeed*> chain;
  // Climbs from the category to its root by looking each parent id up in the vector. It ends at a
  // category without a parent or with one that is not held, so the links must not form a cycle.
  // The pointers stay valid only while the caller's lock keeps the vector unchanged.
  for (const AllegroCategorySeed* at = &category; at;) {
    chain.push_back(at);
    const AllegroCategorySeed* parent = nullptr;
    if (at->parent)
      for (const auto& known : categories_)
        if (known.id == *at->parent) parent = &known;
    at = parent;
  }
  // The chain runs from leaf to root and is reversed for the answer: for "5-1-1" it holds 5-1-1,
  // 5-1, 5, and "path" lists 5, 5-1, 5-1-1.
  for (auto step = chain.rbegin(); step != chain.rend(); ++step)
    path.push_back({{"id", (*step)->id}, {"name", (*step)->name}});
  nlohmann::json out = {
      {"id", category.id},
      {"name", category.name},
      {"leaf", !has_children(category.id)},
      {"parent", category.parent ? nlohmann::json{{"id", *category.parent}} : nlohmann::json(nullptr)},
      {"path", std::move(path)},
      {"options", {{"advertisement", false}, {"offersWithProductPublicationEnabled", true}}}};
  return out;
}

FakeReply AllegroOfferCatalogueFake::children(const RecordedRequest& request) {
  if (!authorised(request)) return FakeReply::json(401, R"({"error":"invalid_token"})");
  const auto query = query_of(request.target);
  std::optional<std::string> parent;
  if (auto found = query.find("parent.id"); found != query.end()) parent = found->second;
  std::lock_guard lock(mutex_);
  // Separates an unknown parent, answered with 404, from a known leaf, which gives 200 with an
  // empty list.
  if (parent && std::none_of(categories_.begin(), categories_.end(),
                             [&](const AllegroCategorySeed& category) { return category.id == *parent; }))
    return allegro_error(404, "Category not found");
  nlohmann::json list = nlohmann::json::array();
  for (const auto& category : categories_)
    if (category.parent == parent) list.push_back(category_json(category));
  return FakeReply::json(200, nlohmann::json{{"categories", std::move(list)}}.dump());
}

FakeReply AllegroOfferCatalogueFake::category(const RecordedRequest& request) {
  if (!authorised(request)) return FakeReply::json(401, R"({"error":"invalid_token"})");
  // The id as sent: "/sale/categories/{id}" or ".../{id}/parameters".
  std::string_view target = request.target;
  target = target.substr(0, target.find('?'));
  if (!target.starts_with(kCategories)) return allegro_error(404, "Category not found");
  std::string_view rest = target.substr(kCategories.size());
  bool parameters = false;
  // The suffix is cut before the id is read: "5-1-1/parameters" leaves "5-1-1" and sets the flag.
  if (rest.ends_with("/parameters")) {
    parameters = true;
    rest.remove_suffix(std::string_view("/parameters").size());
  }
  // Must come before decoding. A literal "/" here means a deeper path and gives 404, while an id
  // sent as "a%2Fb" passes and becomes "a/b" afterwards.
  if (rest.find('/') != std::string_view::npos) return allegro_error(404, "Not found");
  const std::string id = percent_decoded(rest);
  std::lock_guard lock(mutex_);
  for (const auto& category : categories_) {
    if (category.id != id) continue;
    if (parameters) return FakeReply::json(200, nlohmann::json{{"parameters", category.parameters}}.dump());
    return FakeReply::json(200, category_json(category).dump());
  }
  return allegro_error(404, "Category " + id + " not found");
}

FakeReply AllegroOfferCatalogueFake::matching(const RecordedRequest& request) {
  if (!authorised(request)) return FakeReply::json(401, R"({"error":"invalid_token"})");
  const auto query = query_of(request.target);
  auto name = query.find("name");
  if (name == query.end()) return FakeReply::json(422, R"({"errors":[{"message":"name is required"}]})");
  const std::string phrase = lower(name->second);
  std::lock_guard lock(mutex_);
  nlohmann::json list = nlohmann::json::array();
  // Only leaves are offered: "KU" finds "Kubki" but not "Kuchnia", which has children. An empty
  // name is found in every string, so it returns all leaves.
  for (const auto& category : categories_)
    if (!has_children(category.id) && lower(category.name).find(phrase) != std::string::npos)
      list.push_back(category_json(category));
  return FakeReply::json(200, nlohmann::json{{"matchingCategories", std::move(list)}}.dump());
}

FakeReply AllegroOfferCatalogueFake::upload_image(const RecordedRequest& request) {
  if (!authorised(request)) return FakeReply::json(401, R"({"error":"invalid_token"})");
  const std::string content_type = request.header("Content-Type").value_or("");
  // Checked before the body, so an empty upload of another type is answered 415, not 422.
  if (!content_type.starts_with("image/"))
    return FakeReply::json(415, R"({"errors":[{"message":"Unsupported media type"}]})");
  if (request.body.empty()) return FakeReply::json(422, R"({"errors":[{"message":"Empty image"}]})");
  std::string location;
  {
    // Held from numbering to `push_back`, so two uploads at once cannot take the same number. The
    // first picture gets "/original/img-1".
    std::lock_guard lock(mutex_);
    const std::string path = "/original/img-" + std::to_string(images_.size() + 1);
    location = upload_.base_url() + path;
    images_.push_back(
        UploadedAllegroImage{content_type, request.body, request.header("Authorization").value_or(""), location});
    FakeReply picture;
    picture.body = request.body;
    picture.content_type = content_type;
    // Registers the picture before the 201 goes out, so the location can be fetched as soon as the
    // client learns it.
    upload_.reply("GET", path, std::move(picture));
  }
  return FakeReply::json(201, nlohmann::json{{"location", location}, {"expiresAt", "2026-03-02T10:00:00.000Z"}}.dump());
}

}  // namespace kx::fakes
