// domain/returns/return_sync_summary.h
//
// The reply of a marketplace return synchronisation, the same for every
// platform: {"accountsSynced","fetched","saved","pendingRefunds",
// "setAside":[{"account","returnId","reason"},...]}. A return set aside is
// one the save or transition rules refused: the run stored the others and
// names it here with the refusal's text; the next run meets it again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx::json {
class ReplyWriter;
}

namespace kx::returns {

struct SetAsideReturn {
  std::string account;    // the marketplace login
  std::string return_id;  // the marketplace's return id
  std::string reason;     // the refusal's detail
  bool operator==(const SetAsideReturn&) const = default;
};

struct ReturnSyncSummary {
  std::uint32_t accounts_synced = 0;
  std::uint32_t fetched = 0;
  std::uint32_t saved = 0;
  std::uint32_t pending_refunds = 0;
  std::vector<SetAsideReturn> set_aside;
  bool operator==(const ReturnSyncSummary&) const = default;
};

void write_return_sync_summary_json(const ReturnSyncSummary& summary, json::ReplyWriter& out);

}  // namespace kx::returns
