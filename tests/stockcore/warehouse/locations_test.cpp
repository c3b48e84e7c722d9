// stock_upsert_location and stock_delete_location through the router: the
// stored form of every input key, the refusals, parent loops, renames that
// carry placements and deletes that fail closed.
#include "stockcore/warehouse/locations.h"

#include <gtest/gtest.h>

#include "stockcore/warehouse_fixture.h"

namespace kx::stockcore {
namespace {

using testing::Json;
using testing::query_i64;
using testing::query_text;

// Sends location inputs through the router and then reads the stock_locations and placement tables
// to see what was really stored. An input without an id creates a location; one with an id
// rewrites it and, when the code changes, moves the placements at that code and its numbered
// slots. Refusals are compared by their exact text and often followed by a check that the tables
// did not change. Rows that the commands would not create, such as another owner's locations or a
// parent loop, are written directly by the fixture or by SQL.
class Locations : public testing::WarehouseFixture {
 protected:
  // Expects the command to succeed and returns the id it answers with. An answer that is not an
  // integer gives -1, which equals no id used here.
  std::int64_t upsert(Json input) {
    auto reply = ok("stock_upsert_location", {{"input", std::move(input)}});
    return reply.is_number_integer() ? reply.get<std::int64_t>() : -1;
  }
  // Everything is compared as text: a real column reads "96.0", an integer one "100", and a
  // missing value "NULL".
  std::string column(std::int64_t id, const std::string& name) {
    return query_text(*database, "SELECT " + name + " FROM stock_locations WHERE id = " + std::to_string(id));
  }
};

// The smallest input the command accepts. The optional keys are left out, so a test sets just
// those it is about.
Json bin(const std::string& code) { return Json{{"kind", "bin"}, {"name", "Miejsce"}, {"code", code}}; }

TEST_F(Locations, InputIsStoredInItsNormalForm) {
  // Each row sets one key and names the column to read back. Null takes the default (priority 100,
  // width 96.0, pickable 1), while a number out of range moves to the nearest bound, so priority 0
  // becomes 1. Rotation is brought into 0 up to 360: -90 + 360 = 270 and 725 - 720 = 5, and -360
  // must give 0.0, not a negative zero. A colour without a leading # is replaced by the default,
  // while "#zzz" is kept.
  struct Case {
    const char* key;
    Json value;
    const char* column;
    const char* stored;
  } cases[] = {
      {"kind", " Rack ", "kind", "rack"},
      {"code", " h1-r07 ", "code", "H1-R07"},
      {"name", "  Regał  ", "name", "Regał"},
      {"priority", 0, "priority", "1"},
      {"priority", 250000, "priority", "99999"},
      {"priority", nullptr, "priority", "100"},
      {"width", 0.1, "width", "0.5"},
      {"width", nullptr, "width", "96.0"},
      {"height", 200000, "height", "100000.0"},
      {"x", 1e9, "pos_x", "100000.0"},
      {"y", -1e9, "pos_y", "-100000.0"},
      {"rotation", -90, "rotation", "270.0"},
      {"rotation", 725, "rotation", "5.0"},
      {"rotation", 360, "rotation", "0.0"},
      {"rotation", -360, "rotation", "0.0"},
      {"color", "red", "color", "#6c5fc7"},
      {"color", "", "color", "#6c5fc7"},
      {"color", "#zzz", "color", "#zzz"},
      {"shape", "Hexagon", "shape", "hexagon"},
      {"shape", "star", "shape", "rect"},
      {"capacity", -5, "capacity", "0"},
      {"capacity", 12, "capacity", "12"},
      {"pickable", nullptr, "pickable", "1"},
      {"pickable", false, "pickable", "0"},
      {"meta", nullptr, "meta", "NULL"},
      {"meta", Json{{"shelves", 4}}, "meta", "{\"shelves\":4}"},
      {"meta", "text", "meta", "\"text\""},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A fresh code for every row, because a code already in use would be refused.
    Json input = bin("C" + std::to_string(++n));
    input[c.key] = c.value;
    if (std::string(c.key) == "code") input["code"] = c.value;
    auto id = upsert(input);
    EXPECT_EQ(column(id, c.column), c.stored) << c.key << " = " << c.value.dump();
    EXPECT_FALSE(column(id, "created_at").empty());
  }
}

TEST_F(Locations, RefusalsComeInTheirOrder) {
  // Exists, but belongs to someone else: as a parent it must get the same answer as an id that
  // does not exist.
  auto other = location("THEIRS", "zone", 100, std::nullopt, "", "", testing::kOtherOwner);
  auto hall = upsert(Json{{"kind", "building"}, {"name", "Hala"}, {"code", "H1"}});
  upsert(bin(" h1-r07 "));
  // The first input breaks two rules, an unknown kind and blank texts, and the kind is reported. A
  // warehouse with parent 987654 is told that it cannot have a parent, so that rule comes before
  // the search for the parent.
  struct Case {
    Json input;
    const char* text;
  } cases[] = {
      {Json{{"kind", "shelf"}, {"name", ""}, {"code", ""}}, "Nieprawidłowy typ lokalizacji"},
      {Json{{"kind", "bin"}, {"name", " "}, {"code", "X"}}, "Nazwa i kod lokalizacji są wymagane"},
      {Json{{"kind", "bin"}, {"name", "X"}, {"code", "  "}}, "Nazwa i kod lokalizacji są wymagane"},
      {Json{{"kind", "warehouse"}, {"name", "M"}, {"code", "M"}, {"parentId", hall}},
       "Magazyn nie może mieć lokalizacji nadrzędnej"},
      {Json{{"kind", "warehouse"}, {"name", "M"}, {"code", "M"}, {"parentId", 987654}},
       "Magazyn nie może mieć lokalizacji nadrzędnej"},
      {Json{{"kind", "bin"}, {"name", "B"}, {"code", "B"}, {"parentId", other}},
       "Nie znaleziono lokalizacji nadrzędnej"},
      {Json{{"kind", "bin"}, {"name", "B"}, {"code", "B"}, {"parentId", 987654}},
       "Nie znaleziono lokalizacji nadrzędnej"},
      {bin("h1-r07"), "Kod H1-R07 jest już używany"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure("stock_upsert_location", {{"input", c.input}}), c.text) << c.input;
  // The record reader refuses what is not the declared type, before the body.
  Json fraction = bin("F");
  // Capacity is declared as an integer, so 1.5 fails while the input is being read, and the
  // message names the argument instead of a rule.
  fraction["capacity"] = 1.5;
  EXPECT_NE(failure("stock_upsert_location", {{"input", fraction}}).find("invalid args `input`"), std::string::npos);
  EXPECT_NE(failure("stock_upsert_location", {{"input", Json{{"kind", "bin"}, {"name", "X"}}}}).find("code"),
            std::string::npos);
  // A bin without a parent is fine.
  EXPECT_GT(upsert(bin("LOOSE")), 0);
  // Comes last because every call above needs the session.
  testing::exec(*database, "DELETE FROM app_settings WHERE key = 'srv_user_id'");
  EXPECT_EQ(failure("stock_upsert_location", {{"input", bin("NEW")}}), "err_server_no_session");
  EXPECT_EQ(failure("stock_delete_location", {{"id", hall}}), "err_server_no_session");
}

// A location's texts at their bounds are stored; one byte over or a MiB is
// refused with the field named, for a new location and a change alike, and
// the register stays as it was.
TEST_F(Locations, TextsOverTheirBoundsAreRefused) {
  // The limits count bytes, not characters.
  struct Case {
    const char* key;
    std::size_t limit;
    const char* label;
  };
  const Case cases[] = {{"name", 256, "Nazwa"}, {"code", 64, "Kod"}, {"color", 64, "Kolor"}};
  // The existing location that the refused changes below are aimed at.
  const std::int64_t kept = upsert(bin("KEPT"));
  // One text for the whole table. In SQL, joining NULL to a text gives NULL, and group_concat
  // leaves such rows out, so without the COALESCE a location without meta would vanish from the
  // comparison.
  auto snapshot = [&] {
    return query_text(*database,
                      "SELECT group_concat(id || '|' || name || '|' || code || '|' || color || '|' || "
                      "shape || '|' || COALESCE(meta, '-'), ';') FROM (SELECT * FROM stock_locations "
                      "ORDER BY id)");
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Every call takes a new code, so a refusal cannot come from a code in use. The # put before a
    // colour counts towards its limit.
    auto input = [&](std::string value, std::optional<std::int64_t> id = std::nullopt) {
      Json in = bin("B" + std::to_string(++n));
      in[c.key] = (std::string(c.key) == "color" ? "#" : "") + value;
      if (id) in["id"] = *id;
      return in;
    };
    // The final letter takes two bytes in UTF-8. A name is 254 + 2 = 256 bytes but 255 characters,
    // and a colour is 1 + 61 + 2 = 64 bytes. A check that counted characters would let one more
    // letter through.
    std::string at_bound = std::string(c.limit - (std::string(c.key) == "color" ? 3 : 2), 'q') + "ż";
    EXPECT_GT(upsert(input(at_bound)), 0);
    // Taken after the insert at the bound, so just the refused calls lie between the two
    // snapshots.
    const std::string before = snapshot();
    for (std::string over : {at_bound + "q", std::string(1 << 20, 'q')}) {
      const std::string refusal =
          "Pole „" + std::string(c.label) + "” jest za długie (najwyżej " + std::to_string(c.limit) + " bajtów)";
      EXPECT_EQ(failure("stock_upsert_location", {{"input", input(over)}}), refusal);
      EXPECT_EQ(failure("stock_upsert_location", {{"input", input(over, kept)}}), refusal);
    }
    EXPECT_EQ(snapshot(), before);
  }
  // The shape data as its JSON text: 40000 bytes pass, one more is refused.
  auto with_meta = [&](std::size_t size) {
    Json in = bin("META" + std::to_string(size));
    // The frame around the text takes 8 bytes, 6 before it and 2 after it, so the whole JSON has
    // exactly the requested size.
    in["meta"] = Json{{"t", std::string(size - 8, 'm')}};  // {"t":"..."}
    return in;
  };
  EXPECT_GT(upsert(with_meta(40000)), 0);
  // LENGTH counts characters of a text, which equals bytes here because the content is plain
  // ASCII.
  EXPECT_EQ(query_i64(*database, "SELECT LENGTH(meta) FROM stock_locations WHERE code = 'META40000'"), 40000);
  const std::string before = snapshot();
  for (std::size_t size : {std::size_t{40001}, std::size_t{1} << 20})
    EXPECT_EQ(failure("stock_upsert_location", {{"input", with_meta(size)}}),
              "Pole „Dane kształtu” jest za długie (najwyżej 40000 bajtów)");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(Locations, ChangeRewritesEveryColumnAndMissingIdsChangeNothing) {
  Json input = bin("A");
  input["priority"] = 7;
  input["meta"] = Json{{"shelves", 2}};
  input["color"] = "#123456";
  auto id = upsert(input);
  auto created = column(id, "created_at");
  // A change replaces the whole record: keys left out go back to their defaults instead of keeping
  // the old value. The code "a" becomes "A", the location's own code, and that does not count as
  // already used.
  EXPECT_EQ(upsert(Json{{"id", id}, {"kind", "rack"}, {"name", "Nowa"}, {"code", "a"}}), id);
  EXPECT_EQ(column(id, "priority"), "100");
  EXPECT_EQ(column(id, "meta"), "NULL");
  EXPECT_EQ(column(id, "color"), "#6c5fc7");
  EXPECT_EQ(column(id, "kind"), "rack");
  EXPECT_EQ(column(id, "created_at"), created);
  // An unknown id is answered with the same id and creates no row, so the reply alone does not
  // show that anything was changed.
  EXPECT_EQ(upsert(Json{{"id", 4242}, {"kind", "bin"}, {"name", "X"}, {"code", "X"}}), 4242);
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM stock_locations"), 1);
  // Another owner's id is not changed either.
  auto theirs = location("THEIRS", "bin", 100, std::nullopt, "", "", testing::kOtherOwner);
  // The answer is the same for another owner's id, and that row keeps its code.
  EXPECT_EQ(upsert(Json{{"id", theirs}, {"kind", "bin"}, {"name", "Mine"}, {"code", "MINE"}}), theirs);
  EXPECT_EQ(column(theirs, "code"), "THEIRS");
}

TEST_F(Locations, ParentLoopsAreRefusedAndStoredLoopsEnd) {
  auto a = upsert(bin("A"));
  Json b_input = bin("B");
  b_input["parentId"] = a;
  auto b = upsert(b_input);
  Json c_input = bin("C");
  c_input["parentId"] = b;
  auto c = upsert(c_input);
  // A would go under C, whose chain runs C, B, A and so comes back to A.
  Json a_under_c = bin("A");
  a_under_c["id"] = a;
  a_under_c["parentId"] = c;
  EXPECT_EQ(failure("stock_upsert_location", {{"input", a_under_c}}), "Lokalizacja nie może leżeć sama w sobie");
  // The shortest loop, a location as its own parent.
  a_under_c["parentId"] = a;
  EXPECT_EQ(failure("stock_upsert_location", {{"input", a_under_c}}), "Lokalizacja nie może leżeć sama w sobie");
  EXPECT_EQ(column(a, "parent_id"), "NULL");
  // A loop already stored (older data): moving D under it still ends.
  testing::exec(*database,
                "UPDATE stock_locations SET parent_id = " + std::to_string(c) + " WHERE id = " + std::to_string(a));
  // D is not part of the stored loop, so the climb from B through A and C returns to B without
  // ever meeting D. It has to stop at the repeated location, and the move is then allowed.
  auto d = upsert(bin("D"));
  Json d_under_b = bin("D");
  d_under_b["id"] = d;
  d_under_b["parentId"] = b;
  EXPECT_EQ(upsert(d_under_b), d);
  EXPECT_EQ(column(d, "parent_id"), std::to_string(b));
}

TEST_F(Locations, RenameCarriesPlacementsAndTheirSlots) {
  auto rack = upsert(Json{{"kind", "rack"}, {"name", "Regał"}, {"code", "R1"}, {"meta", {{"shelves", 4}}}});
  upsert(bin("R1-7"));  // a slot code that is a location of its own stays with it
  auto p1 = product("P1", 50);
  auto p2 = product("P2", 50);
  // The rows cover the code itself, a numbered slot, a slot code that is a location, a suffix that
  // is no number, and a longer code that merely starts the same.
  placement(p1, "R1", 2);
  placement(p1, "R1-2", 3);
  placement(p1, "R1-7", 4);
  placement(p1, "R1-A", 1);   // not a numbered slot
  placement(p1, "R1X-2", 1);  // another code
  placement(p2, "R1-2", 4);
  placement(p2, "R2-2", 1);  // already at the new slot: merged
  // The code arrives in lower case, and the placements must move to its stored form, R2.
  EXPECT_EQ(upsert(Json{{"id", rack}, {"kind", "rack"}, {"name", "Regał"}, {"code", "r2"}}), rack);
  // R1 and R1-2 move, while the other three rows keep their codes.
  EXPECT_EQ(placements_of(p1), "R1-7=4,R1-A=1,R1X-2=1,R2=2,R2-2=3");
  // The 4 units from R1-2 join the 1 already at R2-2, which leaves one row of 5.
  EXPECT_EQ(placements_of(p2), "R2-2=5");
  EXPECT_EQ(location_of(p2), "R2-2");
  // R1-7 holds the largest quantity of P1, 4 against 3 at R2-2.
  EXPECT_EQ(location_of(p1), "R1-7");
  // A rename to a code in use fails and carries nothing.
  upsert(bin("TAKEN"));
  EXPECT_EQ(failure("stock_upsert_location",
                    {{"input", Json{{"id", rack}, {"kind", "rack"}, {"name", "R"}, {"code", "taken"}}}}),
            "Kod TAKEN jest już używany");
  EXPECT_EQ(placements_of(p2), "R2-2=5");
  EXPECT_EQ(column(rack, "code"), "R2");
}

TEST_F(Locations, RenameThatCannotCarryIsUndone) {
  auto rack = upsert(bin("R1"));
  auto p = product("P", 5);
  placement(p, "R1", 2);
  // Moving a placement away from its old code deletes the old row, so this trigger makes the
  // rename fail after the location itself was accepted.
  testing::exec(*database,
                "CREATE TRIGGER refuse BEFORE DELETE ON stock_product_locations BEGIN SELECT RAISE(ABORT, 'disk'); "
                "END;");
  EXPECT_EQ(
      failure("stock_upsert_location", {{"input", Json{{"id", rack}, {"kind", "bin"}, {"name", "R"}, {"code", "R9"}}}}),
      "Zapis lokalizacji: disk");
  // The new code and the moved placements are kept or dropped together. If the code alone stayed
  // changed, the goods at R1 would point to a location that no longer exists.
  EXPECT_EQ(column(rack, "code"), "R1");
  EXPECT_EQ(placements_of(p), "R1=2");
}

TEST_F(Locations, DeleteRefusesChildrenAndGoods) {
  auto rack = location("H1-R01", "rack");
  auto parent = location("H1", "building");
  location("CHILD", "bin", 100, parent);
  auto active = product("ACTIVE", 5);
  auto archived = product("OLD", 5, true);
  // Children are enough for a refusal, even with no goods in the section.
  EXPECT_EQ(failure("stock_delete_location", {{"id", parent}}), "Najpierw usuń podrzędne sekcje i miejsca");
  placement(archived, "H1-R01-2", 3);
  placement(active, "H1-R01", 0);
  EXPECT_TRUE(call("stock_delete_location", {{"id", rack}}).ok);  // only an archived product and a 0 row
  rack = location("H1-R01", "rack");
  // A lower-case slot code still counts as goods at this rack, so the check must ignore case and
  // include numbered slots.
  placement(active, "h1-r01-2", 3);
  EXPECT_EQ(failure("stock_delete_location", {{"id", rack}}), "W tym miejscu leżą produkty — najpierw je przenieś");
  EXPECT_EQ(failure("stock_delete_location", {{"id", 999}}), "Nie znaleziono lokalizacji");
  auto theirs = location("THEIRS", "bin", 100, std::nullopt, "", "", testing::kOtherOwner);
  // Another owner's location gives the same text as an unknown id and stays in the table.
  EXPECT_EQ(failure("stock_delete_location", {{"id", theirs}}), "Nie znaleziono lokalizacji");
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM stock_locations WHERE id = " + std::to_string(theirs)), 1);
}

TEST_F(Locations, DeletePatternMatchesWildcardsLiterally) {
  // Both codes contain a character that is a wildcard in an SQL LIKE pattern.
  auto underscore = location("A_1", "bin");
  auto percent = location("B%", "bin");
  auto p = product("P", 10);
  placement(p, "AB1-2", 3);  // "_" would match the "B"
  placement(p, "BXY-1", 3);  // "%" would match "XY"
  EXPECT_TRUE(call("stock_delete_location", {{"id", underscore}}).ok);
  EXPECT_TRUE(call("stock_delete_location", {{"id", percent}}).ok);
  // The opposite check: with the underscore taken literally, a real slot of this location must
  // still be found and block the delete.
  auto literal = location("C_1", "bin");
  placement(p, "C_1-4", 1);
  EXPECT_EQ(failure("stock_delete_location", {{"id", literal}}), "W tym miejscu leżą produkty — najpierw je przenieś");
}

TEST_F(Locations, DeleteWhoseGoodsCheckCannotRunIsRefused) {
  auto bin_id = location("A", "bin");
  auto p = product("P", 10);
  placement(p, "A", 3);
  // The goods check reads the products; without the table it cannot run.
  testing::exec(*database, "PRAGMA foreign_keys = OFF; ALTER TABLE stock_products RENAME TO stock_products_gone;");
  auto text = failure("stock_delete_location", {{"id", bin_id}});
  // rfind with position 0 tests for a prefix. The rest of the text comes from the database and is
  // not compared.
  EXPECT_EQ(text.rfind("Usuwanie lokalizacji: ", 0), 0u) << text;
  // A check that fails must not be read as "no goods here": the location stays.
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM stock_locations"), 1);
}

}  // namespace
}  // namespace kx::stockcore
