// integrations/offers/image_fetch.cpp
#include "integrations/offers/image_fetch.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

#include "integrations/allegro/orders.h"
#include "support/http_status.h"
#include "support/integration_http.h"
#include "support/settings.h"
#include "support/unicode.h"

namespace kx::commerce {
namespace {

// Downloads one image into memory and turns each way it can fail into a specific error.
// offer_image_fetch gives the HTTP client two callbacks that share its local state: one judges
// each address before a connection, the other judges the reply's head at the first chunk and then
// counts the bytes. When the send returns, the recorded reasons are read in a fixed order: the
// body callback's own failure, a refused address, then the client's error. A reply without a body
// never reaches that callback, so its head is judged afterwards.
constexpr std::array<std::string_view, 4> kImageTypes = {"image/jpeg", "image/png", "image/gif", "image/webp"};

// Reads the four address bytes in network order. Only 127.x.x.x depends on the policy; the other
// listed ranges are refused under any policy, and an address no rule names is allowed.
bool ipv4_allowed(const std::uint8_t* a, const ImageFetchPolicy& policy) {
  if (a[0] == 127) return policy.allow_loopback;            // loopback
  if (a[0] == 0) return false;                              // "this network", 0.0.0.0 among it
  if (a[0] == 10) return false;                             // private
  if (a[0] == 100 && (a[1] & 0xC0) == 64) return false;     // shared address space (carrier NAT)
  if (a[0] == 169 && a[1] == 254) return false;             // link-local
  // Covers 172.16 to 172.31: 20 & 0xF0 is 16 and is refused, 32 & 0xF0 is 32 and passes.
  if (a[0] == 172 && (a[1] & 0xF0) == 16) return false;     // private
  if (a[0] == 192 && a[1] == 168) return false;             // private
  if (a[0] == 192 && a[1] == 0 && a[2] == 0) return false;  // protocol assignments
  // Clearing the lowest bit makes 18 and 19 both match.
  if (a[0] == 198 && (a[1] & 0xFE) == 18) return false;     // benchmarking
  if (a[0] >= 224) return false;                            // multicast, reserved, broadcast
  return true;
}

// Forms that carry an IPv4 address are unpacked first and judged by the IPv4 rules, so a refused
// IPv4 address can't pass in IPv6 spelling. The IPv6 ranges follow.
bool ipv6_allowed(const std::uint8_t* a, const ImageFetchPolicy& policy) {
  static constexpr std::uint8_t kZero[16] = {};
  const bool first_ten_zero = std::memcmp(a, kZero, 10) == 0;
  // ::ffff:a.b.c.d (mapped) and ::a.b.c.d (compatible, :: and ::1 among them).
  if (first_ten_zero && a[10] == 0xFF && a[11] == 0xFF) return ipv4_allowed(a + 12, policy);
  if (first_ten_zero && a[10] == 0 && a[11] == 0) {
    if (std::memcmp(a, kZero, 15) == 0 && a[15] == 1) return policy.allow_loopback;  // ::1
    return false;
  }
  // NAT64 64:ff9b::/96 and 6to4 2002::/16 carry an IPv4 address inside.
  static constexpr std::uint8_t kNat64[12] = {0x00, 0x64, 0xFF, 0x9B};
  if (std::memcmp(a, kNat64, 12) == 0) return ipv4_allowed(a + 12, policy);
  if (a[0] == 0x20 && a[1] == 0x02) return ipv4_allowed(a + 2, policy);
  if ((a[0] & 0xFE) == 0xFC) return false;                  // unique local fc00::/7
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return false;  // link-local fe80::/10
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0xC0) return false;  // site-local fec0::/10 (deprecated)
  if (a[0] == 0xFF) return false;                           // multicast
  return true;
}

// The media type of a Content-Type value: the part before ";", trimmed.
std::string media_type_of(std::string_view value) { return std::string(utf8_trim(value.substr(0, value.find(';')))); }

bool is_image_type(std::string_view type) {
  for (auto known : kImageTypes)
    if (type == known) return true;
  return false;
}

// Gives none when the header is absent, is not a plain number ("12abc" stops before its end) or
// overflows 64 bits. None is no failure: the running count in offer_image_fetch still applies the
// limit.
std::optional<std::uint64_t> content_length_of(const HttpResponse& head) {
  auto value = head.header("Content-Length");
  if (!value) return std::nullopt;
  std::uint64_t length = 0;
  auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (error != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return length;
}

// Used for a declared length, for a body that grew too large and for an empty one. For a growing
// body the number is the count at the stop, not the full size.
AppError size_error(std::uint64_t bytes) {
  return AppError::marketplace_validation("offer.transfer.image.size",
                                          "source image has an unsupported size (" + std::to_string(bytes) + " B)");
}

// Steps 3 and 4 on the reply's head; none when it passes.
std::optional<AppError> judge_head(const HttpResponse& head, std::string& content_type) {
  if (head.status < 200 || head.status > 299)
    return AppError::integration("offer.transfer.image.response",
                                 "source image responded with " + http_status_text(head.status));
  // An absent header is taken as JPEG; a present one must name an image.
  auto header = head.header("Content-Type");
  content_type = header ? media_type_of(*header) : "image/jpeg";
  if (!is_image_type(content_type))
    return AppError::marketplace_validation("offer.transfer.image.type",
                                            "source address is not an image (" + content_type + ")");
  // Refuses by the declared length before any of the body is kept. Exactly 20971520 bytes pass,
  // one more does not.
  if (auto length = content_length_of(head); length && *length > kImageFetchMaxBytes) return size_error(*length);
  return std::nullopt;
}

}  // namespace

ImageFetchPolicy image_fetch_policy(const AppSettings& settings) {
#ifdef KX_TEST_KEYS
  return ImageFetchPolicy{.allow_loopback = settings.test_image_fetch_allow_loopback};
#else
  (void)settings;  // a release build never reaches loopback addresses
  return ImageFetchPolicy{};
#endif
}

bool image_fetch_address_allowed(std::string_view address, const ImageFetchPolicy& policy) {
  // inet_pton needs a terminated string, which a view does not promise.
  const std::string text(address);
  // Sixteen bytes fit either family; an IPv4 address fills the first four. A host name, or an
  // address with a port, parses as neither and is refused.
  std::uint8_t bytes[16] = {};
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) return ipv4_allowed(bytes, policy);
  if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) return ipv6_allowed(bytes, policy);
  return false;
}

