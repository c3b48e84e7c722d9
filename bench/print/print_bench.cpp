// Printing a PDF from the command body to the job handed to CUPS, on a
// private scheduler (tests/infrastructure/print_engine/private_cupsd.sh)
// whose queues are paused so that its filters do not run meanwhile:
//   label:   a one-page A6 shipping label on the 203 dpi label queue
//            (target: under 150 ms)
//   invoice: a one-page A4 invoice on the 600 dpi colour queue
//            (target: under 1 s, peak memory under 200 MB)
// Peak memory is the process's high-water mark of resident memory during
// the iterations (VmHWM, reset before each benchmark), and its growth over
// the resident size before them.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cups/cups.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/setup.h"
#include "infrastructure/print_engine/print_documents.h"
#include "infrastructure/print_engine/print_services.h"
#include "infrastructure/print_engine/print_settings.h"
#include "platform/print/cups_printing.h"
#include "platform/print/pdf_raster.h"
#include "platform/random.h"
#include "support/time.h"

// The child started by run_script gets this process's environment through it, including any
// variable that bench() has set by then.
extern char** environ;

namespace {

std::string script() { return std::string(KX_SOURCE_DIR) + "/tests/infrastructure/print_engine/private_cupsd.sh"; }

// Runs "/bin/bash <script> <words>" and waits for it to end. The result is the script's exit code,
// or -1 when it could not be spawned or did not exit normally, so callers need only compare with
// 0. The words come by value because argv needs writable strings that outlive the spawn.
int run_script(std::vector<std::string> words) {
  words.insert(words.begin(), {"/bin/bash", script()});
  // The pointers are taken only after the insert above, which may move the strings and so leave
  // earlier pointers dangling. The closing null marks the end of argv.
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/bash", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Finds the line that starts with the field and parses the number after it. The field must include
// its colon: with "VmHWM:", a line "VmHWM:   20480 kB" gives 20480, as stol skips the leading
// blanks and stops at the unit. A field that is not found gives -1.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return -1;
}

// Writing 5 to clear_refs makes Linux lower VmHWM to the current resident size. The temporary
// stream is flushed and closed at the end of the statement, so the reset has been made before the
// caller goes on.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Wraps a content stream in a one-page PDF, with width and height in points. Objects are numbered
// by their place in the list, and the references such as "4 0 R" rely on that order, so an object
// put in the middle means renumbering them. The content must end with a newline, because endstream
// follows it directly.
std::string pdf_with(const std::string& content, int width, int height) {
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
          "] /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
  };
  std::string file = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t index = 0; index < objects.size(); ++index) {
    // The cross-reference table needs the byte position of each object, so it is noted just before
    // the object is appended. The first one is 9, the length of the header line.
    offsets.push_back(file.size());
    file += std::to_string(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
  }
  std::size_t xref = file.size();
  file += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto offset : offsets) {
    char line[32];
    // A cross-reference entry must be exactly 20 bytes: ten digits, a space, five digits, a space,
    // the letter n, a space and the newline. Readers find entries by multiplying, so the blank
    // before the newline has to stay.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    file += line;
  }
  return file + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
}

// An A6 label: addresses, a tracking number and a bar code of 60 bars.
std::string label_pdf() {
  // The frame leaves 8 points free on every side of the 298 x 420 page. Text goes between
  // parentheses unescaped, so the strings below must not contain unbalanced parentheses or
  // backslashes.
  std::string content = "0 g 1 w 8 8 282 404 re S\n";
  content += "BT /F2 14 Tf 16 385 Td (InPost Paczkomat) Tj ET\n";
  const char* lines[] = {"Nadawca: Sklep Kartonix, ul. Dluga 5, 00-001 Warszawa", "Odbiorca: Jan Kowalski",
                         "ul. Krotka 12/3, 30-002 Krakow", "tel. 600 100 200", "Paczkomat KRA01M"};
  int y = 360;
  for (const char* line : lines) {
    content += "BT /F1 9 Tf 16 " + std::to_string(y) + " Td (" + line + ") Tj ET\n";
    y -= 14;
  }
  // Bars stand 4 points apart and are 1, 2 and 3 points wide in turn, so neighbours never touch.
  // The last one starts at 24 + 59 * 4 = 260.
  for (int bar = 0; bar < 60; ++bar)
    content += std::to_string(24 + bar * 4) + " 120 " + std::to_string(1 + bar % 3) + " 90 re f\n";
  content += "BT /F2 12 Tf 40 100 Td (6203 4567 8901 2345 6789 01) Tj ET\n";
  return pdf_with(content, 298, 420);
}

// An A4 invoice: a coloured header band, 40 item lines and a table grid.
std::string invoice_pdf() {
  std::string content = "0.1 0.3 0.6 rg 40 760 515 50 re f\n";
  // The title is white on the band; the closing "0 g" sets the fill back to black, without which
  // the item lines would be white on white.
  content += "BT 1 g /F2 20 Tf 56 778 Td (Faktura VAT FV 12/2025) Tj ET\n0 g\n";
  for (int line = 0; line < 40; ++line) {
    // Baselines run from 700 down to 700 - 39 * 15 = 115, which keeps the last line and its rule
    // at 111 above the total at 80.
    int y = 700 - line * 15;
    content += "BT /F1 9 Tf 56 " + std::to_string(y) + " Td (" + std::to_string(line + 1) +
               ". Karton klapowy 300x200x150 mm, 5 warstw, szt. 10   23%   129,90 zl) Tj ET\n";
    content += "0.5 w 50 " + std::to_string(y - 4) + " m 545 " + std::to_string(y - 4) + " l S\n";
  }
  content += "BT /F2 12 Tf 380 80 Td (Razem: 5 196,00 zl) Tj ET\n";
  return pdf_with(content, 595, 842);
}

