// fakes/allegro_shipping_fake.cpp
#include "fakes/allegro_shipping_fake.h"

#include "fakes/label_pdf.h"

#include <cstdio>

namespace kx::fakes {
namespace {

// Simulates shipment management over HTTP: commands are accepted first, and their outcome is
// revealed by polling. accept() stores a command with a scripted list of steps, status() consumes
// one step per poll, and step_reply() turns that step into a reply. A shipment comes into being,
// or counts as cancelled, when a success step is polled, not when the command is accepted. The
// remaining routes serve delivery services, proposals, shipment details and documents, and log
// fulfilment statuses and waybills per order. Handlers and test accessors share their state under
// one mutex.
constexpr std::string_view kCreates = "/shipment-management/shipments/create-commands";
constexpr std::string_view kCancels = "/shipment-management/shipments/cancel-commands";
constexpr std::string_view kShipments = "/shipment-management/shipments/";

FakeReply pdf_reply(const std::string& text) {
  FakeReply reply;
  reply.body = label_pdf(text);
  reply.content_type = "application/octet-stream";
  return reply;
}

// Joins the ids with spaces and skips entries that are not strings: ["a", 7, "b"] gives "a b". A
// malformed body gives an empty text, not an error, so the document routes do not refuse it.
std::string ids_text(const std::string& body) {
  auto parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  std::string text;
  if (parsed.is_object() && parsed.contains("shipmentIds") && parsed["shipmentIds"].is_array())
    for (const auto& id : parsed["shipmentIds"])
      if (id.is_string()) text += (text.empty() ? "" : " ") + id.get<std::string>();
  return text;
}

}  // namespace

// Uses a server the caller owns, which lets several fakes share one address. It must outlive this
// object's use of it.
AllegroShippingFake::AllegroShippingFake(LoopbackServer& server) : server_(&server) { install(); }

// Makes and owns a server when none is given; server_ points to one either way, so install() need
// not tell the cases apart.
AllegroShippingFake::AllegroShippingFake() : own_(std::make_unique<LoopbackServer>()), server_(own_.get()) {
  install();
}

// The order id is worked into the method and the receiver's name, so proposals for different
// orders can be told apart. "packages" is an array with one parcel.
nlohmann::json AllegroShippingFake::default_proposal(const std::string& order_id) {
  return {{"checkoutFormId", order_id},
          {"suggestedInput",
           {{"deliveryMethodId", "method-" + order_id},
            {"credentialsId", "credentials-1"},
            {"sender",
             {{"name", "Sklep Demo"}, {"street", "Magazynowa 1"}, {"postalCode", "00-001"}, {"city", "Warszawa"}}},
            {"receiver", {{"name", "Kupujący " + order_id}, {"city", "Kraków"}}},
            {"packages", {{{"type", "PACKAGE"}, {"weight", {{"value", 1.0}, {"unit", "KILOGRAMS"}}}}}},
            {"labelFormat", "PDF"}}}};
}

// Sets the default services and binds the routes. The handlers hold this and read the members at
// request time, so later setter calls take effect without binding again.
void AllegroShippingFake::install() {
  services_ = nlohmann::json::array({{{"id", {{"deliveryMethodId", "m-inpost"}, {"credentialsId", "c-1"}}},
                                      {"name", "Allegro Paczkomaty InPost"},
                                      {"carrierId", "INPOST"},
                                      {"owner", "ALLEGRO"}},
                                     {{"id", {{"deliveryMethodId", "m-dpd"}, {"credentialsId", nullptr}}},
                                      {"name", "Kurier DPD"},
                                      {"carrierId", "DPD"},
                                      {"owner", "CLIENT"}}});
  server_->handle("GET", "/shipment-management/delivery-services", [this](const RecordedRequest&) {
    std::lock_guard lock(mutex_);
    return FakeReply::json(200, nlohmann::json{{"services", services_}}.dump());
  });
  // Any order id gets an answer: one without a stored proposal receives the default, never a 404.
  server_->handle_prefix("GET", "/shipment-management/delivery-proposals/", [this](const RecordedRequest& request) {
    const std::string id = request.path.substr(std::string_view("/shipment-management/delivery-proposals/").size());
    std::lock_guard lock(mutex_);
    auto found = proposals_.find(id);
    return FakeReply::json(200, (found != proposals_.end() ? found->second : default_proposal(id)).dump());
  });
  // Create and cancel share one implementation; the flag selects which command map and script
  // queue are used.
  server_->handle("POST", std::string(kCreates),
                  [this](const RecordedRequest& request) { return accept(request, false); });
  server_->handle("POST", std::string(kCancels),
                  [this](const RecordedRequest& request) { return accept(request, true); });
  server_->handle_prefix("GET", std::string(kCreates) + "/",
                         [this](const RecordedRequest& request) { return status(request, false); });
  server_->handle_prefix("GET", std::string(kCancels) + "/",
                         [this](const RecordedRequest& request) { return status(request, true); });
  // This prefix also matches the command status paths bound above. Those must reach their own
  // handlers, as here "create-commands/x" would be taken for a shipment id.
  server_->handle_prefix("GET", std::string(kShipments), [this](const RecordedRequest& request) {
    const std::string id = request.path.substr(kShipments.size());
    std::lock_guard lock(mutex_);
    auto found = details_.find(id);
    // A shipment is known if a create command made it or a test supplied details for it, so
    // details alone are enough to serve one.
    bool known = found != details_.end();
    for (const auto& made : shipments_) known = known || made == id;
    if (!known) return FakeReply::json(404, R"({"errors":[{"code":"NOT_FOUND","message":"shipment not found"}]})");
    // Details set by a test replace the default body as a whole; the two are not merged.
    nlohmann::json body = found != details_.end() ? found->second
                                                  : nlohmann::json{{"packages", {{{"waybill", "WB-" + id}}}},
                                                                   {"createdDate", "2026-03-01T10:00:00.000Z"}};
    // The carrier is added only to the default body, so a test that supplies details decides for
    // itself whether one appears.
    if (found == details_.end())
      if (auto carrier = carriers_.find(id); carrier != carriers_.end()) body["carrier"] = carrier->second;
    // Written last over whatever the details contain, so the reply always names the shipment that
    // was asked for.
    body["id"] = id;
    // A cancellation date supplied in the details is kept; the fixed one is filled in only where
    // there is none.
    for (const auto& canceled : canceled_)
      if (canceled == id && !body.contains("canceledDate")) body["canceledDate"] = "2026-03-01T11:00:00.000Z";
    return FakeReply::json(200, body.dump());
  });
  server_->handle("POST", "/shipment-management/label",
                  [](const RecordedRequest& request) { return pdf_reply("Etykieta " + ids_text(request.body)); });
  server_->handle("POST", "/shipment-management/protocol",
                  [](const RecordedRequest& request) { return pdf_reply("Protokol " + ids_text(request.body)); });
  server_->handle_prefix("PUT", "/order/checkout-forms/", [this](const RecordedRequest& request) {
    constexpr std::string_view kPrefix = "/order/checkout-forms/";
    constexpr std::string_view kSuffix = "/fulfillment";
    if (!request.path.ends_with(kSuffix)) return FakeReply{404, {}, "", "text/plain"};
    // Cuts out what lies between prefix and suffix: "/order/checkout-forms/o1/fulfillment" gives
    // "o1".
    const std::string id = request.path.substr(kPrefix.size(), request.path.size() - kPrefix.size() - kSuffix.size());
    auto body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
    if (!body.is_object() || !body.contains("status") || !body["status"].is_string())
      return FakeReply::json(422, R"({"errors":[{"code":"VALIDATION","message":"status missing"}]})");
    std::lock_guard lock(mutex_);
    // Statuses are appended, not overwritten, so a test can check the whole sequence for an order.
    fulfillment_[id].push_back(body["status"].get<std::string>());
    return FakeReply{204, {}, "", "application/json"};
  });
  server_->handle_prefix("POST", "/order/checkout-forms/", [this](const RecordedRequest& request) {
    constexpr std::string_view kPrefix = "/order/checkout-forms/";
    constexpr std::string_view kSuffix = "/shipments";
    if (!request.path.ends_with(kSuffix)) return FakeReply{404, {}, "", "text/plain"};
    const std::string id = request.path.substr(kPrefix.size(), request.path.size() - kPrefix.size() - kSuffix.size());
    auto body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
    // Only the presence of the two fields is checked, not their types; the body is logged as
    // received.
    if (!body.is_object() || !body.contains("carrierId") || !body.contains("waybill"))
      return FakeReply::json(422, R"({"errors":[{"code":"VALIDATION","message":"carrierId and waybill required"}]})");
    std::lock_guard lock(mutex_);
    waybills_[id].push_back(body);
    // Counted after the push and separately for each order, so every order starts at "wb-1".
    return FakeReply::json(201, nlohmann::json{{"id", "wb-" + std::to_string(waybills_[id].size())}}.dump());
  });
}

FakeReply AllegroShippingFake::accept(const RecordedRequest& request, bool cancel) {
  auto body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object() || !body.contains("commandId") || !body["commandId"].is_string() || !body.contains("input"))
    return FakeReply::json(400, R"({"errors":[{"code":"VALIDATION","message":"commandId and input required"}]})");
  const std::string id = body["commandId"].get<std::string>();
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(mutex_);
    // The two kinds have separate maps, so an id used for a create can still be used once for a
    // cancel.
    auto& commands = cancel ? cancels_ : creates_;
    auto& scripts = cancel ? cancel_scripts_ : create_scripts_;
    // Returns before the script queue is touched, so a duplicate does not use up the script meant
    // for the next command.
    if (commands.count(id))
      return FakeReply::json(409, R"({"errors":[{"code":"DUPLICATE","message":"commandId used"}]})");
    Command command;
    command.input = body["input"];
    // Each accepted command takes the oldest script in the queue; scripts are matched by order of
    // acceptance, not by id.
    if (!scripts.empty()) {
      command.steps.assign(scripts.front().begin(), scripts.front().end());
      scripts.pop_front();
    }
    // Keeps the rule that steps is never empty, which status() relies on when it calls front(). No
    // script, or an empty one, means success at the first poll.
    if (command.steps.empty()) command.steps.push_back(CommandStep::of(CommandStep::Kind::Success));
    commands.emplace(id, std::move(command));
    if (!cancel) {
      // Only creates are listed, as create_input and create_commands work from this list.
      accepted_order_.push_back(id);
      hook = on_accepted_;
    }
  }
  // Called after the lock is released and before the reply is returned, so the hook can query the
  // fake and already finds the command stored.
  if (hook) hook(id);
  return FakeReply::json(201, nlohmann::json{{"commandId", id}}.dump());
}

