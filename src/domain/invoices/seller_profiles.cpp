// domain/invoices/seller_profiles.cpp
#include "domain/invoices/seller_profiles.h"

#include <utility>

#include "db/statement.h"
#include "domain/invoices/invoice_text.h"
#include "support/json/record_read.h"
#include "support/text_limits.h"

// Keeps an owner's seller profiles in `invoice_seller_profiles`: it saves, lists, fetches and
// deletes them and writes them as JSON. A save runs in a fixed order: the input is normalised,
// checked for content, then for byte lengths, and only then is a transaction opened, so rejected
// input never reaches the database. The reads share one column list and one SELECT builder, and
// lookups of a single profile go through one helper. Each statement is bound to the owner, so a
// profile id of another owner behaves like an unknown one in lookups and deletes.
KX_JSON_READERS(kx::invoices::SaveInvoiceSellerProfile);

namespace kx::invoices {
namespace {

// The 23 columns in the order the header gives for the stored row; a change here has to go
// together with the row mapping in db/readers.h. The owner is not selected, since each query
// already filters on it.
constexpr std::string_view kProfileColumns =
    "id, display_name, legal_name, nip, street, post_code, city, country, email, phone, bank_account, bank_swift, "
    "krs, regon, bdo, issue_place, numbering_prefix, active, ksef_connection_id, ksef_environment, "
    "ksef_connection_status, created_at, updated_at";

// The condition is pasted into the SQL as it stands and may carry ORDER BY or LIMIT. Callers pass
// fixed text with placeholders and bind the values, so nothing from the input belongs in it.
std::string select_profiles(std::string_view condition) {
  std::string sql = "SELECT ";
  sql += kProfileColumns;
  sql += " FROM invoice_seller_profiles WHERE ";
  sql += condition;
  return sql;
}

// The stored form of the input (see the table of seller_profiles.h's record).
struct NormalisedProfile {
  SaveInvoiceSellerProfile input;
  // The id to store under: the one sent, or else the new one. `input.id` keeps what was sent and
  // stays absent for a new profile, so the save has to use this field.
  std::string id;
};

// Works in place: `p` refers to `input`, which is moved into the result only after the last edit.
// The checks that follow rely on this form, because a field of blanks becomes empty here and then
// fails the test for a required value.
NormalisedProfile normalise(SaveInvoiceSellerProfile input, std::string new_id) {
  NormalisedProfile out;
  out.id = input.id ? *input.id : std::move(new_id);
  SaveInvoiceSellerProfile& p = input;
  p.display_name = trimmed(p.display_name);
  p.legal_name = trimmed(p.legal_name);
  // The digits are gathered in a separate string because `p.nip` is still being read. A NIP typed
  // as 123-456-32-18 becomes 1234563218, the bare ten digits that the checksum demands.
  std::string digits;
  string_push_ascii_digits(p.nip, digits);
  p.nip = std::move(digits);
  p.street = trimmed(p.street);
  p.post_code = trimmed(p.post_code);
  p.city = trimmed(p.city);
  p.country = ascii_upper(trimmed(p.country));
  for (auto* field : {&p.email, &p.phone, &p.bank_account, &p.bank_swift, &p.krs, &p.regon, &p.bdo, &p.issue_place,
                      &p.ksef_connection_id})
    *field = optional_trimmed(*field);
  p.numbering_prefix = ascii_upper(trimmed(p.numbering_prefix));
  // Only an absent value takes the default; one that was sent is stored without trimming or a
  // change of case.
  if (!p.ksef_environment) p.ksef_environment = "TEST";
  out.input = std::move(input);
  return out;
}

// Expects the normalised profile. Sizes are bytes, not characters: the country takes exactly two,
// the numbering prefix 1 to 12, so a non-ASCII letter in the prefix uses up more than one.
bool valid(const SaveInvoiceSellerProfile& p) {
  return !p.display_name.empty() && !p.legal_name.empty() && !p.street.empty() && !p.post_code.empty() &&
         !p.city.empty() && p.country.size() == 2 && !p.numbering_prefix.empty() && p.numbering_prefix.size() <= 12 &&
         nip_checksum_valid(p.nip);
}

// The first field of the normalised profile over its byte bound, if any.
// The fields an invoice copies keep the invoice's own bounds for them
// (legal name as seller_name, street, post code, city, e-mail, phone); the
// others, which no record bounds, the register's bound for a name or an
// identifier, and the KSeF environment that of a short code.
std::string profile_field_too_long(std::string_view field, std::size_t limit) {
  return "pole " + std::string(field) + " jest za długie (najwyżej " + std::to_string(limit) + " bajtów)";
}

// Gives the finished message for the first field over its bound, in table order, or nothing when
// all fit. NIP, country and numbering prefix are missing from the tables because `valid` has
// already limited their size, so this check has to come after it.
std::optional<std::string> profile_overlong_field(const SaveInvoiceSellerProfile& p) {
  const std::pair<std::string_view, std::size_t> required_limits[] = {
      {"displayName", kNameTextBytes}, {"legalName", 256}, {"street", 255}, {"postCode", 32}, {"city", 128}};
  // Paired with `required_limits` by index: both arrays need the same order and length, or a field
  // is measured against another's bound and reported under the wrong name.
  const std::string* required[] = {&p.display_name, &p.legal_name, &p.street, &p.post_code, &p.city};
  for (std::size_t i = 0; i < std::size(required); ++i)
    if (text_over(*required[i], required_limits[i].second))
      return profile_field_too_long(required_limits[i].first, required_limits[i].second);
  const std::pair<std::pair<std::string_view, std::size_t>, const std::optional<std::string>*> optional[] = {
      {{"id", kNameTextBytes}, &p.id},
      {{"email", 255}, &p.email},
      {{"phone", 16}, &p.phone},
      {{"bankAccount", kNameTextBytes}, &p.bank_account},
      {{"bankSwift", kNameTextBytes}, &p.bank_swift},
      {{"krs", kNameTextBytes}, &p.krs},
      {{"regon", kNameTextBytes}, &p.regon},
      {{"bdo", kNameTextBytes}, &p.bdo},
      {{"issuePlace", kNameTextBytes}, &p.issue_place},
      {{"ksefConnectionId", kNameTextBytes}, &p.ksef_connection_id},
      {{"ksefEnvironment", kCodeTextBytes}, &p.ksef_environment}};
  for (const auto& [limit, text] : optional)
    if (text_over(*text, limit.second)) return profile_field_too_long(limit.first, limit.second);
  return std::nullopt;
}

// Shared by the lookup by id and the lookup of the active profile. The SQL has to match `id`: with
// one it needs both ?1 and ?2, without one only ?1. `event` labels a failure at any of the steps.
Result<std::optional<InvoiceSellerProfile>> one_profile(sqlite3* connection, std::string_view sql,
                                                        std::string_view owner, std::optional<std::string_view> id,
                                                        std::string_view event) {
  auto statement = TRY(db_result(Statement::prepare_cached(connection, sql), event));
  if (id) {
    TRY_STATUS(db_result(statement.bind_all(owner, *id), event));
  } else {
    TRY_STATUS(db_result(statement.bind_all(owner), event));
  }
  bool found = TRY(db_result(statement.step(), event));
  // No matching row is a success with an empty optional, which callers can tell apart from a
  // database error.
  if (!found) return std::optional<InvoiceSellerProfile>{};
  return std::optional<InvoiceSellerProfile>(TRY(db_result(db_map_seller_profile_row(statement.row()), event)));
}

}  // namespace

// Example: 1234563218 gives 6+10+21+8+15+24+15+12+7 = 118, and 118 modulo 11 is 8, equal to the
// last digit, so it passes. Separators are refused here, so input has to be reduced to digits
// first.
bool nip_checksum_valid(std::string_view nip) {
  static constexpr int kWeights[9] = {6, 5, 7, 2, 3, 4, 5, 6, 7};
  if (nip.size() != 10) return false;
  // Has to run before the sum, which turns characters into numbers by subtracting '0' and is
  // meaningful for digits only.
  for (char c : nip) {
    if (c < '0' || c > '9') return false;
  }
  int sum = 0;
  for (int i = 0; i < 9; ++i) sum += (nip[static_cast<std::size_t>(i)] - '0') * kWeights[i];
  return sum % 11 == nip[9] - '0';
}

Result<std::vector<InvoiceSellerProfile>> seller_profiles_list(sqlite3* connection, std::string_view owner) {
  // Built once and kept for later calls. Active is stored as 0 or 1, so descending order puts the
  // active profile on top, and the id settles equal display names.
  static const std::string sql = select_profiles("owner=?1 ORDER BY active DESC, display_name, id");
  auto statement = TRY(db_result(Statement::prepare_cached(connection, sql), "invoice.profile.list.prepare"));
  TRY_STATUS(db_result(statement.bind_all(owner), "invoice.profile.list.query"));
  auto profiles = db_collect_seller_profiles(statement);
  if (!profiles) {
    // A failed step and a failed column read come back alike; a column read
    // carries its own kind, a step the library's failure.
    bool read = profiles.error().kind != SqliteError::Kind::Failure;
    return fail(app_error_from_sqlite(read ? "invoice.profile.list.read" : "invoice.profile.list.query",
                                      std::move(profiles).error()));
  }
  return std::move(*profiles);
}

Result<std::string> seller_profile_save(sqlite3* connection, std::string_view owner, SaveInvoiceSellerProfile input,
                                        std::string new_id, WallTime now) {
  NormalisedProfile normalised = normalise(std::move(input), std::move(new_id));
  const SaveInvoiceSellerProfile& p = normalised.input;
  if (!valid(p))
    return fail(AppError::invoice("invoice.profile.invalid", "uzupełnij poprawne dane firmy, NIP i serię numeracji"));
  if (auto overlong = profile_overlong_field(p)) return fail(AppError::invoice("invoice.profile.invalid", *overlong));
  // One timestamp serves the whole save, so the deactivated profiles and the saved one carry the
  // same time.
  const std::string at = format_rfc3339_utc(now);
  const std::string& id = normalised.id;

  auto transaction = TRY(db_result(Transaction::begin(connection), "invoice.profile.save.transaction"));
  // Must precede the write: the unique index allows one active profile per owner, so storing a
  // second one while the old is still active would fail. It covers all profiles of the owner,
  // including the one being saved, and moves `updated_at` on each.
  if (p.active) {
    TRY_STATUS(db_result(
        db_execute_cached(connection, "UPDATE invoice_seller_profiles SET active=0, updated_at=?2 WHERE owner=?1",
                          owner, at),
        "invoice.profile.save.deactivate"));
  }
  // Decides between update and insert. The inner block ends the lookup statement before the write
  // starts.
  bool exists = false;
  {
    auto lookup = TRY(db_result(
        Statement::prepare_cached(connection, "SELECT id FROM invoice_seller_profiles WHERE id=?1 AND owner=?2"),
        "invoice.profile.save.lookup"));
    TRY_STATUS(db_result(lookup.bind_all(id, owner), "invoice.profile.save.lookup"));
    exists = TRY(db_result(lookup.step(), "invoice.profile.save.lookup"));
  }
  // An update stores `active` as sent, so saving the active profile with false leaves the owner
  // without one. The creation time and the KSeF connection status are left out of the statement
  // and keep their values.
  if (exists) {
    TRY_STATUS(db_result(
        db_execute_cached(connection,
                          "UPDATE invoice_seller_profiles SET display_name=?3, legal_name=?4, nip=?5, street=?6, "
                          "post_code=?7, city=?8, country=?9, email=?10, phone=?11, bank_account=?12, "
                          "bank_swift=?13, krs=?14, regon=?15, bdo=?16, issue_place=?17, numbering_prefix=?18, "
                          "active=?19, ksef_connection_id=?20, ksef_environment=?21, updated_at=?22 "
                          "WHERE id=?1 AND owner=?2",
                          id, owner, p.display_name, p.legal_name, p.nip, p.street, p.post_code, p.city, p.country,
                          p.email, p.phone, p.bank_account, p.bank_swift, p.krs, p.regon, p.bdo, p.issue_place,
                          p.numbering_prefix, p.active, p.ksef_connection_id, p.ksef_environment, at),
        "invoice.profile.save.update"));
  } else {
    std::int64_t any = TRY(db_result(
        db_query_i64(connection, "SELECT EXISTS(SELECT 1 FROM invoice_seller_profiles WHERE owner=?1)", owner),
        "invoice.profile.save.exists"));
    // With no profile stored yet, `any` is 0 and the new one becomes active even when sent with
    // false. The deactivation skipped above is not missed then, as there is no other row to clear.
    bool active = p.active || any == 0;
    // ?22 is used twice, so a new profile starts with equal creation and update times.
    TRY_STATUS(db_result(
        db_execute_cached(connection,
                          "INSERT INTO invoice_seller_profiles (id, owner, display_name, legal_name, nip, street, "
                          "post_code, city, country, email, phone, bank_account, bank_swift, krs, regon, bdo, "
                          "issue_place, numbering_prefix, active, ksef_connection_id, ksef_environment, "
                          "ksef_connection_status, created_at, updated_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,"
                          "?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,'NOT_CONFIGURED',?22,?22)",
                          id, owner, p.display_name, p.legal_name, p.nip, p.street, p.post_code, p.city, p.country,
                          p.email, p.phone, p.bank_account, p.bank_swift, p.krs, p.regon, p.bdo, p.issue_place,
                          p.numbering_prefix, active, p.ksef_connection_id, p.ksef_environment, at),
        "invoice.profile.save.insert"));
  }
  TRY_STATUS(db_result(transaction.commit(), "invoice.profile.save.commit"));
  return id;
}

Status seller_profile_delete(sqlite3* connection, std::string_view owner, std::string_view id) {
  // Asked before the delete, so a profile named by an invoice is reported as in use and its row
  // stays.
  std::int64_t used = TRY(db_result(
      db_query_i64(connection, "SELECT EXISTS(SELECT 1 FROM sales_invoices WHERE owner=?1 AND seller_profile_id=?2)",
                   owner, id),
      "invoice.profile.delete.used"));
  if (used != 0)
    return fail(AppError::invoice("invoice.profile.delete.used",
                                  "profil jest powiązany z dokumentami i nie może zostać usunięty"));
  int deleted = TRY(db_result(
      db_execute_cached(connection, "DELETE FROM invoice_seller_profiles WHERE owner=?1 AND id=?2", owner, id),
      "invoice.profile.delete"));
  // The count of deleted rows doubles as the existence check, which saves a separate lookup.
  if (deleted == 0) return fail(AppError::invoice("invoice.profile.not_found", "profil sprzedawcy nie istnieje"));
  return {};
}

Result<std::optional<InvoiceSellerProfile>> invoice_seller_profile_get(sqlite3* connection, std::string_view owner,
                                                                       std::string_view id) {
  static const std::string sql = select_profiles("owner=?1 AND id=?2 LIMIT 1");
  return one_profile(connection, sql, owner, id, "invoice.profile.get");
}

Result<std::optional<InvoiceSellerProfile>> seller_profile_active(sqlite3* connection, std::string_view owner) {
  static const std::string sql = select_profiles("owner=?1 AND active=1 LIMIT 1");
  return one_profile(connection, sql, owner, std::nullopt, "invoice.profile.active");
}

// The keys match those `SaveInvoiceSellerProfile` is read from, plus the connection status and the
// two timestamps, which a save does not accept.
void write_seller_profile_json(const InvoiceSellerProfile& p, json::ReplyWriter& out) {
  using json::json_map_entry_opt_str;
  using json::json_map_entry_str;
  out.begin_object();
  json_map_entry_str(out, "id", p.id);
  json_map_entry_str(out, "displayName", p.display_name);
  json_map_entry_str(out, "legalName", p.legal_name);
  json_map_entry_str(out, "nip", p.nip);
  json_map_entry_str(out, "street", p.street);
  json_map_entry_str(out, "postCode", p.post_code);
  json_map_entry_str(out, "city", p.city);
  json_map_entry_str(out, "country", p.country);
  json_map_entry_opt_str(out, "email", p.email);
  json_map_entry_opt_str(out, "phone", p.phone);
  json_map_entry_opt_str(out, "bankAccount", p.bank_account);
  json_map_entry_opt_str(out, "bankSwift", p.bank_swift);
  json_map_entry_opt_str(out, "krs", p.krs);
  json_map_entry_opt_str(out, "regon", p.regon);
  json_map_entry_opt_str(out, "bdo", p.bdo);
  json_map_entry_opt_str(out, "issuePlace", p.issue_place);
  json_map_entry_str(out, "numberingPrefix", p.numbering_prefix);
  json::json_entry_bool(out, "active", p.active);
  json_map_entry_opt_str(out, "ksefConnectionId", p.ksef_connection_id);
  json_map_entry_str(out, "ksefEnvironment", p.ksef_environment);
  json_map_entry_str(out, "ksefConnectionStatus", p.ksef_connection_status);
  json_map_entry_str(out, "createdAt", p.created_at);
  json_map_entry_str(out, "updatedAt", p.updated_at);
  out.end_object();
}

void write_seller_profile_list_json(const std::vector<InvoiceSellerProfile>& profiles, json::ReplyWriter& out) {
  out.begin_array();
  for (const auto& profile : profiles) write_seller_profile_json(profile, out);
  out.end_array();
}

}  // namespace kx::invoices