Result<FetchedImage> offer_image_fetch(std::string_view address, const ImageFetchPolicy& policy) {
  if (!address.starts_with("https://") && !address.starts_with("http://"))
    return fail(AppError::marketplace_validation("offer.transfer.image.url",
                                                 "image address is not a valid URL: " + std::string(address)));

  // The check runs inside the send, before each connection; the first
  // refused address names the failure.
  std::optional<std::string> refused;
  HttpClientOptions options{.timeout = kIntegrationRequestTimeout};
  options.allow_address = [&](std::string_view ip) {
    if (image_fetch_address_allowed(ip, policy)) return true;
    // Keeps the first refusal only, as a name may resolve to several addresses and the error text
    // names one.
    if (!refused) refused = std::string(ip);
    return false;
  };
  auto client = HttpClient::create(std::move(options));
  if (!client)
    return fail(app_error_from_http(AppErrorKey::Integration, "offer.transfer.image.send", std::move(client).error()));

  FetchedImage image;
  std::optional<AppError> failure;
  bool head_judged = false;
  auto sink = [&](const HttpResponse& head, std::string_view chunk) {
    // The head comes with every chunk but is judged once, before the first bytes are stored.
    if (!head_judged) {
      head_judged = true;
      failure = judge_head(head, image.content_type);
      if (failure) return false;
    }
    // Tested before the append, so the buffer never passes the limit: with 20971000 bytes held, a
    // chunk of 1000 makes 20972000 and is dropped.
    if (image.bytes.size() + chunk.size() > kImageFetchMaxBytes) {
      failure = size_error(image.bytes.size() + chunk.size());
      return false;
    }
    image.bytes.append(chunk);
    return true;
  };
  HttpRequest request;
  request.url = std::string(address);
  auto response = client->send_streamed(request, sink);
  // Looked at before the response, so a download the callback stopped is reported with its own
  // reason, not as a transfer error.
  if (failure) return fail(std::move(*failure));
  if (!response) {
    // A refusal alone is not a failure, since another address of the same name may have connected.
    // It is reported only when the connection itself failed.
    if (refused && response.error().kind == HttpErrorKind::Connect)
      return fail(AppError::marketplace_validation("offer.transfer.image.address",
                                                   "source image host is not public (" + *refused + ")"));
    // A judged head means that at least one chunk had arrived, so the break happened in the body
    // and not in the sending.
    const std::string_view event = head_judged ? "offer.transfer.image.body" : "offer.transfer.image.send";
    return fail(app_error_from_http(AppErrorKey::Integration, event, std::move(response).error()));
  }
  // An empty body reaches no chunk: its head is judged here.
  if (!head_judged)
    if (auto judged = judge_head(*response, image.content_type)) return fail(std::move(*judged));
  // Comes after the head check, so a bad status or type is reported ahead of the empty body.
  if (image.bytes.empty()) return fail(size_error(0));
  return image;
}

}  // namespace kx::commerce
