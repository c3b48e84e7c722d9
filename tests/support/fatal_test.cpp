/*
 * Checks how a thrown payload becomes a fatal-error record, how that record reaches the one
 * handler shared by the whole process, and what happens when the process ends. Tests that swap the
 * handler in the running process put the earlier one back, through FatalProbe or by hand, because
 * the handler outlives a test. The death tests restore nothing: EXPECT_DEATH runs its statement in
 * a child process, so the handler installed there goes with it.
 */
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/app_error.h"
#include "support/fatal_probe.h"

namespace kx {
namespace {

using testing::FatalProbe;

struct PayloadCase {
  const char* name;
  void (*thrower)();
  // nullopt means the payload has no text at all, which is not the same as an empty message.
  std::optional<std::string> message;
};

TEST(FatalError, MessageIsTheTextPayloadOnly) {
  const PayloadCase cases[] = {
      {"std::exception", [] { throw std::runtime_error("boom"); }, "boom"},
      {"std::string", [] { throw std::string("text built at run time"); }, "text built at run time"},
      {"literal", [] { throw "a literal"; }, "a literal"},
      // Payloads that are not text carry no message.
      {"int", [] { throw 42; }, std::nullopt},
      {"struct", [] { throw PayloadCase{}; }, std::nullopt},
  };
  for (const auto& c : cases) {
    FatalError error;
    try {
      c.thrower();
    } catch (...) {
      error = fatal_error_from_current_exception();
    }
    EXPECT_EQ(error.message, c.message) << c.name;
    EXPECT_EQ(error.location, std::nullopt) << c.name;
  }
}

TEST(FatalError, NoActiveExceptionGivesAnEmptyRecord) {
  FatalError error = fatal_error_from_current_exception();
  EXPECT_EQ(error.message, std::nullopt);
}

TEST(FatalError, RunGuardedPassesAnEscapingExceptionThroughTheHandlerOnce) {
  // Its constructor empties the shared list of errors, so the count of one below comes from this
  // test alone.
  FatalProbe probe;
  EXPECT_TRUE(run_guarded([] {}));
  EXPECT_TRUE(probe.seen().empty());
  EXPECT_FALSE(run_guarded([] { throw std::logic_error("broken invariant"); }));
  auto seen = probe.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].message, "broken invariant");
}

TEST(FatalError, ReplaceReturnsTheDefaultWhenNoneWasInstalled) {
  // Passing null selects the default handler. The last line of the test both checks this and puts
  // the earlier handler back.
  FatalHandler before = fatal_handler_replace(nullptr);
  EXPECT_EQ(fatal_handler_current(), &fatal_default_handler);
  EXPECT_EQ(fatal_handler_replace(before), &fatal_default_handler);
}

// The handler in the next test captures nothing, so it reaches the test's local list through this
// pointer.
std::vector<std::string>* nested_calls = nullptr;

TEST(FatalError, AFaultInsideTheHandlerDoesNotReenterIt) {
  std::vector<std::string> calls;
  nested_calls = &calls;
  FatalHandler previous = fatal_handler_replace([](const FatalError& error) {
    nested_calls->push_back(error.message.value_or(""));
    raise_fatal_error(FatalError{"inner", std::nullopt});  // goes to the default handler
    throw std::runtime_error("handler failed");            // swallowed
  });
  // The handler records "outer", its nested raise bypasses it, and its exception does not get out
  // of this call, so the restore on the next line runs and the list holds one entry.
  raise_fatal_error(FatalError{"outer", std::nullopt});
  fatal_handler_replace(previous);
  EXPECT_EQ(calls, std::vector<std::string>{"outer"});
}

TEST(FatalError, LocationTextIsFileLineColumn) {
  auto here = std::source_location::current();
  std::string text = fatal_location_text(here);
  EXPECT_EQ(text,
            std::string(here.file_name()) + ":" + std::to_string(here.line()) + ":" + std::to_string(here.column()));
}

TEST(FatalErrorDeath, TerminateGoesThroughTheHandlerThenThePreviousTerminateHandler) {
  EXPECT_DEATH(
      {
        fatal_handler_replace([](const FatalError& error) {
          std::fprintf(stderr, "handler saw: %s\n", error.message.value_or("-").c_str());
        });
        fatal_install_terminate_bridge();
        try {
          throw std::runtime_error("escaped everything");
        } catch (...) {
          // Called inside the catch block so that the exception is still the current one when the
          // terminate handler looks for it.
          std::terminate();
        }
      },
      "handler saw: escaped everything");
}

TEST(FatalErrorDeath, FatalAbortCarriesItsLocation) {
  EXPECT_DEATH(
      {
        fatal_handler_replace(nullptr);
        fatal_abort("check failed");
      },
      "fatal internal error at .*fatal_test.cpp:[0-9]+:[0-9]+: check failed");
}

TEST(FatalErrorDeath, AFailedMustGoesThroughTheHandler) {
  // The pattern is a regular expression, hence the escaped parentheses. The message names the
  // macro's argument as written, then the error's key and event.
  EXPECT_DEATH(
      {
        fatal_handler_replace([](const FatalError& error) {
          std::fprintf(stderr, "handler saw: %s\n", error.message.value_or("-").c_str());
        });
        Result<int> failed = fail(AppError{AppErrorKey::Offer, "offer.test.must", "local detail"});
        (void)MUST(failed);
      },
      "handler saw: MUST\\(failed\\) failed: Offer offer.test.must");
}

}  // namespace
}  // namespace kx
