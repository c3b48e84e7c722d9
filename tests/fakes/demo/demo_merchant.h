// fakes/demo/demo_merchant.h
//
// The demo seller's company on the InPost merchant platform: "Pracownia
// Glinka" (organisation kDemoMerchantOrg), connected from the start, with
// orders of the last three weeks (to send, sent, delivered, unpaid,
// cancelled), served page by page by the merchant stand-in. Every
// organisation, this one and those connected while the demo runs, can ship
// an order there and fetch its label (a small real PDF).
#pragma once

#include <nlohmann/json.hpp>

#include "fakes/inpost_merchant_fake.h"

namespace kx::fakes::demo {

inline constexpr const char* kDemoMerchantOrg = "org-pracownia-glinka";
inline constexpr int kDemoMerchantOrders = 24;

// The account as the account server lists it:
// {"id", "platform", "accountName", "externalAccountId", "token"}.
nlohmann::json demo_merchant_integration();

// The company's orders and the shipping path of every organisation.
void seed_merchant(InpostMerchantFake& merchant);

}  // namespace kx::fakes::demo
