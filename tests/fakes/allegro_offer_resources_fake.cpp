// fakes/allegro_offer_resources_fake.cpp
#include "fakes/allegro_offer_resources_fake.h"

namespace kx::fakes {
namespace {

// Keeps what a client creates in memory so that it can be listed, read, replaced and inspected by
// a test. Three collections share the same create, replace and read handlers, told apart by the
// path each handler captures. Attachments take two steps: a declaration on the API server yields
// an id and an upload address, then a PUT to the upload server fills in the bytes. A reply
// scripted for the next creation replaces only the answer, since the entry or attachment is
// recorded first. Authorization is not looked at, so all accounts share the same data, guarded by
// `mutex_`.
constexpr std::string_view kAttachments = "/sale/offer-attachments";

FakeReply json_reply(int status, const nlohmann::json& body) { return FakeReply::json(status, body.dump()); }

FakeReply error_reply(int status, const std::string& code, const std::string& message) {
  return json_reply(status, {{"errors", {{{"code", code}, {"message", message}, {"userMessage", message}}}}});
}

}  // namespace

// Borrows both servers as plain pointers, so they must outlive this object.
AllegroOfferResourcesFake::AllegroOfferResourcesFake(LoopbackServer& api, LoopbackServer& upload)
    : api_(&api), upload_(&upload) {
  install();
}

// Creates its own servers. Members are initialised in declaration order, so `own_api_` and
// `own_upload_` must be declared before the pointers taken from them.
AllegroOfferResourcesFake::AllegroOfferResourcesFake()
    : own_api_(std::make_unique<LoopbackServer>()),
      own_upload_(std::make_unique<LoopbackServer>()),
      api_(own_api_.get()),
      upload_(own_upload_.get()) {
  install();
}

// These paths are the keys `install` gives to `collections_`, so the two lists must be kept in
// step. Attachments are stored separately and are not included.
const std::vector<std::string>& AllegroOfferResourcesFake::collections() {
  static const std::vector<std::string> paths{"/sale/size-tables", "/sale/responsible-producers",
                                              "/sale/responsible-persons"};
  return paths;
}

void AllegroOfferResourcesFake::install() {
  install_collection("/sale/size-tables", "size-table", "tables");
  install_collection("/sale/responsible-producers", "producer", "responsibleProducers");
  install_collection("/sale/responsible-persons", "person", "responsiblePersons");
  api_->handle("POST", std::string(kAttachments), [this](const RecordedRequest& request) { return declare(request); });
  upload_->handle_prefix("PUT", std::string(kAttachments) + "/",
                         [this](const RecordedRequest& request) { return take_file(request); });
}

void AllegroOfferResourcesFake::install_collection(const std::string& path, std::string id_prefix,
                                                   std::string list_member) {
  {
    // The entry must exist before the routes do, because the handlers find it with `at(path)`,
    // which throws for an unknown key.
    std::lock_guard lock(mutex_);
    auto& collection = collections_[path];
    collection.id_prefix = std::move(id_prefix);
    collection.list_member = std::move(list_member);
  }
  api_->handle("POST", path, [this, path](const RecordedRequest& request) { return create(path, request); });
  api_->handle_prefix("PUT", path + "/",
                      [this, path](const RecordedRequest& request) { return replace(path, request); });
  api_->handle("GET", path, [this, path](const RecordedRequest&) {
    std::lock_guard lock(mutex_);
    const auto& collection = collections_.at(path);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& id : collection.order) list.push_back(collection.entries.at(id));
    // No paging is applied: the whole list is returned, and both counts are its full length.
    return json_reply(200, {{collection.list_member, list}, {"count", list.size()}, {"totalCount", list.size()}});
  });
  api_->handle_prefix("GET", path + "/", [this, path](const RecordedRequest& request) {
    // Drops the path and its slash: "/sale/size-tables" has 17 characters, so the id starts at 18
    // and "/sale/size-tables/size-table-1" gives "size-table-1".
    const std::string id = request.path.substr(path.size() + 1);
    std::lock_guard lock(mutex_);
    const auto& collection = collections_.at(path);
    auto found = collection.entries.find(id);
    if (found == collection.entries.end()) return error_reply(404, "NOT_FOUND", "Resource not found");
    return json_reply(200, found->second);
  });
}

FakeReply AllegroOfferResourcesFake::create(const std::string& path, const RecordedRequest& request) {
  auto body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  // Malformed or empty JSON is refused before anything is stored or a scripted reply is used up,
  // so that reply waits for the next valid creation.
  if (body.is_discarded()) return error_reply(400, "MALFORMED_BODY", "The body is not JSON");
  std::lock_guard lock(mutex_);
  auto& collection = collections_.at(path);
  // Entries are always objects, because setting "id" by key on an array or a plain value would
  // throw. A body of [1,2] is kept as {"value":[1,2]} plus its id.
  nlohmann::json entry = body.is_object() ? body : nlohmann::json{{"value", body}};
  // The number comes from the collection's own counter: with `made` at 4, the next producer is
  // "producer-5". An "id" sent in the body is overwritten.
  const std::string id = collection.id_prefix + "-" + std::to_string(++collection.made);
  entry["id"] = id;
  collection.order.push_back(id);
  collection.entries[id] = entry;
  // The entry is already stored here, so a scripted error leaves it visible in `entries()`, as if
  // the server had made it but the client was told otherwise.
  if (collection.next_made) {
    FakeReply reply = std::move(*collection.next_made);
    // A moved-from optional still holds a value, so without the reset the scripted reply would be
    // used again.
    collection.next_made.reset();
    return reply;
  }
  return json_reply(201, entry);
}

