// The list pages read derived tables kept by triggers and count in one
// grouping pass; these tests hold them to the straightforward form: every
// order classified afresh from its rows, every figure its own statement, the
// shipment groups rebuilt per call with window functions. Generated
// registers (buckets around the 61-day boundary, merged shipment groups,
// letters outside ASCII, overrides, display names) and generated queries
// must give identical pages, also after other writers change the rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "db/list_tables.h"
#include "domain/orders/dashboard.h"
#include "domain/orders/list_filters.h"
#include "domain/orders/orders_fixture.h"
#include "domain/orders/orders_page.h"
#include "domain/orders/shipments_page.h"
#include "support/unicode.h"

namespace kx::orders {
namespace {

using testing::at;
using testing::exec;

// ---- the straightforward form -------------------------------------------

constexpr std::string_view kClassified = R"sql(
WITH base AS (
  SELECT o.id, o.owner, o.marketplace, o.account_name, o.carrier, o.external_order_id, o.external_updated_at,
    o.buyer_id, o.delivery_id, o.canonical_status, o.local_status,
    CASE WHEN EXISTS (SELECT 1 FROM shipments s WHERE s.order_db_id = o.id AND s.owner = o.owner AND s.status = 'DELIVERED') THEN 'DELIVERED'
         WHEN EXISTS (SELECT 1 FROM shipments s WHERE s.order_db_id = o.id AND s.owner = o.owner
                      AND s.status IN ('CREATED', 'IN_TRANSIT', 'READY_FOR_PICKUP')) THEN 'SHIPPED'
         ELSE o.canonical_fulfillment_status END AS eff_fulfillment,
    (SELECT MIN(oi.bought_at) FROM order_items oi WHERE oi.order_db_id = o.id) AS bought_at,
    EXISTS (SELECT 1 FROM shipments s WHERE s.order_db_id = o.id AND s.owner = o.owner
            AND s.status NOT IN ('CANCELED', 'FAILED')) AS has_shipment
  FROM orders o WHERE o.owner = ?1),
classified AS (
  SELECT b.id AS order_id, b.marketplace, COALESCE(b.account_name, '') AS account_name,
    COALESCE(NULLIF(i.display_name, ''), b.account_name, '') AS account_display_name,
    b.external_updated_at, b.has_shipment, COALESCE(NULLIF(b.carrier, ''), 'other') AS carrier, d.delivery_method_name,
    CASE WHEN b.local_status = 'ARCHIVED' THEN 'archiwum'
         WHEN b.canonical_status = 'CANCELED' OR b.eff_fulfillment = 'CANCELED' THEN 'anulowane'
         WHEN b.canonical_status = 'PENDING_PAYMENT' THEN 'nieoplacone'
         WHEN b.local_status = 'SHIPPED' OR b.eff_fulfillment IN ('SHIPPED', 'DELIVERED') THEN 'wyslane'
         WHEN b.bought_at IS NOT NULL AND kx_seconds_between(b.bought_at, ?2) >= 5270400 THEN 'archiwum'
         ELSE 'do_wyslania' END AS derived_status,
    kx_lower(b.external_order_id || ' ' || COALESCE(bu.buyer_login, '') || ' ' || COALESCE(bu.buyer_email, '') || ' ' ||
      COALESCE(bu.buyer_first_name, '') || ' ' || COALESCE(bu.buyer_last_name, '') || ' ' ||
      COALESCE(ov.first_name, d.delivery_first_name, '') || ' ' || COALESCE(ov.last_name, d.delivery_last_name, '') || ' ' ||
      COALESCE(ov.city, d.delivery_city, '') || ' ' || COALESCE(b.account_name, '')) AS haystack
  FROM base b
  LEFT JOIN buyers bu ON bu.id = b.buyer_id
  LEFT JOIN delivery d ON d.id = b.delivery_id
  LEFT JOIN order_delivery_overrides ov ON ov.order_db_id = b.id
  LEFT JOIN integrations i ON i.owner = b.owner AND i.platform = b.marketplace AND i.login = b.account_name)
)sql";

// Builds the shipment groups anew into a temporary table; ?1 is the owner and ?2 the time before
// which an unfinished shipment is stale. Rows of one order whose trimmed tracking numbers differ
// at most in ASCII case form a group: "TR1" and " tr1 " of order 7 both get the key T7:tr1. A row
// without a number stands alone under its own id. The group shows its best row (allegro_wza first,
// then one with a label, then the newest) but takes the highest status rank of its members.
constexpr std::string_view kShipmentRows = R"sql(
CREATE TEMP TABLE reference_rows AS
WITH flat AS (
  SELECT s.id AS ship_row_id, s.order_db_id AS order_id, COALESCE(trim(s.tracking_number), '') AS tracking,
    COALESCE(NULLIF(trim(s.created_at), ''), o.external_updated_at,
             (SELECT MIN(oi.bought_at) FROM order_items oi WHERE oi.order_db_id = o.id)) AS created_at,
    CASE s.status WHEN 'DELIVERED' THEN 5 WHEN 'CANCELED' THEN 4 WHEN 'FAILED' THEN 3 WHEN 'READY_FOR_PICKUP' THEN 2
                  WHEN 'IN_TRANSIT' THEN 1 ELSE 0 END AS status_rank,
    CASE WHEN s.provider = 'allegro_wza' THEN 2 WHEN trim(COALESCE(s.label_path, '')) <> '' THEN 1 ELSE 0 END AS priority,
    o.marketplace, COALESCE(o.account_name, '') AS account_name,
    COALESCE(NULLIF(trim(s.carrier), ''), NULLIF(trim(o.carrier), ''), NULLIF(trim(d.delivery_method_name), ''), '') AS carrier_key
  FROM shipments s JOIN orders o ON o.id = s.order_db_id AND o.owner = s.owner
  LEFT JOIN delivery d ON d.id = o.delivery_id WHERE s.owner = ?1),
ordered AS (
  SELECT f.*, CASE WHEN f.tracking <> '' THEN 'T' || f.order_id || ':' || lower(f.tracking) ELSE 'S' || f.ship_row_id END AS group_key,
    ROW_NUMBER() OVER (PARTITION BY CASE WHEN f.tracking <> '' THEN 'T' || f.order_id || ':' || lower(f.tracking)
                                         ELSE 'S' || f.ship_row_id END
                       ORDER BY f.priority DESC, f.created_at DESC, f.ship_row_id DESC) AS rn
  FROM flat f),
merged AS (
  SELECT n.ship_row_id, n.order_id, n.tracking, n.created_at, n.marketplace, n.account_name, n.carrier_key,
    (SELECT MAX(x.status_rank) FROM ordered x WHERE x.group_key = n.group_key) AS status_rank,
    (SELECT COUNT(*) FROM ordered x WHERE x.group_key = n.group_key) AS dup_count
  FROM ordered n WHERE n.rn = 1)
SELECT m.*, CASE m.status_rank WHEN 5 THEN 'DELIVERED' WHEN 4 THEN 'CANCELED' WHEN 3 THEN 'FAILED'
                               WHEN 2 THEN 'READY_FOR_PICKUP' WHEN 1 THEN 'IN_TRANSIT' ELSE 'CREATED' END AS status,
  lower(m.marketplace) || '::' || m.account_name AS channel_key,
  CASE WHEN m.status_rank IN (0, 1, 2) AND m.created_at IS NOT NULL AND m.created_at < ?2 THEN 1 ELSE 0 END AS stale,
  kx_lower(o.external_order_id || ' ' || COALESCE(w.tracking_number, '') || ' ' || COALESCE(w.external_shipment_id, '') || ' ' ||
    COALESCE(ov.first_name, d.delivery_first_name, b.buyer_first_name, '') || ' ' ||
    COALESCE(ov.last_name, d.delivery_last_name, b.buyer_last_name, '') || ' ' || COALESCE(b.buyer_login, '') || ' ' ||
    COALESCE(b.buyer_email, '') || ' ' || COALESCE(b.buyer_company_name, '') || ' ' ||
    COALESCE(ov.zip_code, d.delivery_zip_code, '') || ' ' || COALESCE(ov.city, d.delivery_city, '') || ' ' ||
    COALESCE(p.pickup_point_id, '') || ' ' || COALESCE(w.carrier, '') || ' ' || COALESCE(d.delivery_method_name, '') || ' ' ||
    COALESCE(w.provider, '') || ' ' || COALESCE(o.marketplace, '') || ' ' || COALESCE(o.account_name, '')) AS haystack
FROM merged m JOIN shipments w ON w.id = m.ship_row_id JOIN orders o ON o.id = m.order_id
LEFT JOIN delivery d ON d.id = o.delivery_id LEFT JOIN buyers b ON b.id = o.buyer_id
LEFT JOIN pickup_details p ON p.id = o.pickup_id LEFT JOIN order_delivery_overrides ov ON ov.order_db_id = m.order_id
)sql";

