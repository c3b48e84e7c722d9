// integrations/allegro/shipping_documents.cpp
//
// Labels and handover protocols: see shipping.h. A document is kept only
// when its body is a PDF (starts with "%PDF"); it is written to a temporary
// file beside its place and renamed over it, so a reader never sees half a
// label, and a link planted at the name is replaced, never followed.
#include "domain/shipments/shipment_repository.h"
#include "integrations/allegro/shipping.h"
#include "integrations/allegro/shipping_steps.h"
#include "platform/private_file.h"
#include "support/integration_http.h"
#include "support/json/reply_writer.h"
#include "support/utf8.h"

namespace kx::allegro {
namespace {

using namespace shipping_detail;

// Downloads labels and handover protocols as PDF files and returns the path of the saved file.
// Both calls take the same road: refuse an empty id list, get the token and client, POST the ids
// once, check the status, check that the body is a PDF, and only then write it. They differ in the
// file name, which is the caller's text made usable for a label and a fresh UUID for a protocol.
constexpr std::string_view kOctetStream = "application/octet-stream";
constexpr std::size_t kFileNameLimit = 255;

// Looks at the first four bytes only; an empty or shorter body fails the test.
bool is_pdf(std::string_view body) { return body.starts_with("%PDF"); }

// Without `page_size` the key is left out altogether, as for protocols. With it the body is like
// {"shipmentIds":["x"],"pageSize":"A6"}.
std::string ids_body(const std::vector<std::string>& ids, const std::optional<std::string>& page_size) {
  json::ReplyWriter out;
  out.begin_object();
  json::json_entry_str_list(out, "shipmentIds", ids);
  if (page_size) json::json_map_entry_str(out, "pageSize", *page_size);
  out.end_object();
  return out.take();
}

// `name` is joined to the labels folder as it stands, so callers must pass a plain file name
// without separators. `write_failure` needs one "{}" for the reason.
Result<std::string> save_document(const AllegroShippingServices& services, const std::string& name,
                                  std::string_view bytes, std::string_view write_failure) {
  auto folder = TRY(shipments::shipment_labels_dir(services.data_dir));
  auto path = shipments::label_file_path(folder, name);
  if (auto written = private_file_write(path, bytes); !written)
    return fail(app_error_from_message(fill(write_failure, {written.error().reason})));
  return path.string();
}

}  // namespace

// Separators, colons and control bytes become "_", so "a/b:c" gives "a_b_c.pdf". The extension is
// always added, even to a base that already ends in it, and an empty base gives ".pdf".
std::string label_file_name(std::string_view base) {
  std::string cleaned;
  cleaned.reserve(base.size());
  for (char c : base) {
    // Where char is signed, bytes of multi-byte UTF-8 characters are negative and would pass as
    // below 0x20; the cast keeps such letters intact.
    const auto byte = static_cast<unsigned char>(c);
    cleaned += (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F) ? '_' : c;
  }
  constexpr std::string_view kExtension = ".pdf";
  // The cut comes before the extension is added: 255 - 4 leaves 251 bytes for the base, so a long
  // name cannot lose its ".pdf".
  std::string name(utf8_prefix(cleaned, kFileNameLimit - kExtension.size()));
  name += kExtension;
  return name;
}

Result<std::string> allegro_get_label(const AllegroShippingServices& services, std::string_view login,
                                      const std::vector<std::string>& shipment_ids,
                                      std::optional<std::string> page_size, std::string_view file_name) {
  if (shipment_ids.empty()) return fail(app_error_from_message("Brak shipmentIds do pobrania etykiety"));
  auto token = TRY(token_for(services, login));
  auto client = TRY(integration_http_client());
  // The octet-stream type replaces only Accept; the body is still sent as Allegro's JSON type. A
  // missing page size means "A6".
  auto request = TRY(request_for(services, "POST", "/shipment-management/label", token,
                                 ids_body(shipment_ids, page_size.value_or("A6")), kOctetStream));
  auto response = client.send(request);
  if (!response)
    return fail(app_error_from_message(fill("Błąd pobierania etykiety: {}", {response.error().display()})));
  if (response->status < 200 || response->status > 299)
    return fail(app_error_from_message(fill("label {} : {}", {http_status_text(response->status), response->body})));
  // A 2xx reply can still carry something else, so the body is checked before anything reaches the
  // disk.
  if (!is_pdf(response->body))
    return fail(
        app_error_from_message("Etykieta nie jest plikiem PDF (" + std::to_string(response->body.size()) + " B)"));
  return save_document(services, label_file_name(file_name), response->body, "Zapis etykiety: {}");
}

Result<std::string> allegro_get_shipment_protocol(const AllegroShippingServices& services, std::string_view login,
                                                  const std::vector<std::string>& shipment_ids) {
  if (shipment_ids.empty()) return fail(app_error_from_message("Brak shipmentIds do protokołu"));
  auto token = TRY(token_for(services, login));
  auto client = TRY(integration_http_client());
  auto request = TRY(request_for(services, "POST", "/shipment-management/protocol", token,
                                 ids_body(shipment_ids, std::nullopt), kOctetStream));
  auto response = client.send(request);
  if (!response) return fail(app_error_from_message(fill("Błąd protokołu: {}", {response.error().display()})));
  // Must come before the range check: 204 lies within 2xx and would otherwise end as a "not a PDF"
  // message about 0 bytes.
  if (response->status == 204) return fail(app_error_from_message("Brak protokołu dla podanych przesyłek"));
  if (response->status < 200 || response->status > 299)
    return fail(app_error_from_message(fill("protocol {} : {}", {http_status_text(response->status), response->body})));
  if (!is_pdf(response->body))
    return fail(
        app_error_from_message("Protokół nie jest plikiem PDF (" + std::to_string(response->body.size()) + " B)"));
  // The name is drawn only once there is a document to save, and gives each protocol its own file.
  auto uuid = TRY(new_uuid(services));
  return save_document(services, "protokol_" + uuid + ".pdf", response->body, "Zapis protokołu: {}");
}

}  // namespace kx::allegro
