// fakes/allegro_offer_resources_fake.h
//
// A loopback stand-in of the seller-level resources of Allegro's offers,
// served on an Allegro API server (an AllegroFake's, or one of its own) and
// on a separate upload host:
//   - size tables: GET/POST /sale/size-tables, GET/PUT /sale/size-tables/{id};
//   - responsible producers and persons: GET/POST /sale/responsible-producers
//     and /sale/responsible-persons, GET/PUT .../{id};
//   - safety attachments: POST /sale/offer-attachments on the API server
//     declares one (201, the id and the upload address in Location and in
//     "file.url"), PUT /sale/offer-attachments/{id} on the upload host takes
//     its file (200, the attachment with the file's size).
// Made resources get the ids "{kind}-{n}" (n from 1 per kind). A PUT of an
// unknown id answers 404. Every route can still be scripted through the
// servers (one-off replies queued there come first); `answer_next_made`
// makes the next create real but answers it with a scripted reply (a 5xx
// after the table was made, say).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/loopback_server.h"

namespace kx::fakes {

class AllegroOfferResourcesFake {
 public:
  // Serves on `api` and `upload` (which must outlive this).
  AllegroOfferResourcesFake(LoopbackServer& api, LoopbackServer& upload);
  // Serves on servers of its own.
  AllegroOfferResourcesFake();
  AllegroOfferResourcesFake(const AllegroOfferResourcesFake&) = delete;
  AllegroOfferResourcesFake& operator=(const AllegroOfferResourcesFake&) = delete;

  LoopbackServer& api() { return *api_; }
  LoopbackServer& upload() { return *upload_; }

  // The collection paths served: "/sale/size-tables",
  // "/sale/responsible-producers", "/sale/responsible-persons".
  static const std::vector<std::string>& collections();

  // The entries of a collection in the order made; an entry put in place
  // (seeded) counts too.
  std::vector<nlohmann::json> entries(const std::string& collection) const;
  // Adds an entry with its "id" (seed data for the demo).
  void put_entry(const std::string& collection, nlohmann::json entry);

  // The next POST to `collection` (or "/sale/offer-attachments") is made,
  // then answered with `reply` in place of the usual one.
  void answer_next_made(const std::string& collection, FakeReply reply);

  // Where a declaration puts the upload address: both (default), only the
  // Location header, only "file.url", or neither.
  enum class UploadAddress { Both, LocationOnly, BodyOnly, None };
  void set_upload_address(UploadAddress where);

  struct Attachment {
    std::string id;
    std::string name;
    std::optional<std::string> content_type;  // of the file, once uploaded
    std::string bytes;
    bool uploaded = false;
  };
  std::vector<Attachment> attachments() const;

 private:
  struct Collection {
    std::string id_prefix;
    std::string list_member;
    std::vector<std::string> order;
    std::map<std::string, nlohmann::json> entries;
    std::optional<FakeReply> next_made;
    std::size_t made = 0;
  };

  void install();
  void install_collection(const std::string& path, std::string id_prefix, std::string list_member);
  FakeReply create(const std::string& path, const RecordedRequest& request);
  FakeReply replace(const std::string& path, const RecordedRequest& request);
  FakeReply declare(const RecordedRequest& request);
  FakeReply take_file(const RecordedRequest& request);

  std::unique_ptr<LoopbackServer> own_api_;
  std::unique_ptr<LoopbackServer> own_upload_;
  LoopbackServer* api_;
  LoopbackServer* upload_;
  mutable std::mutex mutex_;
  std::map<std::string, Collection> collections_;
  UploadAddress upload_address_ = UploadAddress::Both;
  std::vector<Attachment> attachments_;
  std::optional<FakeReply> next_declared_;
};

}  // namespace kx::fakes
