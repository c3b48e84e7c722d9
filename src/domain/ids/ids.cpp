/*
 * Turns a text that breaks the identifier rule into an exception whose message carries the
 * AppError's debug form.
 */
#include "domain/ids/ids.h"

#include "support/app_error.h"

namespace kx::ids_detail {

void raise_invalid_identifier(std::string_view event, std::string_view text) {
  AppError error = AppError::invalid_order_data(event, "invalid identifier: " + std::string(text));
  throw InvalidStaticIdentifier("invalid static domain identifier: " + error.debug());
}

}  // namespace kx::ids_detail
