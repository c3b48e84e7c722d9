/*
 * Pins down small text helpers with tables of inputs and expected results: product addresses,
 * image file names, numeric suffixes, defaults, ASCII trimming and case, and the length check on
 * classification codes. The helpers differ in what they count as a letter or white space, so the
 * tables lean on Polish letters, no-break spaces and the bytes next to the ASCII letters.
 */
#include "support/text_helpers.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

constexpr std::string_view kErli = "https://erli.example";

TEST(TextHelpers, ErliProductPageUrl) {
  struct Case {
    std::string_view name;
    std::int64_t id;
    std::optional<std::string> url;
  };
  // The name is lowered, Polish letters become plain ones, and a run of other characters becomes
  // one "-", with none left at either end: "  Żółta Łódź – 2 szt.  " gives "zolta-lodz-2-szt",
  // then a comma and the id. An id of zero or less, or a name with nothing left, gives no address.
  const Case cases[] = {
      {"  Żółta Łódź – 2 szt.  ", 15, "https://erli.example/produkt/zolta-lodz-2-szt,15"},
      {"ĄĆĘŁŃÓŚŹŻ", 1, "https://erli.example/produkt/acelnoszz,1"},
      {"Crème brûlée", 3, "https://erli.example/produkt/cr-me-br-l-e,3"},  // other letters become "-"
      {"Żółta Łódź", 0, std::nullopt},
      {"Żółta Łódź", -4, std::nullopt},
      {" -- !!! ", 9, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(erli_product_page_url(kErli, c.name, c.id), c.url) << c.name;
  // A base that already ends in "/" does not get a second one.
  EXPECT_EQ(erli_product_page_url("https://erli.example/", "a", 2), "https://erli.example/produkt/a,2");
}

TEST(TextHelpers, ImageFileNameFromUrl) {
  struct Case {
    std::string address;
    std::size_t position;
    std::string name;
  };
  const std::string long_name = std::string(117, 'a') + ".jpg";  // 121 bytes
  const std::string longest = std::string(116, 'a') + ".jpg";    // 120 bytes
  // The name is the last path part without query or fragment. When that part is empty, has no
  // extension, is over 120 bytes or is "..", the name is built from the zero-based position plus
  // one: position 2 gives "image-3.jpg". With a usable name the position plays no part.
  const Case cases[] = {
      {"https://img.example/a/b/photo.png?w=200#top", 0, "photo.png"},
      {"https://img.example/a/b/", 2, "image-3.jpg"},
      {"https://img.example/a/noextension", 0, "image-1.jpg"},
      {"photo.webp", 4, "photo.webp"},
      {"https://img.example/" + long_name, 0, "image-1.jpg"},
      {"https://img.example/" + longest, 0, longest},
      {"https://img.example/..", 1, "image-2.jpg"},  // would name the parent folder
  };
  for (const auto& c : cases) EXPECT_EQ(image_file_name_from_url(c.address, c.position), c.name) << c.address;
}

TEST(TextHelpers, SplitNumericSuffix) {
  struct Case {
    std::string_view code;
    std::optional<std::size_t> position;
  };
  // The result is the byte index of the last "-" when digits alone follow it: "A-01-12" gives 4,
  // not 1. The part before the dash may be empty, as "-5" gives 0.
  const Case cases[] = {
      {"A-01-12", 4},        {"SHELF-7", 5}, {"A-", std::nullopt}, {"A-12-B", std::nullopt},
      {"A12", std::nullopt}, {"-5", 0},      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(split_numeric_suffix(c.code), c.position) << c.code;
}

TEST(TextHelpers, SmallDefaults) {
  std::string target = "48";
  // Digits are appended after the "48" already there, and the full-width "８" is dropped because it
  // is not an ASCII digit.
  string_push_ascii_digits("+48 (600) 700-８00", target);
  EXPECT_EQ(target,
            "4848600700"
            "00");
  // A text that is not blank comes back untrimmed.
  EXPECT_EQ(opt_string_nonblank(std::string(" a ")), " a ");
  // Here a no-break space does count as blank, unlike in ascii_trim.
  EXPECT_EQ(opt_string_nonblank(std::string(" \t\xc2\xa0")), std::nullopt);
  EXPECT_EQ(opt_string_nonblank(std::nullopt), std::nullopt);
  EXPECT_EQ(country_code_or_pl(std::nullopt), "PL");
  EXPECT_EQ(country_code_or_pl("DE"), "DE");
}

// ASCII white space only: a no-break space is kept.
TEST(TextHelpers, AsciiTrim) {
  struct Case {
    std::string_view text, trimmed;
  } cases[] = {
      {" \t\r\n\f\vsklep 1\v\f\n\r\t ", "sklep 1"},
      {"   ", ""},
      {"", ""},
      {"\xc2\xa0a\xc2\xa0", "\xc2\xa0a\xc2\xa0"},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_trim(c.text), c.trimmed) << c.text;
}

// ASCII letters only: other bytes, Polish letters included, compare as they are.
TEST(TextHelpers, AsciiIequals) {
  // "@" and "`", like "[" and "{", differ only in bit 0x20, just as a letter's two cases do, so a
  // comparison that merely ignored that bit would wrongly match them.
  struct Case {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"Content-Type", "content-type", true}, {"ERROR", "error", true}, {"", "", true},
      {"Bearer", "bearer ", false},           {"a", "b", false},        {"@", "`", false},
      {"\xc4\x84", "\xc4\x85", false},        {"[", "{", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal) << c.a << " ~ " << c.b;
}

// Only A–Z and a–z change case: the bytes beside them in ASCII ('@', '[',
// '`', '{') and every byte of a Polish letter stay as they are.
TEST(TextHelpers, AsciiCase) {
  struct Case {
    std::string_view text, upper, lower;
  } cases[] = {
      {"Paczkomat-01", "PACZKOMAT-01", "paczkomat-01"},
      {"@[`{AZaz", "@[`{AZAZ", "@[`{azaz"},
      {"\xc4\x84\xc4\x85 \xc5\x81\xc5\x82", "\xc4\x84\xc4\x85 \xc5\x81\xc5\x82", "\xc4\x84\xc4\x85 \xc5\x81\xc5\x82"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii_upper(c.text), c.upper) << c.text;
    EXPECT_EQ(ascii_lower(c.text), c.lower) << c.text;
  }
}

TEST(TextHelpers, InvoiceClassificationCodeLength) {
  // Two layers: the outer result says whether the code is acceptable, the inner optional whether
  // there is one. A missing or blank code is accepted as none.
  EXPECT_EQ(invoice_check_classification_code_length(std::nullopt, 8).value(), std::nullopt);
  EXPECT_EQ(invoice_check_classification_code_length("   ", 8).value(), std::nullopt);
  EXPECT_EQ(invoice_check_classification_code_length(" 12.34 ", 8).value(), "12.34");
  // Characters, not bytes: eight Polish letters are 16 bytes.
  EXPECT_EQ(invoice_check_classification_code_length("ąąąąąąąą", 8).value(), "ąąąąąąąą");
  // Nine characters against a limit of eight; exactly eight passed above.
  auto too_long = invoice_check_classification_code_length("123456789", 8);
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().key, AppErrorKey::Invoice);
  EXPECT_EQ(too_long.error().event, "invoice.model.invalid");
  EXPECT_EQ(too_long.error().detail, "invoice item classification code is too long");
}

}  // namespace
}  // namespace kx
