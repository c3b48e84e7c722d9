// tests/support/test_pch.h
//
// The precompiled header of every test binary and of the stand-ins
// (tests/fakes): GoogleTest, nlohmann's JSON and the standard headers most
// test files use, parsed once per build instead of once per test file.
// Only third-party and standard headers belong here: a project header in
// this list would rebuild every test on each edit of it. Test files keep
// their own includes; this header only makes them cheap.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
