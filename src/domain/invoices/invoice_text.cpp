// domain/invoices/invoice_text.cpp
#include "domain/invoices/invoice_text.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kx::invoices {

// Shifts the instant by whole 86400-second spans first, then breaks it down in the local zone and
// prints it zero-padded, so the texts sort by date.
std::string local_date_text(WallTime time, int days_ahead) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time) + static_cast<std::time_t>(days_ahead) * 86400;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return text;
}

}  // namespace kx::invoices
