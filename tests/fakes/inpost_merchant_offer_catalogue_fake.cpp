// fakes/inpost_merchant_offer_catalogue_fake.cpp
//
// See inpost_merchant_offer_catalogue_fake.h.

#include "fakes/inpost_merchant_offer_catalogue_fake.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include "fakes/allegro_fake.h"
#include "fakes/allegro_offer_catalogue_fake.h"

namespace kx::fakes {
namespace {

// Plays the category and offer attachment side of the InPost merchant platform, under a path
// prefix on a server it is given. An accepted upload is recorded, added to its offer's list and
// served back as a file; it is then answered with an attachment id or with a command whose own
// route plays scripted steps as it is polled. Offer routes exist once add_offer or serve_any_offer
// has been called. The mutex guards the records, while each command keeps its remaining steps
// under a lock of its own.
FakeReply message_reply(int status, const std::string& message) {
  return FakeReply::json(status, nlohmann::json{{"message", message}}.dump());
}

// "Bearer " is 7 characters, so the size test asks for at least one character of token. The token
// itself is not compared with anything.
bool authorised(const RecordedRequest& request) {
  auto authorization = request.header("Authorization");
  return authorization && authorization->starts_with("Bearer ") && authorization->size() > 7;
}

}  // namespace

InpostMerchantOfferCatalogueFake::InpostMerchantOfferCatalogueFake(LoopbackServer& server, std::string prefix)
    : server_(server), prefix_(std::move(prefix)) {
  // Two small trees, linked by parent id: 100 > 110 > 111 and 200 > 210. A category without a
  // parent is a top one.
  categories_ = {
      {"100", "Dom", std::nullopt},         {"110", "Kuchnia", "100"},  {"111", "Kubki", "110"},
      {"200", "Elektronika", std::nullopt}, {"210", "Telefony", "200"},
  };
  server_.handle("GET", prefix_ + "/v1/categories",
                 [this](const RecordedRequest& request) { return categories(request); });
  server_.handle_prefix("GET", prefix_ + "/v1/categories/",
                        [this](const RecordedRequest& request) { return categories(request); });
}

void InpostMerchantOfferCatalogueFake::put_category(MerchantCategorySeed category) {
  std::lock_guard lock(mutex_);
  // A known id is replaced in its place, so the order of the answers stays the same. Its children
  // stay attached, as they refer to it by id.
  auto same = std::find_if(categories_.begin(), categories_.end(),
                           [&](const MerchantCategorySeed& known) { return known.id == category.id; });
  if (same != categories_.end())
    *same = std::move(category);
  else
    categories_.push_back(std::move(category));
}

void InpostMerchantOfferCatalogueFake::add_offer(const std::string& organisation, const std::string& offer_id) {
  const std::string path = prefix_ + "/v1/organizations/" + organisation + "/offers/" + offer_id + "/attachments";
  const std::string key = organisation + "/" + offer_id;
  server_.handle("POST", path, [this, organisation, offer_id](const RecordedRequest& request) {
    return upload(organisation, offer_id, request);
  });
  // An offer that has been added but has no attachments answers 200 with an empty list, not 404.
  server_.handle("GET", path, [this, key](const RecordedRequest& request) {
    if (!authorised(request)) return message_reply(401, "Unauthorized");
    return attachments(key);
  });
}

void InpostMerchantOfferCatalogueFake::seed_attachment(const std::string& organisation, const std::string& offer_id,
                                                       std::string file_name, std::string url) {
  std::lock_guard lock(mutex_);
  auto& listed = attachments_[organisation + "/" + offer_id];
  // The list runs from oldest to newest and is served backwards, so a seed put in front shows
  // after every upload and every earlier seed. The id counts all entries held: after one upload,
  // the first seed is "seed-2".
  listed.insert(listed.begin(),
                Attachment{"seed-" + std::to_string(listed.size() + 1), std::move(file_name), std::move(url)});
}

void InpostMerchantOfferCatalogueFake::serve_any_offer(const std::string& organisation) {
  const std::string prefix = prefix_ + "/v1/organizations/" + organisation + "/offers/";
  static constexpr std::string_view kSuffix = "/attachments";
  auto offer_of = [prefix](const RecordedRequest& request) -> std::optional<std::string> {
    const std::string& path = request.path;
    // Requires at least one character between prefix and suffix, which also keeps the length below
    // from wrapping. For "/offers/o1/attachments" under the organisation, "o1" is left.
    if (path.size() <= prefix.size() + kSuffix.size() || !path.ends_with(kSuffix)) return std::nullopt;
    std::string offer = path.substr(prefix.size(), path.size() - prefix.size() - kSuffix.size());
    if (offer.find('/') != std::string::npos) return std::nullopt;
    return offer;
  };
  server_.handle_prefix("POST", prefix, [this, organisation, offer_of](const RecordedRequest& request) {
    auto offer = offer_of(request);
    if (!offer) return message_reply(404, "Not found");
    return upload(organisation, *offer, request);
  });
  server_.handle_prefix("GET", prefix, [this, organisation, offer_of](const RecordedRequest& request) {
    auto offer = offer_of(request);
    // The path is judged before the token, so a path that names no offer gets 404 even without
    // authorization.
    if (!offer) return message_reply(404, "Not found");
    if (!authorised(request)) return message_reply(401, "Unauthorized");
    return attachments(organisation + "/" + *offer);
  });
}

void InpostMerchantOfferCatalogueFake::script_next_command(std::vector<nlohmann::json> replies) {
  std::lock_guard lock(mutex_);
  // Holds for the next accepted upload only. An empty list is not the same as none set: it makes
  // that upload answer at once with an attachment id and no command.
  next_command_ = std::move(replies);
}

std::vector<UploadedMerchantAttachment> InpostMerchantOfferCatalogueFake::uploads() const {
  std::lock_guard lock(mutex_);
  return uploads_;
}

std::size_t InpostMerchantOfferCatalogueFake::command_polls() const {
  std::lock_guard lock(mutex_);
  return command_polls_;
}

// Reads categories_ without locking, so the caller must hold mutex_. Depth falls by one per level,
// which ends the recursion even if parent ids form a loop.
nlohmann::json InpostMerchantOfferCatalogueFake::node_json(const MerchantCategorySeed& category, int depth) const {
  nlohmann::json node = {{"id", category.id}, {"name", category.name}};
  // Worked out from all categories, not from the children shown, so a node cut off by depth still
  // says that it has some.
  const bool leaf = std::none_of(categories_.begin(), categories_.end(),
                                 [&](const MerchantCategorySeed& known) { return known.parent == category.id; });
  node["leaf"] = leaf;
  // At depth 0 "children" is left out; above 0 it is there even for a leaf, as an empty array.
  if (depth > 0) {
    nlohmann::json children = nlohmann::json::array();
    for (const auto& known : categories_)
      if (known.parent == category.id) children.push_back(node_json(known, depth - 1));
    node["children"] = std::move(children);
  }
  return node;
}

FakeReply InpostMerchantOfferCatalogueFake::categories(const RecordedRequest& request) {
  if (!authorised(request)) return message_reply(401, "Unauthorized");
  const auto query = query_of(request.target);
  std::optional<int> depth;
  if (auto found = query.find("depth"); found != query.end()) {
    try {
      depth = std::stoi(found->second);
    } catch (...) {
      return message_reply(400, "depth must be a number");
    }
  }
  std::string_view target = request.target;
  target = target.substr(0, target.find('?'));
  const std::string top = prefix_ + "/v1/categories";
  std::lock_guard lock(mutex_);
  if (target == top) {
    nlohmann::json data = nlohmann::json::array();
    for (const auto& category : categories_)
      if (!category.parent) data.push_back(node_json(category, depth.value_or(1) - 1));
    return FakeReply::json(200, nlohmann::json{{"data", std::move(data)}}.dump());
  }
  // substr throws when it starts past the end, so the start is capped at the target's length.
  std::string_view segment = target.substr(std::min(target.size(), top.size() + 1));
  // Tested before decoding, so an id with an encoded slash such as "a%2Fb" still counts as one
  // segment.
  if (segment.find('/') != std::string_view::npos) return message_reply(404, "Not found");
  const std::string id = percent_decoded(segment);
  for (const auto& category : categories_)
    if (category.id == id)
      return FakeReply::json(200, nlohmann::json{{"category", node_json(category, depth.value_or(1))}}.dump());
  return message_reply(404, "Category " + id + " not found");
}

FakeReply InpostMerchantOfferCatalogueFake::upload(const std::string& organisation, const std::string& offer_id,
                                                   const RecordedRequest& request) {
  if (!authorised(request)) return message_reply(401, "Unauthorized");
  const auto query = query_of(request.target);
  auto type = query.find("attachmentType");
  if (type == query.end()) return message_reply(400, "attachmentType is required");
  auto file = std::find_if(request.form_parts.begin(), request.form_parts.end(),
                           [](const RecordedFormPart& part) { return part.name == "file"; });
  // A refused upload returns before anything is recorded, so a scripted command stays in place for
  // the next good one.
  if (file == request.form_parts.end() || file->content.empty()) return message_reply(400, "file is required");

  std::lock_guard lock(mutex_);
  uploads_.push_back(UploadedMerchantAttachment{organisation, offer_id, request.target,
                                                request.header("Authorization").value_or(""),
                                                request.header("Content-Type").value_or(""), request.form_parts});
  auto& listed = attachments_[organisation + "/" + offer_id];
  // Counted over the uploads of all offers, this one included: the first is "att-1", and no two
  // uploads share an id.
  const std::string id = "att-" + std::to_string(uploads_.size());
  // The picture is served back at its address, so the demo shows it.
  const std::string file_path = prefix_ + "/files/" + organisation + "/" + offer_id + "/" + id;
  listed.push_back(Attachment{id, file->file_name, server_.base_url() + file_path});
  FakeReply picture;
  picture.body = file->content;
  picture.content_type = file->content_type.empty() ? "application/octet-stream" : file->content_type;
  server_.reply("GET", file_path, std::move(picture));
  // With nothing scripted, the command has a single COMPLETED step, so its first poll already
  // finds it done. The reset below keeps a script from reaching a second upload.
  std::vector<nlohmann::json> steps = next_command_.value_or(std::vector<nlohmann::json>{{{"status", "COMPLETED"}}});
  next_command_.reset();
  if (steps.empty()) return FakeReply::json(202, nlohmann::json{{"attachmentId", id}}.dump());
  const std::string command_id = "cmd-" + std::to_string(++commands_made_);
  // Held by shared pointer so that copies of the handler work through one queue, which outlives
  // this call.
  auto remaining = std::make_shared<std::deque<nlohmann::json>>(steps.begin(), steps.end());
  auto guard = std::make_shared<std::mutex>();
  server_.handle("GET", prefix_ + "/v1/organizations/" + organisation + "/offers/commands/" + command_id,
                 [this, remaining, guard](const RecordedRequest& poll) {
                   if (!authorised(poll)) return message_reply(401, "Unauthorized");
                   {
                     // The count has its own short lock, released before the step queue is locked.
                     // Polls without a token are not counted.
                     std::lock_guard count(mutex_);
                     ++command_polls_;
                   }
                   std::lock_guard lock(*guard);
                   nlohmann::json step = remaining->front();
                   // The last step is kept and repeated: with steps PENDING and COMPLETED, polls
                   // get PENDING, then COMPLETED each time. As an empty script returned earlier,
                   // front() has an element to read.
                   if (remaining->size() > 1) remaining->pop_front();
                   return FakeReply::json(200, step.dump());
                 });
  return FakeReply::json(202, nlohmann::json{{"commandId", command_id}}.dump());
}

FakeReply InpostMerchantOfferCatalogueFake::attachments(const std::string& offer_key) {
  std::lock_guard lock(mutex_);
  nlohmann::json data = nlohmann::json::array();
  // Indexing creates an empty list for an unknown offer, which is why this needs the lock and
  // cannot be const.
  const auto& listed = attachments_[offer_key];
  for (auto attachment = listed.rbegin(); attachment != listed.rend(); ++attachment)
    data.push_back({{"id", attachment->id},
                    {"fileName", attachment->file_name},
                    {"url", attachment->url},
                    {"attachmentType", "IMAGE"}});
  return FakeReply::json(200, nlohmann::json{{"data", std::move(data)}, {"page", {{"total", listed.size()}}}}.dump());
}

}  // namespace kx::fakes