FakeReply AllegroShippingFake::status(const RecordedRequest& request, bool cancel) {
  const std::string prefix = std::string(cancel ? kCancels : kCreates) + "/";
  const std::string id = request.path.substr(prefix.size());
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(mutex_);
    if (!cancel) hook = on_status_;
  }
  // Runs before the lookup, also for unknown ids, and without the lock. What it changes in the
  // fake is therefore visible to this same poll.
  if (hook) hook(id);
  std::lock_guard lock(mutex_);
  auto& commands = cancel ? cancels_ : creates_;
  auto found = commands.find(id);
  if (found == commands.end())
    return FakeReply::json(404, R"({"errors":[{"code":"NOT_FOUND","message":"command not found"}]})");
  Command& command = found->second;
  // Copied because pop_front would destroy the step before it is used.
  CommandStep step = command.steps.front();
  // The last step stays and repeats. With InProgress then Success, the first poll answers
  // IN_PROGRESS and the second and all later ones SUCCESS.
  if (command.steps.size() > 1) command.steps.pop_front();
  return step_reply(id, command, step, cancel);
}

// Callers hold mutex_.
FakeReply AllegroShippingFake::step_reply(const std::string& command_id, Command& command, const CommandStep& step,
                                          bool cancel) {
  using Kind = CommandStep::Kind;
  nlohmann::json body = {{"commandId", command_id}};
  switch (step.kind) {
    case Kind::InProgress: body["status"] = "IN_PROGRESS"; break;
    case Kind::Success:
    case Kind::SuccessWithoutId:
      body["status"] = "SUCCESS";
      if (cancel) {
        const auto& input = command.input;
        // shipment_id doubles as a marker that the cancellation was recorded, so repeated polls do
        // not list the shipment twice. Whether the shipment exists is not checked.
        if (!command.shipment_id && input.is_object() && input.contains("shipmentId") &&
            input["shipmentId"].is_string()) {
          command.shipment_id = input["shipmentId"].get<std::string>();
          canceled_.push_back(*command.shipment_id);
        }
      } else if (!command.shipment_id) {
        char id[32];
        // Six digits with leading zeros, counted over all shipments: the first is "wza-000001".
        std::snprintf(id, sizeof id, "wza-%06zu", shipments_.size() + 1);
        command.shipment_id = id;
        shipments_.push_back(id);
        // Resolved once, at creation, so a later change of the service list does not alter this
        // shipment's carrier.
        if (auto carrier = carrier_of(command.input)) carriers_[id] = *carrier;
      }
      // SuccessWithoutId has created the shipment all the same and merely leaves its id out of the
      // reply.
      if (step.kind == Kind::Success && command.shipment_id) body["shipmentId"] = *command.shipment_id;
      break;
    case Kind::Error:
      body["status"] = "ERROR";
      // A null errors value omits the key altogether instead of sending it as null.
      if (!step.errors.is_null()) body["errors"] = step.errors;
      break;
    // Answers 200 with only white space, which no JSON parser accepts, to exercise a client's
    // handling of an empty body.
    case Kind::Blank: return FakeReply::json(200, "   \n");
    case Kind::LowerCaseSuccess: body["status"] = "success"; break;
    case Kind::NoStatus: break;
    // Sends the scripted reply exactly as given, which allows any status or body.
    case Kind::Reply: return step.reply;
  }
  return FakeReply::json(200, body.dump());
}

