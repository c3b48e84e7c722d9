// integrations/offers/offer_editor_services.h
//
// What the offer editor's platform steps need from outside, one set per
// command run: the clock, each platform's services (bases, tokens, the
// report of a refused Erli key) and the connected logins of a platform.
// Tests fill it with their stand-ins; the commands with
// `offer_editor_services`.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "integrations/allegro/offer_services.h"
#include "integrations/erli/client.h"
#include "integrations/inpost_merchant/offer_details.h"
#include "support/time.h"

namespace kx {
struct AppContext;
struct AccountServer;
}  // namespace kx

namespace kx::commerce {

struct OfferEditorServices {
  Clock* clock = nullptr;  // none: the system clock
  allegro::AllegroOfferServices allegro;
  erli::ErliServices erli;
  inpost_merchant::InpostMerchantOfferServices inpost_merchant;
  // The signed-in owner's connected logins of a platform.
  std::function<std::vector<std::string>(std::string_view platform)> platform_logins;

  Clock& clock_or_system() const;
};

// The services of one command run; `context` and `server` must outlive them.
OfferEditorServices offer_editor_services(AppContext& context, const AccountServer& server);

}  // namespace kx::commerce