FakeReply AllegroOfferResourcesFake::replace(const std::string& path, const RecordedRequest& request) {
  const std::string id = request.path.substr(path.size() + 1);
  auto body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) return error_reply(400, "MALFORMED_BODY", "The body is not JSON");
  std::lock_guard lock(mutex_);
  auto& collection = collections_.at(path);
  auto found = collection.entries.find(id);
  if (found == collection.entries.end()) return error_reply(404, "NOT_FOUND", "Resource not found");
  nlohmann::json entry = body.is_object() ? body : nlohmann::json{{"value", body}};
  entry["id"] = id;
  // The new body replaces the old one whole, with no merging: fields it leaves out are gone. The
  // id from the path wins over one in the body, and the place in `order` is kept.
  found->second = entry;
  return json_reply(200, entry);
}

std::vector<nlohmann::json> AllegroOfferResourcesFake::entries(const std::string& collection) const {
  std::lock_guard lock(mutex_);
  std::vector<nlohmann::json> list;
  auto found = collections_.find(collection);
  // An unknown collection gives an empty list here, whereas `put_entry` and `answer_next_made`
  // throw `std::out_of_range`.
  if (found == collections_.end()) return list;
  for (const auto& id : found->second.order) list.push_back(found->second.entries.at(id));
  return list;
}

void AllegroOfferResourcesFake::put_entry(const std::string& collection, nlohmann::json entry) {
  std::lock_guard lock(mutex_);
  auto& target = collections_.at(collection);
  // `entry` must be an object, and an "id" it carries must be a string. Without one the number
  // follows the entries held: with two persons present the id is "person-seed-3".
  const std::string id = entry.value("id", target.id_prefix + "-seed-" + std::to_string(target.order.size() + 1));
  entry["id"] = id;
  // An id already held keeps its place and is not listed twice; only its content changes.
  if (!target.entries.contains(id)) target.order.push_back(id);
  target.entries[id] = std::move(entry);
}

void AllegroOfferResourcesFake::answer_next_made(const std::string& collection, FakeReply reply) {
  std::lock_guard lock(mutex_);
  // Attachments are not in `collections_`, so their path is handled apart and does not reach `at`.
  // A reply set again before use replaces the earlier one.
  if (collection == kAttachments)
    next_declared_ = std::move(reply);
  else
    collections_.at(collection).next_made = std::move(reply);
}

void AllegroOfferResourcesFake::set_upload_address(UploadAddress where) {
  std::lock_guard lock(mutex_);
  upload_address_ = where;
}

std::vector<AllegroOfferResourcesFake::Attachment> AllegroOfferResourcesFake::attachments() const {
  std::lock_guard lock(mutex_);
  return attachments_;
}

FakeReply AllegroOfferResourcesFake::declare(const RecordedRequest& request) {
  auto body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  // The order of the tests matters: `is_object` also rejects unparsable JSON, and `contains` runs
  // before `body["file"]`, which would otherwise insert a null member. A missing name reads as
  // null, fails `is_string` and gives 422.
  if (!body.is_object() || !body.contains("file") || !body["file"].is_object() ||
      !body["file"].value("name", nlohmann::json()).is_string() ||
      body.value("type", "") != "SAFETY_INFORMATION_MANUAL")
    return error_reply(422, "VALIDATION_ERROR", "Attachment declaration is not valid");
  std::lock_guard lock(mutex_);
  Attachment attachment;
  attachment.id = "attachment-" + std::to_string(attachments_.size() + 1);
  attachment.name = body["file"]["name"].get<std::string>();
  // Recorded before the scripted reply is considered, so a declaration answered with an error
  // still appears in `attachments()` and takes up a number.
  attachments_.push_back(attachment);
  if (next_declared_) {
    FakeReply reply = std::move(*next_declared_);
    next_declared_.reset();
    return reply;
  }
  // Built from the same constant as the upload server's PUT prefix, so following the address leads
  // to `take_file`.
  const std::string url = upload_->base_url() + std::string(kAttachments) + "/" + attachment.id;
  nlohmann::json file{{"name", attachment.name}};
  // The address can be given in the body, in the Location header below, or in both, which lets a
  // test check where a client looks for it.
  if (upload_address_ == UploadAddress::Both || upload_address_ == UploadAddress::BodyOnly) file["url"] = url;
  FakeReply reply = json_reply(201, {{"id", attachment.id}, {"type", "SAFETY_INFORMATION_MANUAL"}, {"file", file}});
  if (upload_address_ == UploadAddress::Both || upload_address_ == UploadAddress::LocationOnly)
    reply.headers.emplace_back("Location", url);
  return reply;
}

FakeReply AllegroOfferResourcesFake::take_file(const RecordedRequest& request) {
  const std::string id = request.path.substr(kAttachments.size() + 1);
  std::lock_guard lock(mutex_);
  for (auto& attachment : attachments_) {
    if (attachment.id != id) continue;
    // Changes the stored attachment through the reference. A second PUT to the same id overwrites
    // the type and bytes of the first.
    attachment.content_type = request.header("Content-Type");
    attachment.bytes = request.body;
    attachment.uploaded = true;
    return json_reply(200, {{"id", attachment.id},
                            {"type", "SAFETY_INFORMATION_MANUAL"},
                            {"file", {{"name", attachment.name}, {"size", attachment.bytes.size()}}}});
  }
  return error_reply(404, "NOT_FOUND", "Attachment not found");
}

}  // namespace kx::fakes
