#include "db/database.h"

namespace kx {

Database::Database(sqlite3* connection) : connection_(connection) {}
Database::~Database() {
  if (connection_) sqlite3_close_v2(connection_);
}

Database::Locked Database::lock() { return Locked{mutex_.lock(), connection_}; }

}  // namespace kx
