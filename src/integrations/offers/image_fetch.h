// integrations/offers/image_fetch.h
//
// The download of one image an offer refers to, so that a copy of it can be
// uploaded to a marketplace (an offer transfer's copies, the images queued
// for an InPost merchant offer). Nothing is stored and nothing retried: the
// caller decides what a failure means.
//
// The address is outside input (a source offer's document), so the fetch
// reaches only public hosts and reads a bounded body:
//   1. only "http://" and "https://" addresses, compared byte for byte;
//   2. every connection, the first and each one a redirect opens, goes only
//      to an address that is not loopback, private, link-local, unspecified,
//      multicast or reserved; the check is made on the address the name
//      resolved to, just before connecting (so a name that resolves to a
//      private address, or a redirect to one, is refused);
//   3. the final status must be 2xx;
//   4. the content type (Content-Type before ";", trimmed; "image/jpeg" when
//      absent or not readable) must be exactly one of image/jpeg, image/png,
//      image/gif, image/webp; it is checked before the body is read;
//   5. the body, read as it streams, must have 1 to 20 MiB: the download
//      stops as soon as it grows past the limit.
//
// Test builds only (KARTONIX_TEST_KEYS), the setting
// KARTONIX_TEST_IMAGE_FETCH_ALLOW_LOOPBACK=1 lets the fetch reach loopback
// addresses (127.0.0.0/8, ::1), where the stand-ins serve; every other
// build ignores it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/app_error.h"

namespace kx {
struct AppSettings;
}

namespace kx::commerce {

inline constexpr std::size_t kImageFetchMaxBytes = 20 * 1024 * 1024;

struct FetchedImage {
  std::string content_type;  // one of the four image types
  std::string bytes;
};

// Which addresses the fetch may connect to beyond public ones.
struct ImageFetchPolicy {
  bool allow_loopback = false;
};

// The policy of this build and these settings: loopback only in a test
// build whose settings ask for it.
ImageFetchPolicy image_fetch_policy(const AppSettings& settings);

// True when an address (numeric text, "10.0.0.1", "::ffff:127.0.0.1") may be
// connected to under `policy`. Unreadable text is refused.
bool image_fetch_address_allowed(std::string_view address, const ImageFetchPolicy& policy);

// Failures, each an AppError:
//   MarketplaceValidation "offer.transfer.image.url"      "image address is not a valid URL: {address}"
//   MarketplaceValidation "offer.transfer.image.address"  "source image host is not public ({ip})"
//   Integration           "offer.transfer.image.send"     the HTTP client's text
//   Integration           "offer.transfer.image.response" "source image responded with {code} {reason}"
//   MarketplaceValidation "offer.transfer.image.type"     "source address is not an image ({type})"
//   Integration           "offer.transfer.image.body"     the HTTP client's text
//   MarketplaceValidation "offer.transfer.image.size"     "source image has an unsupported size ({n} B)"
[[nodiscard]] Result<FetchedImage> offer_image_fetch(std::string_view address, const ImageFetchPolicy& policy);

}  // namespace kx::commerce
