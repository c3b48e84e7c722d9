/*
 * Checks the steps that come before set-up: drawing the channel key, wiring the application and
 * running work on a thread with a chosen stack size. Seeded random sources make the key
 * predictable, and no database is opened.
 */
#include "lib/startup.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

#include "platform/random.h"
#include "support/z85.h"

namespace kx {
namespace {

// Z85 writes 4 bytes as 5 characters, so 16 bytes give 20. The second source has the same seed and
// replays the bytes the key was drawn from.
TEST(Startup, ChannelKeyIsSixteenRandomBytesAsTwentyZ85Characters) {
  SeededRandomSource source(42), same(42);
  auto key = draw_channel_key(source);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 20u);
  std::vector<std::uint8_t> expected(16);
  ASSERT_TRUE(same.fill(expected));
  EXPECT_EQ(z85_decode(*key), expected);
  // The system source gives a new key each time.
  EXPECT_NE(draw_channel_key(system_random()).value(), draw_channel_key(system_random()).value());
}

TEST(Startup, ApplicationIsWiredWithTheCoreCommands) {
  SeededRandomSource source(1);
  StartupOptions options;
  options.workers = 2;
  options.random = &source;
  auto application = application_create(AppSettings::from_environment({{"KARTONIX_DATA_DIR", "/tmp/unused"}}), options);
  ASSERT_TRUE(application);
  auto& app = **application;
  EXPECT_EQ(app.channel_key.size(), 20u);
  EXPECT_EQ(app.context.runtime, app.runtime.get());
  EXPECT_NE(app.context.clock_source, nullptr);
  EXPECT_EQ(app.context.settings.data_dir, std::filesystem::path("/tmp/unused"));
  // Creation only stores the folder's path.
  EXPECT_EQ(app.context.database, nullptr);  // the set-up step has not run
  for (const char* name : {"report_client_error", "set_error_reporting_enabled", "clear_dev_logs", "get_dev_logs",
                           "get_error_reporting_enabled", "trigger_test_error"})
    EXPECT_TRUE(app.router->has(name)) << name;
}

TEST(Startup, ConfigurationThreadHasTheRequestedStack) {
  size_t stack = 0;
  std::thread::id ran_on;
  // The lambda writes to this function's locals, which are read right after the call, so the call
  // must not return before the thread has finished.
  ASSERT_TRUE(run_on_thread_with_stack(kConfigThreadStackBytes, [&] {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    ran_on = std::this_thread::get_id();
  }));
  // The system may round the size up, hence no exact comparison.
  EXPECT_GE(stack, kConfigThreadStackBytes);
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_FALSE(run_on_thread_with_stack(1, [] {}));  // below the smallest stack: refused
}

}  // namespace
}  // namespace kx
