// fakes/inpost_merchant_offer_catalogue_fake.h
//
// A loopback stand-in of what the InPost merchant offer editor reads and
// sends, on the merchant stand-in's server under the offer API's path
// (default "/inpsa"):
//   GET  {p}/v1/categories?depth=N          {"data": top nodes, children N-1 levels deep}
//   GET  {p}/v1/categories/{id}[?depth=N]   {"category": the node, children N levels deep (1 without depth)};
//                                           404 {"message"} for an unknown id
//   POST {p}/v1/organizations/{org}/offers/{offer}/attachments?attachmentType=IMAGE
//        a multipart form with the part "file": {"commandId"} (202), the
//        attachment listed at once and its file served at {p}/files/{org}/{offer}/{id}
//   GET  {p}/v1/organizations/{org}/offers/{offer}/attachments  {"data": newest first}
//   GET  {p}/v1/organizations/{org}/offers/commands/{id}        the command's scripted statuses
// Offer routes exist only for the offers added here (exact paths, so the
// publishing stand-ins keep theirs). Category ids are read as sent (%2F
// inside an id stays in the id). Every route can still be scripted through
// the server; one-off replies queued there come first.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/loopback_server.h"

namespace kx::fakes {

struct MerchantCategorySeed {
  std::string id;
  std::string name;
  std::optional<std::string> parent;  // none: top level
};

struct UploadedMerchantAttachment {
  std::string organisation;
  std::string offer_id;
  std::string target;  // path and query as sent
  std::string authorization;
  std::string content_type;  // of the request
  std::vector<RecordedFormPart> parts;
};

class InpostMerchantOfferCatalogueFake {
 public:
  // Serves on `server` (which must outlive this), seeded with a small tree
  // (Dom > Kuchnia > Kubki; Elektronika > Telefony).
  explicit InpostMerchantOfferCatalogueFake(LoopbackServer& server, std::string prefix = "/inpsa");
  InpostMerchantOfferCatalogueFake(const InpostMerchantOfferCatalogueFake&) = delete;
  InpostMerchantOfferCatalogueFake& operator=(const InpostMerchantOfferCatalogueFake&) = delete;

  std::string api_base() const { return server_.base_url() + prefix_; }

  void put_category(MerchantCategorySeed category);
  // The attachment routes of one remote offer.
  void add_offer(const std::string& organisation, const std::string& offer_id);
  // An attachment the offer holds already (listed after the uploaded ones).
  void seed_attachment(const std::string& organisation, const std::string& offer_id, std::string file_name,
                       std::string url);
  // The attachment routes of every offer of the organisation (the demo,
  // whose offers come from elsewhere): a prefix that routes of their own,
  // and longer prefixes, go before.
  void serve_any_offer(const std::string& organisation);
  // The statuses the next accepted upload's command answers, one a poll,
  // the last repeated (default: {"status": "COMPLETED"}). An empty list:
  // the upload's reply names no command.
  void script_next_command(std::vector<nlohmann::json> replies);

  std::vector<UploadedMerchantAttachment> uploads() const;
  std::size_t command_polls() const;

 private:
  struct Attachment {
    std::string id;
    std::string file_name;
    std::string url;
  };
  FakeReply categories(const RecordedRequest& request);
  FakeReply upload(const std::string& organisation, const std::string& offer_id, const RecordedRequest& request);
  FakeReply attachments(const std::string& offer_key);
  nlohmann::json node_json(const MerchantCategorySeed& category, int depth) const;  // with the lock held

  LoopbackServer& server_;
  std::string prefix_;
  mutable std::mutex mutex_;
  std::vector<MerchantCategorySeed> categories_;
  std::map<std::string, std::vector<Attachment>> attachments_;  // "{org}/{offer}" -> oldest first
  std::optional<std::vector<nlohmann::json>> next_command_;
  std::vector<UploadedMerchantAttachment> uploads_;
  std::size_t commands_made_ = 0;
  std::size_t command_polls_ = 0;
};

}  // namespace kx::fakes
