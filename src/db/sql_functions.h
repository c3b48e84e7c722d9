// db/sql_functions.h
//
// The application's own SQL functions, registered on every connection that
// db_open_and_migrate opens (before the migration runs). All are
// deterministic and innocuous, and each has a C++ twin that the program
// uses where it decides the same question outside SQL, so a rule evaluated
// in a statement and in code gives one answer:
//
//   kx_lower(text)            utf8_to_lower (support/unicode.h): the simple
//                             lower-case mapping over all of Unicode, where
//                             SQLite's lower() folds only A-Z. NULL stays NULL.
//   kx_seconds_between(a, b)  whole_seconds_between: the whole seconds from
//                             instant a to instant b (truncated toward zero),
//                             both RFC 3339 texts as support/json/datetime.h
//                             reads them; NULL when either does not read.
//   kx_instant_ns(a)          instant_nanoseconds: the nanoseconds from
//                             1970-01-01T00:00:00Z to instant a; NULL when
//                             it does not read.
//
// Stored triggers use SQLite's built-in functions only, so that a plain
// connection (the sqlite3 shell) can still write every table; these
// serve the statements of the program.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "db/sqlite_error.h"
#include "support/time.h"

namespace kx {

[[nodiscard]] SqlStatus db_register_sql_functions(sqlite3* connection);

// Whole seconds from `earlier` (an RFC 3339 text) to `later`; absent when
// the text does not read. Exact at nanosecond precision over the whole
// representable range (no overflow for instants centuries apart).
std::optional<std::int64_t> whole_seconds_between(std::string_view earlier, WallTime later);

// Nanoseconds since 1970-01-01T00:00:00Z of an RFC 3339 text; absent when
// it does not read. whole_seconds_between(a, later) >= s > 0 exactly when
// instant_nanoseconds(a) <= nanoseconds of `later` - s * 1e9.
std::optional<std::int64_t> instant_nanoseconds(std::string_view text);
std::int64_t instant_nanoseconds(WallTime time);

}  // namespace kx