// Callers hold mutex_.
std::optional<std::string> AllegroShippingFake::carrier_of(const nlohmann::json& input) const {
  if (!input.is_object() || !input.contains("deliveryMethodId") || !input["deliveryMethodId"].is_string())
    return std::nullopt;
  const std::string method = input["deliveryMethodId"].get<std::string>();
  // A test may have set the services to any JSON value, so the shape is checked before the loop
  // and again for each entry.
  if (!services_.is_array()) return std::nullopt;
  for (const auto& service : services_) {
    const nlohmann::json::json_pointer id("/id/deliveryMethodId");
    if (!service.is_object() || !service.contains(id) || service.at(id) != method) continue;
    if (service.contains("carrierId") && service["carrierId"].is_string())
      return service["carrierId"].get<std::string>();
    // The first service with the method id decides; if it has no usable carrier, later entries are
    // not tried.
    return std::nullopt;
  }
  return std::nullopt;
}

void AllegroShippingFake::set_delivery_services(nlohmann::json services) {
  std::lock_guard lock(mutex_);
  services_ = std::move(services);
}

void AllegroShippingFake::set_proposal(const std::string& order_id, nlohmann::json proposal) {
  std::lock_guard lock(mutex_);
  proposals_[order_id] = std::move(proposal);
}

