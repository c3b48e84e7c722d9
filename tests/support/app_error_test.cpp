#include "support/app_error.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/log.h"
#include "support/step_error.h"

namespace kx {
namespace {

TEST(AppError, EveryDisplayFormReadsAsItsKindOnTheWire) {
  for (int value = 0; value < kAppErrorKindCount; ++value) {
    auto key = static_cast<AppErrorKey>(value);
    AppError error{key, "test.error", ""};
    EXPECT_EQ(app_error_key_from_wire_code(error.display()), key) << error.display();
    EXPECT_EQ(app_error_key_from_wire_code(app_error_code(key)), key) << error.display();
  }
}

struct WireCase {
  const char* text;
  std::optional<AppErrorKey> key;
};

TEST(AppError, WireCodeTable) {
  const WireCase cases[] = {
      {"i18n:err_server_no_session", AppErrorKey::ServerNoSession},
      {" err_server_no_session ", AppErrorKey::ServerNoSession},
      {"i18n: err_server_no_session\xc2\xa0", AppErrorKey::ServerNoSession},
      // Prefix tested before trimming: a blank before it keeps it in the text.
      {" i18n:err_server_no_session", std::nullopt},
      {"i18n:", std::nullopt},
      {"i18n:   ", std::nullopt},
      {"ERR_SERVER_NO_SESSION", std::nullopt},
      {"err_rate_try_later", std::nullopt},
      {"connection reset", std::nullopt},
  };
  for (const auto& c : cases) {
    dev_log_clear();
    EXPECT_EQ(app_error_key_from_wire_code(c.text), c.key) << c.text;
    EXPECT_TRUE(dev_log_snapshot().value().empty()) << c.text;
  }
}

struct StepCase {
  StepFailure kind;
  const char* text;
  AppErrorKey key;
  bool logged;
};

// A kind that names an AppError kind decides the key whatever the text reads
// as; without `told` the other kinds give a message's error, never a kind
// read from the text.
TEST(AppError, AStepErrorsKindDecidesTheKeyBeforeItsText) {
  const StepCase cases[] = {
      {StepFailure::Unauthorized, "err_backend_database", AppErrorKey::ServerUnauthorized, false},
      {StepFailure::Unauthorized, "connection reset", AppErrorKey::ServerUnauthorized, false},
      {StepFailure::NoSession, "i18n:err_server_unavailable", AppErrorKey::ServerNoSession, false},
      {StepFailure::Failed, "i18n:err_server_unauthorized", AppErrorKey::Integration, true},
      {StepFailure::Failed, "connection reset", AppErrorKey::Integration, true},
      {StepFailure::Unavailable, "err_server_unavailable", AppErrorKey::Integration, true},
      {StepFailure::Unavailable, "i18n:err_marketplace_unavailable", AppErrorKey::Integration, true},
      {StepFailure::NotFound, "err_account_not_found", AppErrorKey::Integration, true},
      {StepFailure::RateLimited, "err_rate_try_later", AppErrorKey::Integration, true},
  };
  for (const auto& c : cases) {
    dev_log_clear();
    AppError error = app_error_from_step(StepError::of(c.kind, c.text, 401));
    EXPECT_EQ(error.key, c.key) << c.text;
    EXPECT_EQ(error.event, "application.error.propagated") << c.text;
    EXPECT_EQ(error.detail, c.text);
    EXPECT_EQ(!dev_log_snapshot().value().empty(), c.logged) << c.text;
  }
}

// A kind the step was told travels as that kind, whatever its text reads as;
// only Unauthorized and NoSession come before it.
TEST(AppError, AStepErrorsToldKindDecidesBeforeItsText) {
  struct ToldCase {
    StepError error;
    AppErrorKey key;
  };
  AppError shown{AppErrorKey::MarketplaceValidation, "test.step.told", "refused"};
  shown.notice = "err_some_notice";
  const ToldCase cases[] = {
      {StepError::telling(AppErrorKey::MarketplaceTokenUnavailable), AppErrorKey::MarketplaceTokenUnavailable},
      {StepError::from_app_error(shown), AppErrorKey::MarketplaceValidation},
      {StepError{StepFailure::Failed, "connection reset", 0, AppErrorKey::Offer}, AppErrorKey::Offer},
      {StepError{StepFailure::Unavailable, "i18n:err_server_unavailable", 503, AppErrorKey::Pickup},
       AppErrorKey::Pickup},
      {StepError{StepFailure::NoSession, "x", 0, AppErrorKey::Offer}, AppErrorKey::ServerNoSession},
  };
  for (const auto& c : cases) {
    dev_log_clear();
    AppError error = app_error_from_step(c.error);
    EXPECT_EQ(error.key, c.key) << c.error.text;
    EXPECT_EQ(error.event, "application.error.propagated") << c.error.text;
    EXPECT_EQ(error.detail, c.error.text);
    EXPECT_TRUE(dev_log_snapshot().value().empty()) << c.error.text;  // logged when it was made, if at all
  }
  EXPECT_EQ(StepError::telling(AppErrorKey::MarketplaceTokenUnavailable).text, "err_marketplace_token_unavailable");
  EXPECT_EQ(StepError::from_app_error(shown).text, "i18n:err_some_notice");
}

// A message of the program is an Integration error whatever it reads as.
TEST(AppError, AMessageIsNeverReadAsACode) {
  for (const char* text : {"Brak przesyłek do odbioru", "i18n:err_server_unauthorized", "err_offer_operation"}) {
    dev_log_clear();
    AppError error = app_error_from_message(text);
    EXPECT_EQ(error.key, AppErrorKey::Integration) << text;
    EXPECT_EQ(error.event, "application.error.propagated") << text;
    EXPECT_EQ(error.detail, text);
    EXPECT_FALSE(dev_log_snapshot().value().empty()) << text;
  }
}

TEST(AppError, ConstructorLogsOneErrorEntry) {
  dev_log_clear();
  AppError error = app_error_new_str(AppErrorKey::Offer, "offer.save.revision_conflict", "");
  EXPECT_EQ(error.display(), "i18n:err_offer_operation");
  EXPECT_EQ(error.into_ipc_error(), "\"i18n:err_offer_operation\"");
  auto entries = dev_log_snapshot().value();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, "ERROR");
  EXPECT_EQ(entries[0].target, "offer.save.revision_conflict");
  EXPECT_EQ(entries[0].message, "key=err_offer_operation detail=");
}

TEST(AppError, DebugFormQuotesFields) {
  AppError error{AppErrorKey::InvalidOrderData, "domain.platform.invalid_id", "invalid identifier: a\"b"};
  EXPECT_EQ(error.debug(),
            "AppError { key: InvalidOrderData, event: \"domain.platform.invalid_id\", detail: \"invalid identifier: "
            "a\\\"b\" }");
}

Result<int> half(int value) {
  if (value % 2) return fail(AppError{AppErrorKey::Integration, "test.half.odd", ""});
  return value / 2;
}

Result<int> quarter(int value) {
  int halved = TRY(half(value));
  return TRY(half(halved));
}

TEST(AppError, TryPropagatesTheFirstFailure) {
  EXPECT_EQ(quarter(8).value(), 2);
  EXPECT_EQ(quarter(6).error().event, "test.half.odd");
}

}  // namespace
}  // namespace kx