// Holds what both benchmarks share. The services keep a pointer to the printers member, so an
// object in use must not be moved or copied.
struct Bench {
  std::filesystem::path dir;
  std::filesystem::path label;
  std::filesystem::path invoice;
  std::shared_ptr<kx::Database> database;
  kx::CupsPrinterSystem printers;
  kx::PrintServices services;
  bool ready = false;
};

// Builds the shared set-up on the first call and returns the same object afterwards. A failing
// step returns early with ready still false, which print_document turns into a skipped benchmark.
// The object is never deleted, so the pointers and the lambda capture in its services stay valid
// until the process ends.
Bench& bench() {
  static Bench* made = [] {
    auto* b = new Bench();
    std::string pattern = (std::filesystem::temp_directory_path() / "kx-print-bench-XXXXXX").string();
    b->dir = mkdtemp(pattern.data());
    if (run_script({"start", b->dir.string(), std::to_string(getpid())}) != 0) return b;
    // The variables must be set before the first CUPS call below; cupsSetServer(nullptr) then
    // drops any server chosen earlier, so that the library takes its default from CUPS_SERVER
    // again.
    setenv("CUPS_SERVER", (b->dir / "cups.sock").c_str(), 1);
    setenv("CUPS_SERVERROOT", (b->dir / "client").c_str(), 1);
    setenv("HOME", (b->dir / "home").c_str(), 1);
    cupsSetServer(nullptr);
    for (const char* queue : {"kx-label", "kx-office"}) {
      ipp_t* request = ippNewRequest(IPP_OP_PAUSE_PRINTER);
      std::string uri = std::string("ipp://localhost/printers/") + queue;
      ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
      // cupsDoRequest frees the request itself, so only the response is deleted here. A paused
      // queue still accepts jobs but does not start them.
      ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/admin/"));
    }
    b->label = b->dir / "etykieta.pdf";
    b->invoice = b->dir / "faktura.pdf";
    std::ofstream(b->label, std::ios::binary) << label_pdf();
    std::ofstream(b->invoice, std::ios::binary) << invoice_pdf();
    auto database = kx::db_open_and_migrate(b->dir / "dorvantel.db");
    if (!database) return b;
    b->database = *database;
    if (!kx::print_settings_save(*b->database, {{"kx-label", 1}, {"kx-office", 1}})) return b;
    b->services.printers = &b->printers;
    b->services.random = &kx::system_random();
    b->services.clock = &kx::system_clock_source();
    b->services.cache_dir = [b]() -> kx::StepResult<std::filesystem::path> { return b->dir / "cache"; };
    b->services.raster_library = [] { return kx::pdf_raster_library_path(); };
    b->ready = true;
    return b;
  }();
  return *made;
}

// Prints the same file once per iteration and reports memory beside the time. The resident size is
// read and the peak reset before the loop, so the set-up's own peak does not count.
void print_document(benchmark::State& state, const std::filesystem::path& file, const char* kind) {
  Bench& b = bench();
  if (!b.ready) {
    state.SkipWithError("the private CUPS scheduler or the database did not start");
    return;
  }
  long before = status_kib("VmRSS:");
  reset_peak_memory();
  for (auto _ : state) {
    auto printed = kx::print_label(b.services, *b.database, file.string(), std::string(kind), std::nullopt);
    if (!printed) {
      state.SkipWithError(printed.error().detail.c_str());
      break;
    }
    // Only the raster road counts: a fallback would measure something else.
    if (!b.services.printers->scheduler_address()) state.SkipWithError("no scheduler");
  }
  long peak = status_kib("VmHWM:");
  // The kernel's figures are in KiB, so a peak of 153600 is shown as 150.
  state.counters["peak_rss_MB"] = peak / 1024.0;
  state.counters["growth_MB"] = (peak - before) / 1024.0;
}

// The argument calls bench() before the timing loop is entered, so starting the scheduler and
// creating the database are not timed.
void BM_LabelA6At203Dpi(benchmark::State& state) { print_document(state, bench().label, "label"); }
void BM_InvoiceA4At600Dpi(benchmark::State& state) { print_document(state, bench().invoice, "invoice"); }

// A fixed iteration count keeps the library from calling the function repeatedly to find one,
// which would also queue further jobs.
BENCHMARK(BM_LabelA6At203Dpi)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_InvoiceA4At600Dpi)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Bench& b = bench();
  // Jobs on the paused queues are still waiting, so they are cancelled and purged while the
  // scheduler can still answer; only then is it stopped and its folder removed.
  for (const char* queue : {"kx-label", "kx-office"}) cupsCancelJob2(CUPS_HTTP_DEFAULT, queue, CUPS_JOBID_ALL, 1);
  run_script({"stop", b.dir.string()});
  std::error_code ignored;
  std::filesystem::remove_all(b.dir, ignored);
  return 0;
}
