/*
 * Reads typed values out of a result row without letting SQLite convert them silently. Each getter
 * first asks column_type for the storage class, which also checks the index, and reads the value
 * only when that class is accepted. Text goes through read_text for its UTF-8 check, and a refusal
 * becomes an SqliteError whose message names the index.
 */
#include "db/row.h"

namespace kx {
namespace {

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

SqliteError invalid_index(int index) {
  return SqliteError{SqliteError::Kind::InvalidColumnIndex, SQLITE_RANGE,
                     "Invalid column index: " + std::to_string(index)};
}

// A NULL in column 2 named sku gives "Invalid column type Null at index: 2, name: sku". SQLite may
// return no name when memory runs out, and the name is then left empty.
SqliteError invalid_type(const Row& row, int index, int type) {
  const char* name = sqlite3_column_name(row.raw(), index);
  return SqliteError{SqliteError::Kind::InvalidColumnType, SQLITE_MISMATCH,
                     "Invalid column type " + std::string(storage_class_name(type)) +
                         " at index: " + std::to_string(index) + ", name: " + (name ? name : "")};
}

// The storage class of column `index`, or the index failure.
SqlResult<int> column_type(const Row& row, int index) {
  // Checked before SQLite is asked, because its result for an index out of range is undefined.
  if (index < 0 || index >= row.column_count()) return sql_fail(invalid_index(index));
  return sqlite3_column_type(row.raw(), index);
}

SqlResult<std::string> read_text(const Row& row, int index) {
  // The text must be fetched before its length: sqlite3_column_text may convert the value to
  // UTF-8, and the byte count has to be that of the converted text. Using the length keeps
  // embedded zero bytes, and the copy outlives the next step.
  const unsigned char* text = sqlite3_column_text(row.raw(), index);
  int length = sqlite3_column_bytes(row.raw(), index);
  std::string value(text ? reinterpret_cast<const char*>(text) : "", text ? static_cast<size_t>(length) : 0);
  if (!is_valid_utf8(value))
    return sql_fail(
        SqliteError{SqliteError::Kind::Conversion, SQLITE_MISMATCH,
                    "Conversion error from type Text at index: " + std::to_string(index) + ", invalid utf-8 sequence"});
  return value;
}

}  // namespace

SqlResult<std::string> row_get_string(const Row& row, int index) {
  int type = TRY(column_type(row, index));
  if (type != SQLITE_TEXT) return sql_fail(invalid_type(row, index, type));
  return read_text(row, index);
}

SqlResult<std::optional<std::string>> row_get_opt_string(const Row& row, int index) {
  int type = TRY(column_type(row, index));
  if (type == SQLITE_NULL) return std::optional<std::string>();
  if (type != SQLITE_TEXT) return sql_fail(invalid_type(row, index, type));
  return std::optional<std::string>(TRY(read_text(row, index)));
}

SqlResult<std::int64_t> row_get_i64(const Row& row, int index) {
  int type = TRY(column_type(row, index));
  if (type != SQLITE_INTEGER) return sql_fail(invalid_type(row, index, type));
  return static_cast<std::int64_t>(sqlite3_column_int64(row.raw(), index));
}

SqlResult<std::optional<std::int64_t>> row_get_opt_i64(const Row& row, int index) {
  int type = TRY(column_type(row, index));
  if (type == SQLITE_NULL) return std::optional<std::int64_t>();
  if (type != SQLITE_INTEGER) return sql_fail(invalid_type(row, index, type));
  return std::optional<std::int64_t>(sqlite3_column_int64(row.raw(), index));
}

SqlResult<double> row_get_f64(const Row& row, int index) {
  int type = TRY(column_type(row, index));
  // A sum over the integers 2 and 3 arrives as INTEGER 5 and is read as 5.0; beyond 2^53 the
  // conversion may round.
  if (type == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(row.raw(), index));
  if (type != SQLITE_FLOAT) return sql_fail(invalid_type(row, index, type));
  return sqlite3_column_double(row.raw(), index);
}

SqlResult<std::optional<double>> row_get_opt_f64(const Row& row, int index) {
  int type = TRY(column_type(row, index));
  // NULL is settled here because row_get_f64 would refuse it; integers still convert through that
  // call.
  if (type == SQLITE_NULL) return std::optional<double>();
  return std::optional<double>(TRY(row_get_f64(row, index)));
}

SqlResult<bool> row_get_bool(const Row& row, int index) {
  int type = TRY(column_type(row, index));
  if (type != SQLITE_INTEGER) return sql_fail(invalid_type(row, index, type));
  return sqlite3_column_int64(row.raw(), index) != 0;
}

}  // namespace kx
