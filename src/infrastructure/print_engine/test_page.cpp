/*
 * Prints a test sheet by the same route as a real document. print_test_page settles the printer
 * first, because its name appears on the page, then has test_page_pdf build the file in memory.
 * The bytes go to the spool folder, the spool file goes to the engine, and the outcome goes to the
 * journal whether printing worked or not. A failure before the engine is called returns at once
 * and leaves no journal row.
 */
#include "infrastructure/print_engine/test_page.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <span>

#include "infrastructure/print_engine/print_engine.h"
#include "infrastructure/print_engine/print_journal.h"
#include "infrastructure/print_engine/print_services.h"
#include "infrastructure/print_engine/print_settings.h"
#include "infrastructure/print_engine/print_spool.h"
#include "support/time.h"
#include "support/unicode.h"

namespace kx {
namespace {

// Plain ASCII on purpose of the page: pdf_text_sanitize would turn a Polish diacritic into a dot.
std::string_view profile_name(PrintProfile profile) {
  return profile == PrintProfile::Invoice ? "faktury" : "etykiety przewozowe";
}

std::string local_time_text(WallTime time) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  // localtime_r fills the caller's struct, whereas localtime shares one buffer across the process.
  localtime_r(&seconds, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  return buffer;
}

}  // namespace

std::string pdf_text_sanitize(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    // The decoder moves the position on, so the start is kept for copying the character, which is
    // a single byte when below 0x80. "HP (biuro)" becomes "HP .biuro."; a stray bracket or
    // backslash could otherwise end the PDF string or start an escape.
    std::size_t start = at;
    auto code_point = utf8_decode_next(text, at);
    bool plain = code_point && *code_point < 0x80 && *code_point != '(' && *code_point != ')' && *code_point != '\\';
    out += plain ? text[start] : '.';
  }
  return out;
}

std::string test_page_pdf(std::string_view printer_text, PrintProfile profile, std::string_view local_time) {
  struct Line {
    const char* font;
    std::string text;
  };
  const std::array<Line, 5> lines{{
      {"/F1 22 Tf", "Kartonix - strona testowa"},
      {"/F1 12 Tf", "Drukarka: " + std::string(printer_text)},
      {"/F1 12 Tf", "Profil: " + std::string(profile_name(profile))},
      {"/F1 12 Tf", "Data: " + std::string(local_time)},
      {"/F1 10 Tf", "Jesli widzisz ten tekst, druk dziala poprawnie."},
  }};
  // Text starts at x 56, y 760, measured from the bottom left, and each T* moves down by the
  // leading of 26. The five baselines are 760, 734, 708, 682 and 656.
  std::string content = "BT 1 0 0 1 56 760 Tm 26 TL\n";
  for (const auto& line : lines) content += std::string(line.font) + "\n(" + pdf_text_sanitize(line.text) + ") Tj T*\n";
  // The frame spans 40 to 555 across and 40 to 802 up, which leaves 40 points on each side of the
  // 595 by 842 page.
  content += "ET\n0.6 w 40 40 515 762 re S\n";

  // An object's number is its index plus one, and references such as "4 0 R" rely on that, so a
  // new object belongs at the end. The stream length counts the content with its final line break.
  const std::array<std::string, 5> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  };
  std::string file = "%PDF-1.4\n";
  std::array<std::size_t, 5> offsets{};
  for (std::size_t index = 0; index < objects.size(); ++index) {
    // Taken before the object is appended, because the table must point at the first digit of its
    // number. The first offset is 9, the length of the header line.
    offsets[index] = file.size();
    file += std::to_string(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
  }
  const std::size_t xref = file.size();
  // Six entries: the free entry 0 and the five objects. PDF fixes each entry at 20 bytes, hence
  // the space before each line break.
  file += "xref\n0 6\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    file += entry;
  }
  file += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return file;
}

Status print_test_page(PrintServices& services, Database& database, const std::optional<std::string>& printer_name,
                       const std::optional<std::string>& kind) {
  PrintProfile profile = print_profile_from_kind(kind);
  PrintSettings settings = TRY(print_settings_load(database));

  std::string printer;
  if (printer_name && !utf8_trim(*printer_name).empty()) {
    printer = std::string(utf8_trim(*printer_name));
  } else if (auto saved = settings.target(profile).printer) {
    printer = *saved;
  } else if (auto fallback = default_printer_name(services)) {
    printer = *fallback;
  } else {
    printer = "-";
  }

  std::string pdf = test_page_pdf(printer, profile, local_time_text(services.clock->now_utc()));
  // Only a view of pdf, which must stay alive and unchanged until the spool file is written.
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size());
  auto spool_path = TRY(print_spool_write(services, bytes, kTestPageName));

  auto printed = print_pdf_file(services, spool_path, printer, 1);
  // Starts out as a success and is corrected below on failure. The copy count repeats the 1 given
  // to the engine, so the two must change together.
  PrintJobRecord record{profile, std::string(kTestPageName), printer, 1, std::nullopt, "ok", std::nullopt, spool_path};
  if (printed) {
    record.engine = std::string(print_engine_kind_text(*printed));
  } else {
    record.status = "error";
    record.message = printed.error().display();
  }
  // Recorded before the failure is returned, so failed test prints reach the journal too.
  print_job_record(services, database, record);
  if (!printed) return fail(std::move(printed).error());
  return {};
}

}  // namespace kx
