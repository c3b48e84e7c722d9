// domain/returns/return_sync_summary.cpp
//
// See return_sync_summary.h.

#include "domain/returns/return_sync_summary.h"

#include "support/json/reply_writer.h"

namespace kx::returns {

// Writes the summary as one JSON object straight into the writer: four counters first, then the
// set-aside returns as an array of objects in the vector's order. With nothing set aside the array
// is still written, empty, so a reader finds the key in every reply.
void write_return_sync_summary_json(const ReturnSyncSummary& summary, json::ReplyWriter& out) {
  out.begin_object();
  json::json_entry_u64(out, "accountsSynced", summary.accounts_synced);
  json::json_entry_u64(out, "fetched", summary.fetched);
  json::json_entry_u64(out, "saved", summary.saved);
  json::json_entry_u64(out, "pendingRefunds", summary.pending_refunds);
  out.key("setAside");
  out.begin_array();
  for (const auto& entry : summary.set_aside) {
    out.begin_object();
    json::json_map_entry_str(out, "account", entry.account);
    json::json_map_entry_str(out, "returnId", entry.return_id);
    json::json_map_entry_str(out, "reason", entry.reason);
    out.end_object();
  }
  out.end_array();
  out.end_object();
}

}  // namespace kx::returns
