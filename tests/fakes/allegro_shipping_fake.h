// fakes/allegro_shipping_fake.h
//
// A loopback stand-in of Allegro's shipment management, served on a
// LoopbackServer of its own or on the one an AllegroFake serves (whose
// checkout forms then give the delivery hints): delivery services, delivery
// proposals (with "suggestedInput" unless told otherwise), create and cancel
// commands answering scripted status sequences, shipment details, label and
// protocol PDFs (real, small, one page each), the fulfillment status of
// checkout forms and the waybills registered for them. Every route can still be scripted through the server
// (one-off replies queued there come first).
//
// A status sequence belongs to one command: the next create (or cancel)
// command takes the next sequence scripted, each status request answers
// the sequence's next step, and the last step repeats. A command without a
// sequence succeeds at its first status request. A shipment is made when
// its command first answers SUCCESS, so `shipments_created()` counts what
// a seller would pay for.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/loopback_server.h"

namespace kx::fakes {

struct CommandStep {
  enum class Kind {
    InProgress,        // {"status": "IN_PROGRESS"}
    Success,           // {"status": "SUCCESS", "shipmentId"}
    SuccessWithoutId,  // {"status": "SUCCESS"}, no shipment named
    Error,             // {"status": "ERROR", "errors": errors}
    Blank,             // a body of blanks only
    LowerCaseSuccess,  // {"status": "success"}
    NoStatus,          // {"commandId"} alone
    Reply,             // `reply` as given (a status other than 200, a broken body)
  };
  Kind kind = Kind::Success;
  nlohmann::json errors;  // Error: the list, or null for none
  FakeReply reply;

  static CommandStep of(Kind kind) { return CommandStep{kind, nullptr, {}}; }
  static CommandStep error(nlohmann::json errors) { return CommandStep{Kind::Error, std::move(errors), {}}; }
  static CommandStep raw(FakeReply reply) { return CommandStep{Kind::Reply, nullptr, std::move(reply)}; }
};

class AllegroShippingFake {
 public:
  // Serves on `server` (which must outlive this).
  explicit AllegroShippingFake(LoopbackServer& server);
  // Serves on a server of its own.
  AllegroShippingFake();
  AllegroShippingFake(const AllegroShippingFake&) = delete;
  AllegroShippingFake& operator=(const AllegroShippingFake&) = delete;

  LoopbackServer& server() { return *server_; }
  std::string base_url() const { return server_->base_url(); }

  // The "services" list of GET /shipment-management/delivery-services.
  void set_delivery_services(nlohmann::json services);
  // The proposal of one checkout form; others get the default proposal,
  // whose "suggestedInput" names the form.
  void set_proposal(const std::string& order_id, nlohmann::json proposal);
  static nlohmann::json default_proposal(const std::string& order_id);

  void script_create(std::vector<CommandStep> steps);
  void script_cancel(std::vector<CommandStep> steps);
  // Called when a create command is accepted, before the reply goes out,
  // with the command id (the killed-run test stops its child there).
  void on_create_accepted(std::function<void(const std::string&)> hook);
  // Called before the answer to each create status request.
  void on_create_status(std::function<void(const std::string&)> hook);

  // Members of GET /shipment-management/shipments/{id} beside "id" (the
  // default: one package with a waybill, createdDate and, as Allegro names
  // it, the "carrier": the "carrierId" of the delivery service whose
  // deliveryMethodId the create command's input named; none when the input
  // named a method that is not among the delivery services).
  void set_shipment_details(const std::string& shipment_id, nlohmann::json details);

  std::size_t create_commands() const;  // accepted create commands
  std::size_t shipments_created() const;
  std::vector<std::string> shipment_ids() const;         // in the order made
  nlohmann::json create_input(std::size_t index) const;  // the "input" of the n-th accepted create
  // Statuses PUT for the form, in order.
  std::vector<std::string> fulfillment_of(const std::string& order_id) const;
  std::vector<std::string> canceled_shipments() const;
  // The {"carrierId", "waybill"} bodies POSTed to the form's shipments, in order.
  std::vector<nlohmann::json> waybills_of(const std::string& order_id) const;

 private:
  struct Command {
    std::deque<CommandStep> steps;
    nlohmann::json input;
    std::optional<std::string> shipment_id;
  };

  void install();
  FakeReply accept(const RecordedRequest& request, bool cancel);
  FakeReply status(const RecordedRequest& request, bool cancel);
  FakeReply step_reply(const std::string& command_id, Command& command, const CommandStep& step, bool cancel);
  std::optional<std::string> carrier_of(const nlohmann::json& input) const;  // callers hold mutex_

  std::unique_ptr<LoopbackServer> own_;
  LoopbackServer* server_;
  mutable std::mutex mutex_;
  nlohmann::json services_;
  std::map<std::string, nlohmann::json> proposals_;
  std::deque<std::vector<CommandStep>> create_scripts_;
  std::deque<std::vector<CommandStep>> cancel_scripts_;
  std::map<std::string, Command> creates_;
  std::map<std::string, Command> cancels_;
  std::vector<std::string> accepted_order_;  // create command ids, in order
  std::vector<std::string> shipments_;
  std::map<std::string, nlohmann::json> details_;
  std::map<std::string, std::string> carriers_;  // shipment id -> its delivery service's carrierId
  std::map<std::string, std::vector<std::string>> fulfillment_;
  std::map<std::string, std::vector<nlohmann::json>> waybills_;
  std::vector<std::string> canceled_;
  std::function<void(const std::string&)> on_accepted_;
  std::function<void(const std::string&)> on_status_;
};

}  // namespace kx::fakes
