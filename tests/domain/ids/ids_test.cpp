/*
 * Checks the builders that turn fixed texts into platform, carrier and provider identifiers, and
 * the lists of known values. A valid text comes back unchanged. An invalid one first logs an
 * AppError under the event key of its kind and then throws InvalidStaticIdentifier, which
 * run_guarded catches and hands to the installed fatal-error handler.
 */
#include "domain/ids/ids.h"

#include <gtest/gtest.h>

#include "support/app_error.h"
#include "support/fatal.h"
#include "support/log.h"

namespace kx {
namespace {

// The valid texts cover lower-case letters, digits, underscore, hyphen and dot.
TEST(DomainIds, ValidTextsBuildIdentifiers) {
  EXPECT_EQ(platform_id_from_static("allegro"), kPlatformAllegro);
  EXPECT_EQ(carrier_id_from_static("poczta_polska").as_str(), "poczta_polska");
  EXPECT_EQ(provider_id_from_static("inpost-shipx.v2").as_str(), "inpost-shipx.v2");
  EXPECT_EQ(kProviderAllegroOrderTracking.to_string(), "allegro_order_tracking");
}

struct InvalidCase {
  const char* text;
  int kind;  // 0 platform, 1 carrier, 2 provider
  std::string_view event;
};

// Each kind fails with its own event key; the fatal error carries the
// AppError's debugging form, and the AppError was logged before it.
TEST(DomainIds, RuleBreakLogsThenRaisesTheFatalError) {
  const InvalidCase cases[] = {
      {"alle gro", 0, "domain.platform.invalid_id"},
      {"dpd/x", 1, "domain.carrier.invalid_id"},
      {"erli\xc5\x82", 2, "domain.provider.invalid_id"},  // a non-ASCII letter
  };
  for (const auto& c : cases) {
    // Cleared for each case, since the size check below expects exactly one entry.
    dev_log_clear();
    std::string message;
    try {
      if (c.kind == 0) (void)platform_id_from_static(c.text);
      if (c.kind == 1) (void)carrier_id_from_static(c.text);
      if (c.kind == 2) (void)provider_id_from_static(c.text);
      // Reached only when nothing was thrown. It does not end the test, so the remaining cases
      // still run.
      ADD_FAILURE() << "no fatal error for " << c.text;
    } catch (const InvalidStaticIdentifier& fatal) {
      message = fatal.what();
    }
    AppError expected{AppErrorKey::InvalidOrderData, c.event, std::string("invalid identifier: ") + c.text};
    EXPECT_EQ(message, "invalid static domain identifier: " + expected.debug());
    auto entries = dev_log_snapshot().value();
    ASSERT_EQ(entries.size(), 1u) << c.text;
    EXPECT_EQ(entries[0].level, "ERROR");
    EXPECT_EQ(entries[0].target, c.event);
    EXPECT_EQ(entries[0].message, std::string("key=err_order_invalid_data detail=invalid identifier: ") + c.text);
  }
}

// At a command or task boundary the failure ends the operation and is
// recorded by the fatal-error handler, with the full message.
std::optional<std::string> recorded_message;
// The test passes a plain function as the handler, which cannot capture, so the message travels
// through the global above.
void record(const FatalError& error) { recorded_message = error.message; }

TEST(DomainIds, RuleBreakReachesTheFatalErrorHandlerAtTheGuard) {
  FatalHandler previous = fatal_handler_replace(&record);
  recorded_message.reset();
  bool finished = run_guarded([] { (void)carrier_id_from_static("no way"); });
  // Put back before the checks: a failing ASSERT returns at once and would leave record installed
  // for later tests.
  fatal_handler_replace(previous);
  EXPECT_FALSE(finished);
  ASSERT_TRUE(recorded_message.has_value());
  EXPECT_TRUE(
      recorded_message->starts_with("invalid static domain identifier: AppError { key: InvalidOrderData, "
                                    "event: \"domain.carrier.invalid_id\""))
      << *recorded_message;
}

TEST(DomainIds, KnownListsHoldTheValuesInUse) {
  EXPECT_EQ(std::size(kKnownPlatforms), 4u);
  EXPECT_EQ(kKnownPlatforms[2], std::string_view("inpost_merchant"));
  // A value added to or taken from a known list needs its count here changed as well.
  EXPECT_EQ(std::size(kKnownProviders), 5u);
  EXPECT_EQ(std::size(kKnownCarriers), 13u);
}

}  // namespace
}  // namespace kx