// Gives the SQL for one column of a merged group: the shown row's own trimmed value or, if that is
// blank, the first non-blank one among the shipments of the same group, in the same preference as
// the groups' shown row. A group of one skips the search and gives NULL. The text relies on the
// aliases r for the group and w for its shown shipment, and the column name goes in unquoted.
std::string sibling(std::string_view column) {
  std::string c(column);
  return "COALESCE(NULLIF(trim(w." + c + "), ''), CASE WHEN r.dup_count > 1 THEN (SELECT trim(x." + c +
         ") FROM shipments x WHERE x.owner = w.owner AND x.order_db_id = w.order_db_id AND "
         "lower(trim(x.tracking_number)) = lower(r.tracking) AND trim(COALESCE(x." +
         c +
         ", '')) <> '' ORDER BY CASE WHEN x.provider = 'allegro_wza' THEN 0 ELSE 1 END, CASE WHEN "
         "trim(COALESCE(x.label_path, '')) <> '' THEN 0 ELSE 1 END, x.created_at DESC, x.id DESC LIMIT 1) END)";
}

// Filter conditions with their bound texts. The values stand in the order of the question marks
// across the conditions, one for each mark; whoever drops a condition has to drop its values too,
// or the later ones bind to the wrong place.
struct Params {
  std::vector<std::string> conditions, values;
  void add(std::string condition, std::vector<std::string> parameters) {
    conditions.push_back(std::move(condition));
    values.insert(values.end(), parameters.begin(), parameters.end());
  }
};

// Question marks for an IN list: 3 gives "?,?,?". Callers leave the whole condition out for an
// empty list.
std::string marks(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += i ? ",?" : "?";
  return text;
}

// The channel filter as the pages should understand it: trimmed, in lower case, without blanks and
// "all". From " ALLEGRO::Sklep " and "all" only "allegro::sklep" is left. An empty result means no
// channel filter, whether the list was absent or held nothing useful.
std::vector<std::string> kept_channels(const std::optional<std::vector<std::string>>& values) {
  std::vector<std::string> kept;
  if (!values) return kept;
  for (const auto& value : *values) {
    std::string folded = utf8_to_lower(utf8_trim(value));
    if (!folded.empty() && folded != "all") kept.push_back(folded);
  }
  return kept;
}

