// domain/invoices/seller_profiles.h
//
// Seller profiles: the seller's company data from which invoices are drafted
// and numbered (`invoice_seller_profiles`). An owner keeps any number of
// profiles and at most one active one (a unique partial index holds that);
// the very first profile of an owner is made active whatever it asks for.
// The KSeF exchange moves `ksef_connection_status`; saves never touch it.
//
// Every function takes the held connection; the caller owns the lock.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "db/readers.h"
#include "support/app_error.h"
#include "support/json/record.h"
#include "support/json/reply_writer.h"
#include "support/time.h"

namespace kx::invoices {

// The stored profile: the 23 columns in table order (db/readers.h).
using InvoiceSellerProfile = SellerProfileRow;

// The argument `input` of `save_invoice_seller_profile`, as sent.
struct SaveInvoiceSellerProfile {
  std::optional<std::string> id;  // absent: a new UUID
  std::string display_name;
  std::string legal_name;
  std::string nip;
  std::string street;
  std::string post_code;
  std::string city;
  std::string country;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> bank_account;
  std::optional<std::string> bank_swift;
  std::optional<std::string> krs;
  std::optional<std::string> regon;
  std::optional<std::string> bdo;
  std::optional<std::string> issue_place;
  std::string numbering_prefix;
  bool active = false;
  std::optional<std::string> ksef_connection_id;
  std::optional<std::string> ksef_environment;  // absent: "TEST"
  bool operator==(const SaveInvoiceSellerProfile&) const = default;
};

constexpr auto json_record(std::type_identity<SaveInvoiceSellerProfile>) {
  using namespace kx::json;
  using R = SaveInvoiceSellerProfile;
  return record<R>("SaveInvoiceSellerProfile", field("id", &R::id), field("displayName", &R::display_name),
                   field("legalName", &R::legal_name), field("nip", &R::nip), field("street", &R::street),
                   field("postCode", &R::post_code), field("city", &R::city), field("country", &R::country),
                   field("email", &R::email), field("phone", &R::phone), field("bankAccount", &R::bank_account),
                   field("bankSwift", &R::bank_swift), field("krs", &R::krs), field("regon", &R::regon),
                   field("bdo", &R::bdo), field("issuePlace", &R::issue_place),
                   field("numberingPrefix", &R::numbering_prefix), defaulted("active", &R::active),
                   field("ksefConnectionId", &R::ksef_connection_id), field("ksefEnvironment", &R::ksef_environment));
}

// Exactly ten ASCII digits whose weighted sum (6 5 7 2 3 4 5 6 7) modulo 11
// equals the tenth; a remainder of 10 never matches.
bool nip_checksum_valid(std::string_view nip);

// The owner's profiles, the active one first, then by display name (byte
// order) and id. Database "invoice.profile.list.prepare" / ".query" / ".read".
[[nodiscard]] Result<std::vector<InvoiceSellerProfile>> seller_profiles_list(sqlite3* connection,
                                                                             std::string_view owner);

// Normalises, checks (Invoice "invoice.profile.invalid") and stores the
// profile in one transaction; the profile's id. `new_id` gives the id of a
// profile sent without one.
[[nodiscard]] Result<std::string> seller_profile_save(sqlite3* connection, std::string_view owner,
                                                      SaveInvoiceSellerProfile input, std::string new_id, WallTime now);

// Refused while any invoice of the owner names the profile (Invoice
// "invoice.profile.delete.used"); an unknown id: "invoice.profile.not_found".
[[nodiscard]] Status seller_profile_delete(sqlite3* connection, std::string_view owner, std::string_view id);

// One profile by id, or none; Database "invoice.profile.get".
[[nodiscard]] Result<std::optional<InvoiceSellerProfile>> invoice_seller_profile_get(sqlite3* connection,
                                                                                     std::string_view owner,
                                                                                     std::string_view id);

// The owner's active profile, or none; Database "invoice.profile.active".
[[nodiscard]] Result<std::optional<InvoiceSellerProfile>> seller_profile_active(sqlite3* connection,
                                                                                std::string_view owner);

// One profile object (23 keys in column order) and the list reply.
void write_seller_profile_json(const InvoiceSellerProfile& profile, json::ReplyWriter& out);
void write_seller_profile_list_json(const std::vector<InvoiceSellerProfile>& profiles, json::ReplyWriter& out);

}  // namespace kx::invoices

KX_JSON_EXTERN_READERS(kx::invoices::SaveInvoiceSellerProfile);
