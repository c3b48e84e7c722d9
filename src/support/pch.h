// support/pch.h
//
// The precompiled header of the modules under src/ that read or write JSON:
// nlohmann's JSON (the costliest header of the program, about four seconds
// of compiler time per file that includes it) and the standard headers most
// modules use. Only third-party and standard headers belong here: a project
// header in this list would rebuild every module on each edit of it.
// Sources keep their own includes; this header only makes them cheap (the
// fuzz targets under fuzz/ compile without it).
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