// One call scripts one command, and its steps are the answers to successive polls. Call it before
// the command is sent, since the script is taken on acceptance.
void AllegroShippingFake::script_create(std::vector<CommandStep> steps) {
  std::lock_guard lock(mutex_);
  create_scripts_.push_back(std::move(steps));
}

void AllegroShippingFake::script_cancel(std::vector<CommandStep> steps) {
  std::lock_guard lock(mutex_);
  cancel_scripts_.push_back(std::move(steps));
}

void AllegroShippingFake::on_create_accepted(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(mutex_);
  on_accepted_ = std::move(hook);
}

// Called for polls of create commands only; status() does not fetch the hook for cancels.
void AllegroShippingFake::on_create_status(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(mutex_);
  on_status_ = std::move(hook);
}

void AllegroShippingFake::set_shipment_details(const std::string& shipment_id, nlohmann::json details) {
  std::lock_guard lock(mutex_);
  details_[shipment_id] = std::move(details);
}

std::size_t AllegroShippingFake::create_commands() const {
  std::lock_guard lock(mutex_);
  return accepted_order_.size();
}

// Counts shipments whose success was polled, so it can be lower than create_commands().
std::size_t AllegroShippingFake::shipments_created() const {
  std::lock_guard lock(mutex_);
  return shipments_.size();
}

std::vector<std::string> AllegroShippingFake::shipment_ids() const {
  std::lock_guard lock(mutex_);
  return shipments_;
}

nlohmann::json AllegroShippingFake::create_input(std::size_t index) const {
  std::lock_guard lock(mutex_);
  // Past the end gives a JSON null, not an exception, so a test can probe for a command that was
  // never sent.
  if (index >= accepted_order_.size()) return nullptr;
  return creates_.at(accepted_order_[index]).input;
}

// An order with no entries gives an empty list; find is used because operator[] would insert one
// and is not available in a const method.
std::vector<std::string> AllegroShippingFake::fulfillment_of(const std::string& order_id) const {
  std::lock_guard lock(mutex_);
  auto found = fulfillment_.find(order_id);
  return found == fulfillment_.end() ? std::vector<std::string>{} : found->second;
}

std::vector<nlohmann::json> AllegroShippingFake::waybills_of(const std::string& order_id) const {
  std::lock_guard lock(mutex_);
  auto found = waybills_.find(order_id);
  return found == waybills_.end() ? std::vector<nlohmann::json>{} : found->second;
}

// Lists shipments in the order their cancellation was first reported as successful; an accepted
// cancel not yet polled to success is absent.
std::vector<std::string> AllegroShippingFake::canceled_shipments() const {
  std::lock_guard lock(mutex_);
  return canceled_;
}

}  // namespace kx::fakes