// Generates a register, runs the plain statements through query, loads the same page through the
// code under test and compares the two as texts. The compare functions read at the fixture's now
// and take the database lock in separate steps, so a caller must not hold it.
class ListEquivalence : public testing::RegisterFixture {
 protected:
  // Runs `sql` with ?1 = owner, ?2 = time text and then the texts in order;
  // rows as texts joined by '|'.
  std::vector<std::string> query(const std::string& sql, const std::string& owner, const std::string& time,
                                 const std::vector<std::string>& values) {
    auto locked = database->lock();
    auto statement = Statement::prepare(locked.connection, sql);
    EXPECT_TRUE(statement) << sql << "\n" << (statement ? "" : statement.error().message);
    if (!statement) return {};
    // A statement may use fewer parameters than there are texts, so binding stops at its own
    // count. A plain question mark takes the number after the highest one used before it, which is
    // ?3 for filters that follow ?1 and ?2.
    int count = sqlite3_bind_parameter_count(statement->raw());
    std::vector<std::string> all{owner, time};
    all.insert(all.end(), values.begin(), values.end());
    for (int index = 1; index <= count && index <= static_cast<int>(all.size()); ++index)
      EXPECT_TRUE(statement->bind_text(index, all[static_cast<size_t>(index - 1)]));
    std::vector<std::string> out;
    while (true) {
      auto step = statement->step();
      EXPECT_TRUE(step) << (step ? "" : step.error().message);
      // Ends on the last row and on an error alike; the expectation above has already reported the
      // error.
      if (!step || !*step) break;
      std::string line;
      for (int column = 0; column < sqlite3_column_count(statement->raw()); ++column) {
        // A NULL column is written as the word NULL, so it stays apart from an empty text in the
        // comparisons.
        const unsigned char* text = sqlite3_column_text(statement->raw(), column);
        line += (column ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      out.push_back(line);
    }
    return out;
  }

  // ---- generated registers ----------------------------------------------

  std::string pick(std::initializer_list<const char*> options) {
    // An option listed twice is drawn twice as often, which is how some callers weight their
    // choice.
    std::vector<const char*> list(options);
    return list[std::uniform_int_distribution<size_t>(0, list.size() - 1)(random)];
  }
  // Both ends are included: roll(0, 9) has ten outcomes, and used as a condition it is false for
  // one of them.
  int roll(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

  std::string bought_time() {
    // The 5,270,400 seconds are 61 days of 86,400 seconds, the age at which an order that is still
    // to be shipped reads as archived.
    const auto boundary = now - std::chrono::seconds(5'270'400);
    switch (roll(0, 9)) {
      // Exactly 61 days old already counts as archived, as the classification compares with "at
      // least". The next three cases lie one second and half a second on the younger side and a
      // nanosecond on the older.
      case 0: return at(boundary);
      case 1: return at(boundary + std::chrono::seconds(1));
      case 2: return at(boundary + std::chrono::milliseconds(500));
      case 3: return at(boundary - std::chrono::nanoseconds(1));
      // A time with an offset, 10:00 in UTC. Read as plain text it would seem two hours later than
      // it is.
      case 4: return "2025-12-29T12:00:00+02:00";
      case 5: return pick({"2025-12-01", "not a time", "2025-12-30 10:00:00"});  // SQLite reads two of them
      case 6: return at(now - std::chrono::hours(roll(1, 24 * 400)));
      case 7: return at(now - std::chrono::hours(roll(1, 24 * 30)) - std::chrono::milliseconds(roll(0, 999)));
      // Two draws in ten fall between 55 and 70 days, so many orders lie close to the boundary on
      // either side.
      default: return at(now - std::chrono::hours(roll(24 * 55, 24 * 70)));
    }
  }

  // Fills the register with random orders, lines, corrections and shipments. The integration ids
  // and order numbers are fixed, so each test calls it once, before its comparisons.
  void generate(int orders) {
    // The first account has a display name. The second has an empty one, so the account name has
    // to show in its place. Logins are matched with their exact case, which leaves the account
    // "Sklep" without an integration.
    exec(*database,
         "INSERT INTO integrations (integration_id, owner, platform, login, display_name, access_token, refresh_token, "
         "expires_at) VALUES ('i1', 'owner-a', 'allegro', 'sklep', 'Sklep Główny', 't', 'r', 0), "
         "('i2', 'owner-a', 'erli', 'Łucja', '', 't', 'r', 0)");
    const char* statuses[] = {"CREATED", "IN_TRANSIT", "READY_FOR_PICKUP", "DELIVERED", "CANCELED", "FAILED"};
    for (int n = 0; n < orders; ++n) {
      CanonicalOrder order = testing::sample_order("Z-" + std::to_string(n));
      order.owner = roll(0, 9) ? testing::kOwner : testing::kOtherOwner;
      // "Erli" and "erli" are listed as separate channels, but a channel filter, which compares in
      // lower case, has to find both.
      order.marketplace = pick({"allegro", "allegro", "erli", "Erli"});
      order.account_name = pick({"sklep", "Sklep", "Łucja", "konto2"});
      // The three spellings of InPost become one once case, spaces and hyphens are removed, which
      // is how the carrier filter compares. An empty carrier is listed as "other".
      order.carrier = pick({"", "  ", "InPost", "IN POST", "in-post", "DPD", "Łódź Kurier"});
      // The casts rely on the status values running without a gap from 0 to 3, and for the
      // fulfillment below from 0 to 4. A status added at the end is not drawn until the bound is
      // raised.
      order.canonical_status = static_cast<CanonicalOrderStatus>(roll(0, 3));
      order.canonical_fulfillment_status = static_cast<CanonicalFulfillmentStatus>(roll(0, 4));
      // There are just four update times, and one order in seven has none, so many orders tie and
      // the page order falls to the id.
      order.external_updated_at =
          roll(0, 6) ? std::optional<std::string>(at(now - std::chrono::hours(roll(0, 3) * 24))) : std::nullopt;
      // Amounts end in .5 here and in .25 on the lines. A double holds both exactly, so the sums
      // on the dashboard do not depend on the order of adding.
      order.total_to_pay =
          roll(0, 5) ? std::optional<MoneyData>(MoneyData{std::to_string(roll(0, 500)) + ".5", "PLN"}) : std::nullopt;
      if (roll(0, 4) == 0) order.buyer.reset();
      if (roll(0, 4) == 0) {
        order.delivery.reset();
      } else {
        order.delivery->method_name =
            roll(0, 3) ? std::optional<std::string>(pick({"Paczkomat InPost", "Kurier DPD"})) : std::nullopt;
        order.delivery->city = pick({"Łódź", "Kraków", "GDAŃSK"});
      }
      if (roll(0, 3) == 0) order.pickup = CanonicalPickupPoint{.id = "POP-" + std::to_string(roll(1, 9))};
      order.items.clear();
      // An order may have no lines at all: it then has no purchase time, does not grow old and
      // stays off the dashboard. The x added to each offer id keeps the id from being empty, so
      // product rows go by the id.
      for (int line = roll(0, 3); line > 0; --line)
        order.items.push_back(CanonicalOrderItem{.external_offer_id = pick({"o1", "o2", ""}) + std::string("x"),
                                                 .product_name = pick({"Kubek", "Talerz"}),
                                                 .price = MoneyData{std::to_string(roll(1, 90)) + ".25", "PLN"},
                                                 .bought_at = bought_time(),
                                                 .quantity = roll(1, 3)});
      std::int64_t id = save(order);
      std::string order_id = std::to_string(id);
      // Of the six outcomes 0 archives the order by hand, 1 marks it as shipped, and the rest
      // leave the local status alone.
      if (int local = roll(0, 5); local < 2)
        exec(*database, std::string("UPDATE orders SET local_status = '") + (local ? "SHIPPED" : "ARCHIVED") +
                            "' WHERE id = " + order_id);
      // Either field of a correction may be NULL, and the search text then falls back to the
      // marketplace's value for that field alone.
      if (roll(0, 3) == 0)
        exec(*database, "INSERT INTO order_delivery_overrides (order_db_id, first_name, city, updated_at) VALUES (" +
                            order_id + ", " + pick({"NULL", "'Łucja'"}) + ", " +
                            pick({"NULL", "'Zakopane'", "'ŁÓDŹ'"}) + ", 'x')");
      std::string tracking = "TR" + std::to_string(n);
      for (int s = roll(0, 4); s > 0; --s) {
        // About one shipment in sixteen is written for owner-a whatever the order's owner. Under
        // an order of the other owner such a row must count for neither of them.
        std::string shipment_owner =
            roll(0, 15) ? "(SELECT owner FROM orders WHERE id = " + order_id + ")" : "'owner-a'";
        // The letter x stands in for the order's tracking number, which the next two lines put in.
        // One form is exact and the other in lower case with spaces around it, so shipments of one
        // order often have to merge. The two blank forms must stay single.
        std::string track = pick({"NULL", "''", "'x'", "'x'", "' x '"});
        if (track == "'x'") track = "'" + tracking + "'";
        if (track == "' x '") track = "' " + utf8_to_lower(tracking) + " '";
        exec(*database,
             "INSERT INTO shipments (owner, order_db_id, marketplace, provider, external_shipment_id, tracking_number, "
             "carrier, service, label_path, status, external_status, created_at) VALUES (" +
                 shipment_owner + ", " + order_id + ", 'allegro', " +
                 pick({"'allegro_wza'", "'inpost_shipx'", "'allegro_order_tracking'"}) + ", 'SH-" + std::to_string(n) +
                 "-" + std::to_string(s) + "', " + track + ", " + pick({"NULL", "''", "'InPost'", "'DPD '"}) + ", " +
                 pick({"NULL", "' '", "' Paczkomat '"}) + ", " + pick({"NULL", "'  '", "'/labels/a.pdf'"}) + ", '" +
                 statuses[roll(0, 5)] + "', " + pick({"NULL", "'SENT'", "''"}) + ", " +
                 pick({"NULL", "''", "' 2026-02-20T10:00:00Z '", "'2026-02-27T09:00:00Z'", "'2026-02-28T09:00:00Z'"}) +
                 ")");
      }
    }
  }

  // Other writers than the repositories.
  void change_rows() {
    // Plain SQL past the repositories, so the derived tables learn of these changes through the
    // triggers alone. The remainders of the ids spread the changes over different rows, and a
    // later statement works on what the earlier ones left. A shipment moves to the next order only
    // if that order exists; the upper-case tracking numbers must leave the groups as they were.
    exec(*database,
         "UPDATE shipments SET status = 'DELIVERED' WHERE id % 7 = 0;"
         "UPDATE shipments SET tracking_number = upper(tracking_number) WHERE id % 5 = 0;"
         "UPDATE shipments SET order_db_id = order_db_id + 1 WHERE id % 11 = 0 AND order_db_id + 1 IN (SELECT id FROM "
         "orders);"
         "DELETE FROM shipments WHERE id % 13 = 0;"
         "UPDATE orders SET local_status = NULL WHERE id % 6 = 0;"
         "UPDATE orders SET carrier = 'DPD', external_updated_at = NULL WHERE id % 9 = 0;"
         "UPDATE orders SET total_to_pay = '5.5', currency = '' WHERE id % 8 = 0;"
         "UPDATE orders SET canonical_status = 'CANCELED' WHERE id % 19 = 0;"
         "UPDATE order_items SET quantity = quantity + 2 WHERE id % 7 = 0;"
         "DELETE FROM orders WHERE id % 17 = 0;"
         "DELETE FROM order_items WHERE id % 4 = 0;"
         "UPDATE order_items SET bought_at = '2025-01-01T00:00:00Z' WHERE id % 10 = 0;"
         "UPDATE delivery SET delivery_city = 'Świnoujście', delivery_method_name = 'Kurier DPD' WHERE id % 3 = 0;"
         "UPDATE buyers SET buyer_last_name = 'Żółć' WHERE id % 2 = 0;"
         "UPDATE pickup_details SET pickup_point_id = 'ŁDZ-9' WHERE id % 2 = 0;"
         "DELETE FROM order_delivery_overrides WHERE order_db_id % 2 = 0;"
         "UPDATE order_delivery_overrides SET city = 'Sopot';");
  }

  // ---- comparisons ------------------------------------------------------

  void compare_orders_page(const OrdersQuery& q, const std::string& owner) {
    // The trace names the query in a failure message. It reads the first carrier, so a carrier
    // list that is set must not be empty.
    SCOPED_TRACE(::testing::Message() << "orders page status=" << q.status.value_or("-") << " search="
                                      << q.search.value_or("-") << " channels=" << (q.channels ? q.channels->size() : 0)
                                      << " carriers=" << (q.carriers ? q.carriers->front() : "-")
                                      << " method=" << q.carrier_method.value_or("-") << " owner=" << owner);
    std::string time = at(now);
    Params p;
    // Only an empty status and the exact "all" mean no filter. "ALL" is taken as the name of a
    // bucket and finds no order.
    if (q.status && !q.status->empty() && *q.status != "all") p.add("derived_status = ?", {*q.status});
    auto channels = kept_channels(q.channels);
    if (!channels.empty())
      p.add("kx_lower(marketplace || '::' || account_name) IN (" + marks(channels.size()) + ")", channels);
    std::optional<std::string> search;
    // Wildcards in the search keep their meaning: "z-1_" asks for z-1 followed by at least one
    // more character.
    if (q.search && !utf8_trim(*q.search).empty()) search = "%" + utf8_to_lower(utf8_trim(*q.search)) + "%";
    if (search) p.add("haystack LIKE ?", {*search});
    // Conditions added from here on belong to the carrier group, which the carrier figures leave
    // out. A filter of another kind has to be added above this line.
    std::size_t before_carriers = p.conditions.size();
    if (q.carriers && !q.carriers->empty()) {
      std::vector<std::string> values;
      // The values are put in lower case but keep their spaces and underscores, while the column
      // loses them. So "inpost" finds "IN POST", and "in post" finds nothing.
      for (const auto& c : *q.carriers) values.push_back(utf8_to_lower(c));
      p.add("replace(replace(replace(kx_lower(carrier), ' ', ''), '_', ''), '-', '') IN (" + marks(values.size()) + ")",
            values);
    }
    if (q.carrier_method && !utf8_trim(*q.carrier_method).empty())
      p.add("kx_lower(COALESCE(delivery_method_name, '')) LIKE ?",
            {"%" + utf8_to_lower(utf8_trim(*q.carrier_method)) + "%"});

    // Joins the conditions that one figure needs and collects their values. It walks all
    // conditions in order and moves past the values of a dropped one, so the rest keep their own
    // texts.
    auto where = [&](bool with_status, bool with_carriers, std::vector<std::string>& values) {
      std::vector<std::string> kept;
      size_t value = 0;
      for (size_t index = 0; index < p.conditions.size(); ++index) {
        const std::string& condition = p.conditions[index];
        // The count of question marks tells how many values belong to the condition, so its text
        // must hold no other question mark.
        size_t uses = std::count(condition.begin(), condition.end(), '?');
        bool is_status = condition.starts_with("derived_status");
        bool is_carrier = index >= before_carriers;
        if ((is_status && !with_status) || (is_carrier && !with_carriers)) {
          value += uses;
          continue;
        }
        kept.push_back(condition);
        for (size_t u = 0; u < uses; ++u) values.push_back(p.values[value++]);
      }
      std::string text;
      for (const auto& c : kept) text += (text.empty() ? " WHERE " : " AND ") + c;
      return text;
    };
    std::vector<std::string> all_values, counts_values, carrier_values;
    std::string all_where = where(true, true, all_values);
    std::string head(kClassified);
    auto total = std::stoll(query(head + "SELECT COUNT(*) FROM classified" + all_where, owner, time, all_values).at(0));
    std::uint32_t size = page_size_of(q.page_size);
    // Rounds up, with at least one page: 41 orders at 20 a page give (41 + 19) / 20 = 3, and no
    // orders still give page 1.
    std::uint32_t pages = std::max<std::int64_t>(1, (total + size - 1) / size);
    // An absent page or page 0 reads as the first, and a page beyond the end as the last.
    std::uint32_t page = std::min(std::max<std::uint32_t>(q.page.value_or(1), 1), pages);
    // SQLite sorts NULL below every value, so orders without an update time come last here, and
    // the higher id goes first among equals.
    auto ids = query(head + "SELECT order_id FROM classified" + all_where +
                         " ORDER BY external_updated_at DESC, order_id DESC LIMIT " + std::to_string(size) +
                         " OFFSET " + std::to_string(static_cast<std::uint64_t>(page - 1) * size),
                     owner, time, all_values);
    // The status counts leave out the status and carrier filters but keep the channels and the
    // search, so each tab shows what choosing it would find.
    auto statuses = query(head + "SELECT derived_status, COUNT(*) FROM classified" +
                              where(false, false, counts_values) + " GROUP BY derived_status",
                          owner, time, counts_values);
    // The carrier counts keep the status filter and drop only the carrier group.
    auto carriers = query(head + "SELECT carrier, delivery_method_name, COUNT(*) FROM classified" +
                              where(true, false, carrier_values) + " GROUP BY carrier, delivery_method_name",
                          owner, time, carrier_values);
    // The channel list ignores the filters altogether and covers the owner's whole register.
    auto channel_rows =
        query(head +
                  "SELECT marketplace, account_name, account_display_name, COUNT(*) FROM classified "
                  "GROUP BY marketplace, account_name, account_display_name ORDER BY marketplace, account_name",
              owner, time, {});

    // Taken only now, because query takes the lock for each statement above.
    auto locked = database->lock();
    auto mine = orders_page_load(locked.connection, owner, q, read_context());
    ASSERT_TRUE(mine) << mine.error().debug();
    EXPECT_EQ(mine->total, total);
    EXPECT_EQ(mine->page, page);
    EXPECT_EQ(mine->page_size, size);
    std::vector<std::string> my_ids;
    for (const auto& order : mine->orders) my_ids.push_back(std::to_string(order.id));
    EXPECT_EQ(my_ids, ids);
    std::vector<std::string> my_statuses;
    // The count under "all" has no row in the reference; it has to equal the sum of the buckets.
    std::int64_t sum = 0;
    for (const auto& [key, n] : mine->status_counts)
      if (key != "all") my_statuses.push_back(key + "|" + std::to_string(n)), sum += n;
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(my_statuses, statuses);
    EXPECT_EQ(mine->status_counts.at("all"), sum);
    std::vector<std::string> my_carriers;
    for (const auto& bucket : mine->carrier_buckets)
      my_carriers.push_back(bucket.carrier + "|" + bucket.delivery_method_name.value_or("NULL") + "|" +
                            std::to_string(bucket.count));
    std::sort(carriers.begin(), carriers.end());
    std::sort(my_carriers.begin(), my_carriers.end());
    EXPECT_EQ(my_carriers, carriers);
    std::vector<std::string> my_channels;
    for (const auto& channel : mine->channels)
      my_channels.push_back(channel.marketplace + "|" + channel.account_name + "|" + channel.account_display_name +
                            "|" + std::to_string(channel.count));
    // Compared without sorting, so the order of the channels is checked as well.
    EXPECT_EQ(my_channels, channel_rows);
  }

  // Holds the status derived for a loaded order record to the one the reference SQL derives. The
  // two are separate forms of one rule and have to change together.
  void compare_buckets_with_records(const std::string& owner) {
    auto reference =
        query(std::string(kClassified) + "SELECT order_id, derived_status FROM classified ORDER BY order_id", owner,
              at(now), {});
    std::vector<std::int64_t> ids;
    for (const auto& row : reference) ids.push_back(std::stoll(row.substr(0, row.find('|'))));
    auto records = load(ids, owner);
    // Sorted by id like the reference, so the order in which the records were loaded does not
    // matter.
    std::sort(records.begin(), records.end(), [](const OrderView& a, const OrderView& b) { return a.id < b.id; });
    std::vector<std::string> computed;
    for (const auto& record : records)
      computed.push_back(std::to_string(record.id) + "|" +
                         std::string(derived_order_status_text(record.derived_status)));
    EXPECT_EQ(computed, reference);
  }

  void compare_ready_to_ship(const std::optional<std::string>& marketplace, const std::optional<std::string>& account,
                             const std::string& owner) {
    Params p;
    // The marketplace is compared without regard to case, the account below exactly: "ERLI" finds
    // "erli", but "Sklep" does not find "sklep".
    if (marketplace && !marketplace->empty()) p.add("kx_lower(marketplace) = ?", {utf8_to_lower(*marketplace)});
    if (account && !account->empty()) p.add("account_name = ?", {*account});
    std::string extra;
    for (const auto& c : p.conditions) extra += " AND " + c;
    // Ready to ship means the bucket do_wyslania and no live shipment. A canceled or failed
    // shipment does not count as one, so its order is listed again. The list ends at 1000 orders.
    auto ids = query(std::string(kClassified) +
                         "SELECT order_id FROM classified WHERE derived_status = 'do_wyslania' "
                         "AND has_shipment = 0" +
                         extra + " ORDER BY external_updated_at DESC, order_id DESC LIMIT 1000",
                     owner, at(now), p.values);
    auto locked = database->lock();
    auto mine = orders_ready_to_ship_load(locked.connection, owner, marketplace, account, read_context());
    ASSERT_TRUE(mine) << mine.error().debug();
    std::vector<std::string> my_ids;
    for (const auto& order : *mine) my_ids.push_back(std::to_string(order.id));
    EXPECT_EQ(my_ids, ids);
  }

  void compare_shipments_page(const shipments::ShipmentsQuery& q, const std::string& owner) {
    // A shipment that is neither delivered, canceled nor failed is stale once its time lies more
    // than 72 hours back.
    std::string cutoff = at(now - std::chrono::hours(72));
    // The table of the previous call would make the CREATE fail. It is temporary and lives on one
    // connection, so the statements that read it go through the same database handle.
    exec(*database, "DROP TABLE IF EXISTS temp.reference_rows");
    query(std::string(kShipmentRows), owner, cutoff, {});
    Params p;
    std::string status = q.status ? std::string(utf8_trim(*q.status)) : "";
    // Just the exact "ALL" and a blank text switch the filter off.
    bool has_status = !status.empty() && status != "ALL";
    auto channels = kept_channels(q.channels);
    std::optional<std::string> search;
    if (q.search && !utf8_trim(*q.search).empty()) search = "%" + utf8_to_lower(utf8_trim(*q.search)) + "%";
    auto where = [&](bool with_status, bool with_channels, bool with_carriers, std::vector<std::string>& values) {
      std::vector<std::string> c;
      if (with_status && has_status) {
        // Issues cut across the statuses: no tracking number, stale, failed or canceled. The
        // lower-case "issues" does not get here; it is compared as a status name and finds
        // nothing.
        if (status == "ISSUES") {
          c.push_back("(r.tracking = '' OR r.stale = 1 OR r.status IN ('FAILED','CANCELED'))");
        } else {
          c.push_back("r.status = ?");
          values.push_back(upper_for_ascii_names(status));
        }
      }
      if (with_channels && !channels.empty()) {
        c.push_back("kx_lower(r.channel_key) IN (" + marks(channels.size()) + ")");
        values.insert(values.end(), channels.begin(), channels.end());
      }
      if (search) {
        c.push_back("r.haystack LIKE ?");
        values.push_back(*search);
      }
      if (with_carriers && q.carriers && !q.carriers->empty()) {
        c.push_back("kx_lower(r.carrier_key) IN (" + marks(q.carriers->size()) + ")");
        // Unlike on the orders page, the carrier is compared as a whole, with its inner spaces. A
        // blank value is kept and finds the shipments without a carrier.
        for (const auto& carrier : *q.carriers) values.push_back(utf8_to_lower(utf8_trim(carrier)));
      }
      std::string text;
      for (const auto& condition : c) text += (text.empty() ? " WHERE " : " AND ") + condition;
      return text;
    };
    std::vector<std::string> all_values, status_values, carrier_values, channel_values;
    std::string all_where = where(true, true, true, all_values);
    // These statements read only the table: their texts are ?1, ?2, ...
    auto run = [&](const std::string& sql, const std::vector<std::string>& values) {
      auto locked = database->lock();
      auto statement = Statement::prepare(locked.connection, sql).value();
      for (size_t i = 0; i < values.size(); ++i) EXPECT_TRUE(statement.bind_text(static_cast<int>(i) + 1, values[i]));
      std::vector<std::string> out;
      // An error ends the loop like the last row does, and the missing rows then show up in the
      // comparison.
      while (statement.step().value_or(false)) {
        std::string line;
        for (int column = 0; column < sqlite3_column_count(statement.raw()); ++column) {
          const unsigned char* text = sqlite3_column_text(statement.raw(), column);
          line += (column ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        out.push_back(line);
      }
      return out;
    };
    auto total = std::stoll(run("SELECT COUNT(*) FROM reference_rows r" + all_where, all_values).at(0));
    std::uint32_t size = page_size_of(q.page_size);
    std::uint32_t pages = std::max<std::int64_t>(1, (total + size - 1) / size);
    std::uint32_t page = std::min(std::max<std::uint32_t>(q.page.value_or(1), 1), pages);
    // A row is named by its order, provider and external id. Service, label and external status
    // may come from another shipment of the group, while the rest belongs to the group itself.
    auto rows =
        run("SELECT r.order_id || ':' || w.provider || ':' || w.external_shipment_id, r.tracking, r.carrier_key, "
            "r.created_at, r.stale, r.status, " +
                sibling("service") + ", " + sibling("label_path") + ", " + sibling("external_status") +
                " FROM reference_rows r JOIN shipments w ON w.id = r.ship_row_id" + all_where +
                " ORDER BY r.created_at DESC, r.ship_row_id DESC LIMIT " + std::to_string(size) + " OFFSET " +
                std::to_string(static_cast<std::uint64_t>(page - 1) * size),
            all_values);
    // The third column counts the issues within each status, so the ISSUES figure can be summed
    // without a statement of its own.
    auto statuses =
        run("SELECT r.status, COUNT(*), SUM(CASE WHEN r.tracking = '' OR r.stale = 1 OR r.status IN "
            "('FAILED','CANCELED') THEN 1 ELSE 0 END) FROM reference_rows r" +
                where(false, true, false, status_values) + " GROUP BY r.status",
            status_values);
    auto carriers = run("SELECT r.carrier_key, COUNT(*) FROM reference_rows r" +
                            where(true, true, false, carrier_values) + " GROUP BY r.carrier_key",
                        carrier_values);
    auto channel_where = where(true, false, true, channel_values);
    // The owner's question mark stands after those of the filters in the text, so its value has to
    // be added last.
    channel_values.push_back(owner);
    auto channel_rows =
        run("SELECT g.marketplace, g.account_name, COALESCE(NULLIF(i.display_name,''), g.account_name, ''), "
            "g.count FROM (SELECT r.marketplace, r.account_name, COUNT(*) AS count FROM reference_rows r" +
                channel_where +
                " GROUP BY r.marketplace, r.account_name) g LEFT JOIN integrations i ON "
                "i.owner = ? AND i.platform = g.marketplace AND i.login = g.account_name ORDER BY "
                "g.marketplace, g.account_name",
            channel_values);
    // The totals cover the owner's shipment groups without filters. A sum over no rows is NULL,
    // which COALESCE turns into 0.
    auto totals =
        run("SELECT COUNT(*), COALESCE(SUM(status IN ('CREATED','IN_TRANSIT')),0), "
            "COALESCE(SUM(status = 'READY_FOR_PICKUP'),0), COALESCE(SUM(status = 'DELIVERED'),0), "
            "COALESCE(SUM(stale),0), COALESCE(SUM(tracking = ''),0) FROM reference_rows",
            {});

    auto locked = database->lock();
    auto mine = shipments_page_load(locked.connection, owner, q, read_context());
    ASSERT_TRUE(mine) << mine.error().debug();
    EXPECT_EQ(mine->total, total);
    EXPECT_EQ(mine->page, page);
    std::vector<std::string> my_rows;
    for (const auto& row : mine->rows)
      my_rows.push_back(row.key + "|" + row.tracking + "|" + row.carrier_key + "|" + row.created_at.value_or("NULL") +
                        "|" + (row.stale ? "1" : "0") + "|" +
                        std::string(shipments::shipment_status_text(row.shipment.status)) + "|" +
                        row.shipment.service.value_or("NULL") + "|" + row.shipment.label_path.value_or("NULL") + "|" +
                        row.shipment.external_status.value_or("NULL"));
    EXPECT_EQ(my_rows, rows);
    // Both keys are expected even when no shipment matches.
    std::map<std::string, std::int64_t> expected_counts{{"ALL", 0}, {"ISSUES", 0}};
    for (const auto& line : statuses) {
      // From "DELIVERED|12|3" the bars at 9 and 12 give 12 shipments for the status and for ALL,
      // and 3 for ISSUES. A failed shipment thus counts under its own status and among the issues.
      auto first = line.find('|'), second = line.find('|', first + 1);
      std::int64_t n = std::stoll(line.substr(first + 1, second - first - 1));
      expected_counts[line.substr(0, first)] = n;
      expected_counts["ALL"] += n;
      expected_counts["ISSUES"] += std::stoll(line.substr(second + 1));
    }
    EXPECT_EQ(mine->status_counts, expected_counts);
    std::vector<std::string> my_carriers;
    for (const auto& bucket : mine->carrier_buckets)
      my_carriers.push_back(bucket.carrier + "|" + std::to_string(bucket.count));
    std::sort(carriers.begin(), carriers.end());
    std::sort(my_carriers.begin(), my_carriers.end());
    EXPECT_EQ(my_carriers, carriers);
    std::vector<std::string> my_channels;
    for (const auto& channel : mine->channels)
      my_channels.push_back(channel.marketplace + "|" + channel.account_name + "|" + channel.account_display_name +
                            "|" + std::to_string(channel.count));
    EXPECT_EQ(my_channels, channel_rows);
    const auto& t = mine->totals;
    EXPECT_EQ(std::to_string(t.total) + "|" + std::to_string(t.moving) + "|" + std::to_string(t.ready) + "|" +
                  std::to_string(t.delivered) + "|" + std::to_string(t.stale) + "|" +
                  std::to_string(t.missing_tracking),
              totals.at(0));
  }

  void compare_dashboard(std::int64_t days, const std::string& owner) {
    // The lambda runs at once and gives the lock back on return, before query asks for it below.
    auto locked_stats = [&] {
      auto locked = database->lock();
      return dashboard_stats_load(locked.connection, owner, days, now);
    }();
    ASSERT_TRUE(locked_stats) << locked_stats.error().debug();
    const auto& stats = *locked_stats;
    // The order's day is the UTC date of its smallest purchase text. A time SQLite cannot read
    // gives NULL, and both statements below leave such an order out. An order canceled in either
    // status is not counted.
    std::string scoped =
        "WITH scoped AS (SELECT o.id AS order_id, COALESCE(NULLIF(o.marketplace,''),'other') AS marketplace, "
        "COALESCE(NULLIF(o.carrier,''),'other') AS carrier, COALESCE(o.account_name,'') AS account_name, "
        "COALESCE(NULLIF(i.display_name,''), o.account_name, '') AS account_display_name, "
        "COALESCE(NULLIF(o.currency,''),'PLN') AS currency, CAST(COALESCE(NULLIF(o.total_to_pay,''),'0') AS REAL) AS "
        "revenue, "
        "(SELECT date(MIN(oi.bought_at)) FROM order_items oi WHERE oi.order_db_id = o.id) AS day, "
        "(SELECT COALESCE(SUM(oi.quantity),0) FROM order_items oi WHERE oi.order_db_id = o.id) AS units "
        "FROM orders o LEFT JOIN integrations i ON i.owner = o.owner AND i.platform = o.marketplace AND i.login = "
        "o.account_name "
        "WHERE o.owner = ?1 AND o.canonical_status <> 'CANCELED' AND o.canonical_fulfillment_status <> 'CANCELED') ";
    // The start of the period is taken from the result under test, so the figures are checked for
    // that period but the period itself is not. Buckets reach back to the previous period,
    // products only to the current one.
    auto buckets =
        query(scoped +
                  "SELECT day, marketplace, carrier, account_name, account_display_name, currency, COUNT(*), "
                  "COALESCE(SUM(units),0), printf('%.6f', COALESCE(SUM(revenue),0)) FROM scoped WHERE day IS "
                  "NOT NULL AND day >= ?2 GROUP BY day, marketplace, carrier, account_name, "
                  "account_display_name, currency",
              owner, stats.previous_start, {});
    auto products =
        query(scoped +
                  "SELECT COALESCE(NULLIF(oi.external_offer_id,''), NULLIF(oi.product_name,''), '-') AS sku, "
                  "COALESCE(NULLIF(oi.product_name,''),'-') AS name, s.marketplace, s.account_name, s.currency, "
                  "COALESCE(SUM(oi.quantity),0), printf('%.6f', COALESCE(SUM(CAST(COALESCE(NULLIF(oi.price,''),'0') "
                  "AS REAL) * oi.quantity),0)) FROM scoped s JOIN order_items oi ON oi.order_db_id = s.order_id "
                  "WHERE s.day IS NOT NULL AND s.day >= ?2 GROUP BY sku, name, s.marketplace, s.account_name, "
                  "s.currency",
              owner, stats.range_start, {});
    // Writes an amount with six decimals, as the printf in the reference statements does.
    auto text = [](double value) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.6f", value);
      return std::string(buffer);
    };
    std::vector<std::string> my_buckets, my_products;
    for (const auto& b : stats.buckets)
      my_buckets.push_back(b.day + "|" + b.marketplace + "|" + b.carrier + "|" + b.account_name + "|" +
                           b.account_display_name + "|" + b.currency + "|" + std::to_string(b.orders) + "|" +
                           std::to_string(b.units) + "|" + text(b.revenue));
    for (const auto& p : stats.products)
      my_products.push_back(p.sku + "|" + p.name + "|" + p.marketplace + "|" + p.account_name + "|" + p.currency + "|" +
                            std::to_string(p.units) + "|" + text(p.revenue));
    // The promised order is checked before both sides are sorted, because rows of one day, or of
    // one revenue, may come in either order.
    EXPECT_TRUE(std::is_sorted(stats.buckets.begin(), stats.buckets.end(),
                               [](const auto& a, const auto& b) { return a.day < b.day; }));
    EXPECT_TRUE(std::is_sorted(stats.products.begin(), stats.products.end(),
                               [](const auto& a, const auto& b) { return a.revenue > b.revenue; }));
    std::sort(buckets.begin(), buckets.end());
    std::sort(products.begin(), products.end());
    std::sort(my_buckets.begin(), my_buckets.end());
    std::sort(my_products.begin(), my_products.end());
    EXPECT_EQ(my_buckets, buckets);
    ASSERT_LT(products.size(), 200u);  // below the cut, where ties would be open
    EXPECT_EQ(my_products, products);
  }

  // Compares the fixed views for both owners and then random queries for the two pages, as many as
  // rounds says. Each option is left out in a share of the rounds, so filters appear alone,
  // together and not at all.
  void compare_everything(int rounds) {
    for (const char* owner : {testing::kOwner, testing::kOtherOwner}) {
      compare_buckets_with_records(owner);
      compare_ready_to_ship(std::nullopt, std::nullopt, owner);
      compare_ready_to_ship("ERLI", std::nullopt, owner);
      compare_ready_to_ship(std::nullopt, "Sklep", owner);
      // 400 asks for more than the longest period, so the held-back period is compared as well.
      for (std::int64_t days : {1, 7, 30, 400}) compare_dashboard(days, owner);
    }
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE(round);
      OrdersQuery q;
      if (roll(0, 1)) q.page = roll(0, 4);
      // Sizes from 0 to 7 give many small pages, and 500 asks for a very large one; the reference
      // passes either through the same page_size_of as the pages.
      if (roll(0, 1)) q.page_size = static_cast<std::uint32_t>(roll(0, 1) ? roll(0, 7) : 500);
      if (roll(0, 1))
        q.status = pick({"all", "", "ALL", "do_wyslania", "archiwum", "wyslane", "anulowane", "nieoplacone"});
      if (roll(0, 2) == 0)
        q.channels = std::vector<std::string>{pick({" ALLEGRO::Sklep ", "erli::łucja", "all", ""}),
                                              pick({"allegro::konto2", "Erli::SKLEP", " "})};
      if (roll(0, 2) == 0)
        q.search = pick({" łódź ", "ŁÓDŹ", "anna", "%", "z-1_", "Z-2", "  ", "żółć", "zakopane", "sklep g"});
      if (roll(0, 2) == 0)
        q.carriers = std::vector<std::string>{pick({"inpost", "IN_POST", "other", "dpd", "łódźkurier", "in post"})};
      if (roll(0, 3) == 0) q.carrier_method = pick({"paczkomat", " KURIER ", "x"});
      compare_orders_page(q, roll(0, 4) ? testing::kOwner : testing::kOtherOwner);

      shipments::ShipmentsQuery s;
      if (roll(0, 1)) s.page = roll(0, 4);
      if (roll(0, 1)) s.page_size = static_cast<std::uint32_t>(roll(0, 1) ? roll(0, 7) : 500);
      if (roll(0, 1))
        s.status = pick({"", "ALL", "ISSUES", "issues", " in_transit ", "DELIVERED", "CREATED", "Canceled"});
      if (roll(0, 2) == 0)
        s.channels =
            std::vector<std::string>{pick({"allegro::SKLEP", "erli::Łucja", "all"}), pick({"", "allegro::konto2"})};
      if (roll(0, 2) == 0)
        s.search = pick({"tr1", "łódź", "ŁDZ", "POP-", "_", "%", "paczkomat", "inpost_shipx", "sopot"});
      if (roll(0, 2) == 0)
        s.carriers = std::vector<std::string>{pick({"inpost", " DPD ", "", "paczkomat inpost", "łódź kurier"})};
      compare_shipments_page(s, roll(0, 4) ? testing::kOwner : testing::kOtherOwner);
    }
  }

  // The fixed seed repeats the same draws in each run of one build. Each draw depends on those
  // before it, so an added or removed roll changes all the data after it.
  std::mt19937 random{20260301};
};

TEST_F(ListEquivalence, GeneratedRegistersGiveTheSamePages) {
  generate(160);
  // Compared once before the changes, so a later failure points to a change that was not carried
  // over.
  compare_everything(60);
  change_rows();
  compare_everything(40);
  // Columns that only the dashboard reads, changed alone by another writer.
  exec(*database,
       "UPDATE orders SET total_to_pay = '7.25', currency = '' WHERE id % 3 = 0;"
       "UPDATE orders SET canonical_fulfillment_status = 'CANCELED' WHERE id % 5 = 0;"
       "UPDATE order_items SET quantity = quantity + 5 WHERE id % 3 = 0;");
  compare_everything(5);
}

TEST_F(ListEquivalence, ListTablesAreRebuiltForAFileWithoutThem) {
  generate(60);
  // Refreshes first, so marked orders are worked in, and then prints the four derived tables in a
  // fixed order that allows comparing them as text.
  auto tables = [&] {
    {
      auto locked = database->lock();
      EXPECT_TRUE(db_refresh_list_tables(locked.connection));
    }
    return rows("SELECT * FROM order_list_rows ORDER BY order_id") + "#" +
           rows("SELECT * FROM shipment_list_rows ORDER BY ship_row_id") + "#" +
           rows("SELECT * FROM order_list_counts ORDER BY 1, 2, 3, 4, 5, 6") + "#" +
           rows("SELECT * FROM shipment_list_counts ORDER BY 1, 2, 3, 4, 5, 6");
  };
  std::string before = tables();
  // Guards against two empty prints that would pass as equal.
  EXPECT_GT(before.size(), 1000u);
  // One trigger and the rows of two tables are gone, while the count tables keep their figures.
  // The rebuild must bring the rows back without counting them twice.
  exec(*database, "DROP TRIGGER list_v5_orders_insert; DELETE FROM order_list_rows; DELETE FROM shipment_list_rows");
  // The old handle is let go before the file is opened again, as the rebuild belongs to the
  // opening.
  database.reset();
  database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(tables(), before);
  compare_everything(10);
}

// The archive's page walks the index of the rows that can read as archived
// (the oracle above holds its rows to the straightforward form); a file
// whose list tables predate that index gets it at the next start.
TEST_F(ListEquivalence, TheArchivePageWalksTheIndexOfItsCandidates) {
  generate(40);
  auto plan = [&] {
    OrdersQuery q;
    q.status = "archiwum";
    // The condition comes from the code that builds the page's own filter, so a change there that
    // no longer fits the index shows up in the plan.
    PageFilters filters = orders_page_where(q, 3, "2026-03-01T12:00:00Z");
    return rows("EXPLAIN QUERY PLAN SELECT f.order_id FROM order_list_rows f WHERE f.owner = 'owner-a' AND " +
                filters.status_condition.value_or("") +
                " ORDER BY f.external_updated_at DESC, f.order_id DESC LIMIT 20");
  };
  EXPECT_NE(plan().find("order_list_rows_archive"), std::string::npos) << plan();
  // SQLite names a temporary B-tree in the plan when it has to sort. Its absence shows that the
  // index already gives the rows in page order, so the walk can stop at the limit.
  EXPECT_EQ(plan().find("TEMP B-TREE"), std::string::npos) << plan();
  exec(*database, "DROP INDEX order_list_rows_archive");
  database.reset();
  database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
  ASSERT_NE(database, nullptr);
  EXPECT_NE(plan().find("order_list_rows_archive"), std::string::npos) << plan();
  compare_everything(10);
}

// The catch-up after a writer's commits, step by step: each step clears at
// most its share of the marks (the lowest ids first) and says whether any
// remain; once none remain the tables hold what one refresh of every order
// gives, and the pages stay those of the straightforward form.
TEST_F(ListEquivalence, RefreshStepsGiveWhatOneRefreshGives) {
  generate(120);
  change_rows();
  auto tables = [&] {
    return rows("SELECT * FROM order_list_rows ORDER BY order_id") + "#" +
           rows("SELECT * FROM shipment_list_rows ORDER BY ship_row_id") + "#" +
           rows("SELECT * FROM order_list_counts ORDER BY 1, 2, 3, 4, 5, 6") + "#" +
           rows("SELECT * FROM shipment_list_counts ORDER BY 1, 2, 3, 4, 5, 6");
  };
  std::int64_t marked = count("SELECT COUNT(*) FROM order_list_dirty");
  // With more than 20 marks, at seven a step, the loop needs at least three steps, so the "more
  // remain" answer is tested both ways.
  ASSERT_GT(marked, 20);
  // The bound of 100 ends the loop if a step clears nothing; 120 marks would need 18 steps.
  for (int step = 0; marked > 0 && step < 100; ++step) {
    // The highest id the step may take: the seventh lowest mark.
    std::int64_t seventh =
        count("SELECT COALESCE((SELECT order_id FROM order_list_dirty ORDER BY order_id LIMIT 1 OFFSET 6), 0)");
    SqlResult<bool> more = false;
    {
      auto locked = database->lock();
      more = db_refresh_list_tables_step(locked.connection, 7);
    }
    ASSERT_TRUE(more) << more.error().message;
    std::int64_t left = count("SELECT COUNT(*) FROM order_list_dirty");
    EXPECT_EQ(left, std::max<std::int64_t>(marked - 7, 0));
    EXPECT_EQ(*more, left > 0);
    // What remains must lie above the seventh lowest mark, which shows that the step took the
    // lowest ids.
    if (left > 0) EXPECT_GT(count("SELECT MIN(order_id) FROM order_list_dirty"), seventh);
    marked = left;
  }
  EXPECT_EQ(marked, 0);
  // Printed without a refresh, so the text holds just what the steps produced.
  std::string stepped = tables();
  // Marks every order, so the refresh below recomputes them all. The mark table is empty at this
  // point, as the expectation above checks.
  exec(*database, "INSERT INTO order_list_dirty (order_id) SELECT id FROM orders");
  {
    auto locked = database->lock();
    EXPECT_TRUE(db_refresh_list_tables(locked.connection));
  }
  EXPECT_EQ(tables(), stepped);
  compare_everything(10);

  // The catch-up takes the lock per step by itself and leaves no mark.
  change_rows();
  ASSERT_GT(count("SELECT COUNT(*) FROM order_list_dirty"), 0);
  db_catch_up_list_tables(*database);
  EXPECT_EQ(count("SELECT COUNT(*) FROM order_list_dirty"), 0);
  compare_everything(5);
}

// A search keeps only the orders up to the end of the page asked for; the
// pages it serves are those of the full sort, also where most orders share
// one update time (or have none) and only the id decides, on every page, a
// page beyond the last, and with a status or carrier filter that lists a
// part of the matches.
TEST_F(ListEquivalence, SearchPagesFollowTheFullSortThroughTies) {
  generate(90);
  // Every fourth order has no update time, another fourth shares one time, and the remaining half
  // shares a second.
  exec(*database,
       "UPDATE orders SET external_updated_at = CASE id % 4 WHEN 0 THEN NULL WHEN 1 THEN '2026-02-27T10:00:00+00:00' "
       "ELSE '2026-02-28T09:00:00+00:00' END");
  for (std::uint32_t size : {1u, 3u, 7u, 20u, 200u}) {
    // Page 0 reads as the first. With 90 orders page 91 lies beyond the end even at one order a
    // page.
    for (std::uint32_t number : {0u, 1u, 2u, 5u, 11u, 40u, 91u}) {
      OrdersQuery q;
      // A lone wildcard matches each order, so the search path has to sort the whole register.
      q.search = "%";
      q.page = number;
      q.page_size = size;
      compare_orders_page(q, testing::kOwner);
      q.status = "do_wyslania";
      compare_orders_page(q, testing::kOwner);
      // The status is dropped again, so the carrier filter is tested by itself.
      q.status.reset();
      q.carriers = std::vector<std::string>{"inpost"};
      compare_orders_page(q, testing::kOwner);
    }
  }
}

// The searches go through the trigram indexes of the haystacks and keep the
// LIKE as their final test: for every kind of text (wildcards, letter case,
// Polish letters, texts too short for a trigram, no match, a match of every
// order) both pages find what the LIKE over all rows finds, before and after
// other writers change the rows (rows leaving the index with their text).
TEST_F(ListEquivalence, SearchesFindWhatTheScanFinds) {
  generate(160);
  // Some terms run across two fields, such as "anna nowak" and "z-15 kupiec", since the search
  // text joins the fields with a space. The wildcards inside "z-%1" and "z_1%2" split the term
  // into pieces shorter than three letters, and the quoted x would matter if it reached an index
  // query as syntax.
  const char* const terms[] = {"%",
                               "_",
                               "%%%",
                               "z-1_",
                               "z-%1",
                               "z_1%2",
                               "ŁÓDŹ",
                               "łódź",
                               "ŁóDź",
                               "ódź",
                               "łó",
                               "ł",
                               "żółć",
                               "Zakopane",
                               "z-",
                               "7",
                               "nic takiego",
                               "\"x\"",
                               "k@example.pl",
                               "example",
                               "sklep g",
                               "anna nowak",
                               "tr1",
                               "TR1_",
                               "paczkomat",
                               "inpost_shipx",
                               "z-15 kupiec"};
  // The first round searches the rows as generated, the second after other writers have changed or
  // deleted some of them.
  for (int round = 0; round < 2; ++round) {
    for (const char* term : terms) {
      SCOPED_TRACE(term);
      for (const char* owner : {testing::kOwner, testing::kOtherOwner}) {
        OrdersQuery q;
        q.search = term;
        q.page_size = 500;
        compare_orders_page(q, owner);
        // The same search again as a small second page with a status filter, where the cut and the
        // order of the matches count as well.
        q.page_size = 7;
        q.page = 2;
        q.status = "do_wyslania";
        compare_orders_page(q, owner);
        shipments::ShipmentsQuery s;
        s.search = term;
        s.page_size = 500;
        compare_shipments_page(s, owner);
      }
    }
    change_rows();
  }
}

}  // namespace
}  // namespace kx::orders
