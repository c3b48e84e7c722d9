// CUPS implementation of the printing seam. Every function opens its own
// connection to the scheduler with bounded waits (`Connection`), so no call
// depends on libcups' shared default connection and its unbounded connect.
// Jobs go to the scheduler that lists the queue, over that connection
// (cupsConnectDest would dial the queue's advertised URI, localhost:631,
// which a scheduler listening only on its socket does not answer).
#include "platform/print/cups_printing.h"

#include <cups/cups.h>
#include <cups/raster.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

namespace kx {
namespace {

// "Not Found (0x0406)" style text of the last libcups failure.
std::string last_error_text() {
  // Sixteen bytes hold the longest text the format can give, "0xFFFFFFFF" and its terminator.
  // libcups keeps its last error per thread, so it must be read before another libcups call
  // replaces it.
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(cupsLastError()));
  const char* text = cupsLastErrorString();
  std::string out = text && *text ? text : ippErrorString(cupsLastError());
  return out + " (" + code + ")";
}

// Success covers the IPP codes up to 0x0002 (ok, attributes ignored or substituted, conflicting
// attributes), so a job accepted with adjusted attributes passes while 0x0406 (not found) fails.
bool ipp_ok(ipp_status_t status) { return status <= IPP_STATUS_OK_CONFLICTING; }

// One HTTP connection with bounded waits. libcups calls the timeout hook
// every kPoll while a read or write makes no progress; the hook lets it
// wait until one stall has lasted `io_timeout`, then gives up, and from
// then on gives up at once, so that libcups' own retries of a request
// (it reconnects and sends again) cannot add up to an unbounded wait.
class Connection {
 public:
  Connection() = default;
  // Not copyable, and so not movable either: the object alone owns the handle, and its address is
  // registered with libcups as the argument of the timeout hook.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { close(); }

  // To the scheduler itself.
  bool open_scheduler(const CupsLimits& limits) {
    // Meant to be called once per object: an open handle would be overwritten unclosed, and
    // `gave_up_` is not reset, so a connection that has given up stays that way.
    io_timeout_ = limits.io_timeout;
    // The connect itself is bounded by the timeout argument, because the hook can only be attached
    // to a handle that already exists.
    http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                         static_cast<int>(limits.connect_timeout.count()), nullptr);
    if (http_) httpSetTimeout(http_, std::chrono::duration<double>(kPoll).count(), &Connection::on_timeout, this);
    return http_ != nullptr;
  }
  void close() {
    if (http_) httpClose(http_);
    http_ = nullptr;
  }
  http_t* get() const { return http_; }
  bool timed_out() const { return gave_up_; }

 private:
  static constexpr std::chrono::milliseconds kPoll{100};

  static int on_timeout(http_t*, void* self_pointer) {
    auto* self = static_cast<Connection*>(self_pointer);
    if (self->gave_up_) return 0;
    // With the default 30 s limit, the first call of a stall sets its start 100 ms back, to count
    // the poll that has just passed. Further calls come about 100 ms apart, under the 300 ms gap
    // that would start a new stall, so roughly the 300th call reaches 30 s and returns 0, which
    // makes libcups abandon the read or write.
    auto now = std::chrono::steady_clock::now();
    // A hook call long after the previous one starts a new stall (the
    // connection made progress in between).
    if (!self->stalled_ || now - self->last_call_ > 3 * kPoll) self->stall_start_ = now - kPoll;
    self->stalled_ = true;
    self->last_call_ = now;
    if (now - self->stall_start_ < self->io_timeout_) return 1;  // keep waiting
    self->gave_up_ = true;
    return 0;
  }

  http_t* http_ = nullptr;
  std::chrono::milliseconds io_timeout_{30000};
  bool stalled_ = false;
  bool gave_up_ = false;
  std::chrono::steady_clock::time_point stall_start_{};
  std::chrono::steady_clock::time_point last_call_{};
};

// Asks about the timeout first, so the message names the stall rather than whatever status libcups
// recorded when the hook made it give up.
std::string connection_failure(const Connection& connection, std::string_view what) {
  std::string text(what);
  if (connection.timed_out()) return text + ": the print system did not answer in time";
  return text + ": " + last_error_text();
}

// The same without the status code, for failures that carry it apart.
std::string plain_failure(const Connection& connection, std::string_view what) {
  std::string text(what);
  if (connection.timed_out()) return text + ": the print system did not answer in time";
  const char* message = cupsLastErrorString();
  return text + ": " + (message && *message ? message : ippErrorString(cupsLastError()));
}

// Frees an array of exactly one destination, which is what find_dest returns. An element inside a
// longer list must not be put in a DestPointer.
struct DestDeleter {
  void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
using DestPointer = std::unique_ptr<cups_dest_t, DestDeleter>;

// The destination of that name, or the default one (lpoptions, LPDEST and
// the scheduler's default) when no name is given, looked up over the bounded
// connection. cupsGetNamedDest is not used: for a name it does not know it
// goes on to search the network with a connection of its own, unbounded.
DestPointer find_dest(Connection& connection, const std::optional<std::string>& name) {
  // `found` points into the list that cupsGetDests2 allocates, so the match is copied out before
  // the list is freed. A null result means either that no such printer exists or that the list
  // could not be fetched; callers tell the two apart by timed_out() or the last libcups error.
  cups_dest_t* dests = nullptr;
  int count = cupsGetDests2(connection.get(), &dests);
  cups_dest_t* found = nullptr;
  if (name) {
    // The null instance selects the queue itself rather than one of its saved option sets.
    found = cupsGetDest(name->c_str(), nullptr, count, dests);
  } else {
    for (int index = 0; index < count && !found; ++index)
      if (dests[index].is_default) found = &dests[index];
  }
  cups_dest_t* copy = nullptr;
  if (found) {
    // Appends to an empty array and returns the new count, so anything but 1 means that the copy
    // failed.
    int copies = cupsCopyDest(found, 0, &copy);
    if (copies != 1) {
      cupsFreeDests(copies, copy);
      copy = nullptr;
    }
  }
  cupsFreeDests(count, dests);
  return DestPointer(copy);
}

struct InfoDeleter {
  void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};
using InfoPointer = std::unique_ptr<cups_dinfo_t, InfoDeleter>;

// The resolution in dots per inch of a resolution attribute's first value.
std::pair<int, int> resolution_of(ipp_attribute_t* attribute) {
  // A missing attribute or one of another type gives {0, 0}, which open() then treats as 72 dots
  // per inch.
  if (!attribute || ippGetValueTag(attribute) != IPP_TAG_RESOLUTION || ippGetCount(attribute) < 1) return {0, 0};
  int yres = 0;
  ipp_res_t units = IPP_RES_PER_INCH;
  int xres = ippGetResolution(attribute, 0, &yres, &units);
  if (units == IPP_RES_PER_CM) {
    // Rounds to the nearest whole figure: 118 dots per cm is 299.72 per inch and becomes 300.
    xres = static_cast<int>(xres * 2.54 + 0.5);
    yres = static_cast<int>(yres * 2.54 + 0.5);
  }
  return {xres, yres};
}

bool attribute_has(ipp_attribute_t* attribute, const char* value) {
  return attribute && ippContainsString(attribute, value);
}

// A raster job on one destination, written as PWG raster into the open
// Send-Document request. State: opened -> started -> (page header, rows)* ->
// finished | cancelled.
class CupsPrinterJob final : public PrinterJob {
 public:
  CupsPrinterJob(CupsLimits limits, DestPointer dest) : limits_(limits), dest_(std::move(dest)) {}
  ~CupsPrinterJob() override {
    // A job that was not finished successfully is withdrawn when it is dropped, so an early return
    // by the caller leaves no partial document in the queue.
    if (!finished_) cancel_job();
  }

  // Must succeed before the other steps, as it fills in the capabilities, pixel format, resolution
  // and sheet geometry they rely on. It only queries; the job itself is created in start_job.
  std::expected<void, std::string> open() {
    if (!connection_.open_scheduler(limits_))
      return std::unexpected(connection_failure(connection_, "cannot connect to the printer"));
    info_.reset(cupsCopyDestInfo(connection_.get(), dest_.get()));
    if (!info_) return std::unexpected(connection_failure(connection_, "cannot read the printer's capabilities"));

    http_t* http = connection_.get();
    ipp_attribute_t* formats = cupsFindDestSupported(http, dest_.get(), info_.get(), "document-format");
    // Lack of raster support does not fail open(); it is remembered here and reported by
    // start_job.
    takes_raster_ = attribute_has(formats, "image/pwg-raster");
    ipp_attribute_t* types = cupsFindDestSupported(http, dest_.get(), info_.get(), "pwg-raster-document-type");
    // Colour is preferred to grey and grey to black and white. For black_1 `format_` stays Gray8:
    // the rows still arrive as grey and send_page reduces them to bits.
    if (attribute_has(types, "srgb_8")) {
      raster_type_ = "srgb_8";
      format_ = PixelFormat::Rgb24;
    } else if (attribute_has(types, "sgray_8")) {
      raster_type_ = "sgray_8";
    } else if (attribute_has(types, "black_1")) {
      raster_type_ = "black_1";
    } else {
      takes_raster_ = false;
    }

    // The default resolution when raster documents accept it, else the first
    // raster resolution the printer lists.
    auto resolution = resolution_of(cupsFindDestDefault(http, dest_.get(), info_.get(), "printer-resolution"));
    ipp_attribute_t* raster_resolutions =
        cupsFindDestSupported(http, dest_.get(), info_.get(), "pwg-raster-document-resolution");
    if (raster_resolutions && ippGetCount(raster_resolutions) > 0) {
      bool listed = false;
      for (int index = 0; index < ippGetCount(raster_resolutions); ++index) {
        int yres = 0;
        ipp_res_t units = IPP_RES_PER_INCH;
        int xres = ippGetResolution(raster_resolutions, index, &yres, &units);
        if (units == IPP_RES_PER_INCH && xres == resolution.first && yres == resolution.second) listed = true;
      }
      // For example, a default of 600 x 600 with a raster list of 300 x 300 and 1200 x 1200 gives
      // 300 x 300, the first entry.
      if (!listed) resolution = resolution_of(raster_resolutions);
    }
    geometry_.dpi_x = resolution.first;
    geometry_.dpi_y = resolution.second;
    // A printer that reports less than 73 dots per inch (or none) is taken
    // at 72, the engine's rule too, so the header and the fit agree.
    int dpi_x = geometry_.dpi_x < 73 ? 72 : geometry_.dpi_x;
    int dpi_y = geometry_.dpi_y < 73 ? 72 : geometry_.dpi_y;
    // These raised values drive the pixel counts and the page header, while `geometry_` keeps the
    // figure the printer reported, even 0.
    xdpi_ = dpi_x;
    ydpi_ = dpi_y;

    cups_size_t size{};
    if (!cupsGetDestMediaDefault(http, dest_.get(), info_.get(), 0, &size))
      return std::unexpected(connection_failure(connection_, "the printer reports no default medium"));
    // `media_` stores only a pointer to the name, and `size` ends with this function, so the name
    // is copied into a member that lives as long as the job.
    std::snprintf(media_name_, sizeof media_name_, "%s", size.media);
    media_.pwg = media_name_;
    media_.width = size.width;
    media_.length = size.length;
    // The same integer arithmetic as the raster header (hundredths of mm).
    auto pixels = [](int hundredths, int dpi) {
      // Multiplies before dividing, in long long so that the product cannot overflow an int, and
      // drops the fraction: A4 at 300 dpi is 21000 * 300 / 2540 = 2480 by 29700 * 300 / 2540 =
      // 3507 pixels.
      return static_cast<int>(static_cast<long long>(hundredths) * dpi / 2540);
    };
    geometry_.sheet_width = pixels(size.width, dpi_x);
    geometry_.sheet_height = pixels(size.length, dpi_y);
    geometry_.area_left = pixels(size.left, dpi_x);
    geometry_.area_top = pixels(size.top, dpi_y);
    // The printable area is what the converted margins leave, so margins and area always add up to
    // the sheet. With 4.23 mm (423) on both sides of A4 at 300 dpi, each margin is 49 pixels and
    // the width 2480 - 49 - 49 = 2382.
    geometry_.area_width = geometry_.sheet_width - pixels(size.right, dpi_x) - geometry_.area_left;
    geometry_.area_height = geometry_.sheet_height - pixels(size.bottom, dpi_y) - geometry_.area_top;
    return {};
  }

  const PrinterGeometry& geometry() const override { return geometry_; }
  PixelFormat pixel_format() const override { return format_; }

  std::expected<void, std::string> start_job(std::string_view document_name) override {
    if (!takes_raster_) return std::unexpected("the printer takes no PWG raster documents");
    std::string name(document_name);
    http_t* http = connection_.get();
    ipp_status_t status = cupsCreateDestJob(http, dest_.get(), info_.get(), &job_id_, name.c_str(), 0, nullptr);
    if (!ipp_ok(status) || job_id_ <= 0) {
      // Zero means that there is no job to withdraw, which cancel_job relies on.
      job_id_ = 0;
      return std::unexpected(connection_failure(connection_, "the printer refused the job"));
    }
    // The final 1 marks this as the job's only document. From here on the connection is inside an
    // unfinished request that carries the raster bytes, so nothing else may be asked over it until
    // finish_job. On failure `job_id_` stays set, and the destructor withdraws the empty job.
    if (cupsStartDestDocument(http, dest_.get(), info_.get(), job_id_, name.c_str(), "image/pwg-raster", 0, nullptr,
                              1) != HTTP_STATUS_CONTINUE)
      return std::unexpected(connection_failure(connection_, "the printer refused the document"));
    // Set before the raster stream is opened, because opening it already writes the stream's sync
    // word through write_raster, which refuses data while no document is open.
    document_open_ = true;
    raster_ = cupsRasterOpenIO(&CupsPrinterJob::write_raster, this, CUPS_RASTER_WRITE_PWG);
    if (!raster_) return std::unexpected(std::string("cannot start the raster stream: ") + cupsRasterErrorString());
    return {};
  }

  std::expected<void, std::string> start_page() override {
    if (!raster_) return std::unexpected("no job started");
    std::memset(&header_, 0, sizeof header_);
    if (!cupsRasterInitPWGHeader(&header_, &media_, raster_type_, xdpi_, ydpi_, "one-sided", nullptr))
      return std::unexpected(std::string("cannot describe the page: ") + cupsRasterErrorString());
    // send_page counts rows and columns by `geometry_`, while the stream expects what the header
    // announces; a difference would shift or cut the page, so it is refused before anything of the
    // page is sent.
    if (static_cast<int>(header_.cupsWidth) != geometry_.sheet_width ||
        static_cast<int>(header_.cupsHeight) != geometry_.sheet_height)
      return std::unexpected("the page header does not match the medium");
    if (!cupsRasterWriteHeader2(raster_, &header_))
      return std::unexpected(write_failure("the printer rejected a page"));
    // A non-empty line also marks the page as started. Its length follows the raster type: 2480
    // pixels take 7440 bytes in srgb_8, 2480 in sgray_8 and 310 in black_1.
    line_.assign(header_.cupsBytesPerLine, 0);
    return {};
  }

  // Builds the sheet row by row from the top: each row starts white, takes its part of the scaled
  // source if the placement covers it, and goes straight to the stream. Only one sheet row is held
  // in memory, and the full sheet height is always written because the header promised it.
  std::expected<void, PageSendError> send_page(const PagePlacement& placement, RowSource& rows) override {
    if (!raster_ || line_.empty()) return std::unexpected(PageSendError{false, "no page started"});
    const bool bilevel = std::strcmp(raster_type_, "black_1") == 0;
    const int pixel = bytes_per_pixel(format_);
    const int source_width = rows.width();
    const int source_height = rows.height();
    // The placement is relative to the printable area, so the margin is added. The result can be
    // negative or run past the sheet; the clipping below deals with both.
    const int first_column = geometry_.area_left + placement.x;
    const int first_row = geometry_.area_top + placement.y;
    int loaded_row = -1;
    const std::uint8_t* source = nullptr;
    std::vector<std::uint8_t> composed(static_cast<std::size_t>(geometry_.sheet_width) * pixel);

    for (int y = 0; y < geometry_.sheet_height; ++y) {
      int within = y - first_row;
      bool inked = within >= 0 && within < placement.height && source_height > 0 && source_width > 0;
      std::fill(composed.begin(), composed.end(), 0xff);
      if (inked) {
        // Nearest-row scaling that stays below `source_height`. 100 source rows placed 200 high
        // use each row twice (199 * 100 / 200 = 99); 200 rows placed 100 high use every second
        // one.
        int source_row = static_cast<int>(static_cast<long long>(within) * source_height / placement.height);
        // Rows are requested in rising order, and a repeated one is not fetched again, so the
        // pointer from rows.row() has to stay valid until the next request.
        if (source_row != loaded_row) {
          auto fetched = rows.row(source_row);
          // True in the error marks a failure to produce the source rows; failures on the
          // printer's side carry false.
          if (!fetched) return std::unexpected(PageSendError{true, std::move(fetched).error()});
          source = *fetched;
          loaded_row = source_row;
        }
        // Clips to the sheet in placement coordinates: with `first_column` at -10 copying starts
        // at x = 10, and on a 2480 pixel sheet it ends at 2490 or at the placement's width,
        // whichever is less.
        int from = std::max(0, -first_column);
        int to = std::min(placement.width, geometry_.sheet_width - first_column);
        if (source_width == placement.width) {
          // A placement wholly beside the sheet gives `to` <= `from`; without this test the
          // negative length would turn into a huge size_t.
          if (to > from)
            std::memcpy(composed.data() + static_cast<std::size_t>(first_column + from) * pixel,
                        source + static_cast<std::size_t>(from) * pixel, static_cast<std::size_t>(to - from) * pixel);
        } else {
          for (int x = from; x < to; ++x) {
            int source_x = static_cast<int>(static_cast<long long>(x) * source_width / placement.width);
            std::memcpy(composed.data() + static_cast<std::size_t>(first_column + x) * pixel,
                        source + static_cast<std::size_t>(source_x) * pixel, pixel);
          }
        }
      }
      if (bilevel) {
        std::fill(line_.begin(), line_.end(), 0);
        if (inked) {
          // In black_1 a set bit is black and the leftmost pixel is the highest bit, so a dark
          // pixel at x = 10 sets 0x20 in byte 1. Indexing by x alone works because black_1 goes
          // with one-byte grey pixels.
          for (int x = 0; x < geometry_.sheet_width; ++x)
            if (composed[x] < 128) line_[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
        }
      } else {
        std::memcpy(line_.data(), composed.data(), std::min(line_.size(), composed.size()));
      }
      if (cupsRasterWritePixels(raster_, line_.data(), static_cast<unsigned>(line_.size())) != line_.size())
        return std::unexpected(PageSendError{false, write_failure("the printer stopped taking the page")});
    }
    // Ends the page: another send_page fails until start_page has written a new header.
    line_.clear();
    return {};
  }

  std::expected<void, std::string> finish_job() override {
    if (!raster_) return std::unexpected("no job started");
    // The stream is closed while `document_open_` is still true, so that anything it writes on
    // closing is accepted. The check that follows also catches a write that failed earlier, as
    // `write_failed_` is never cleared.
    cupsRasterClose(raster_);
    raster_ = nullptr;
    if (write_failed_) return std::unexpected(write_failure("the printer failed to take the end of the job"));
    document_open_ = false;
    ipp_status_t status = cupsFinishDestDocument(connection_.get(), dest_.get(), info_.get());
    if (!ipp_ok(status))
      return std::unexpected(connection_failure(connection_, "the printer failed to finish the job"));
    // Set only once the scheduler has accepted the document. After any earlier failure here it
    // stays false, so the destructor still withdraws the job.
    finished_ = true;
    return {};
  }

  // Drops the half-sent document with its connection and withdraws the job
  // on a fresh connection, so the printer gets none of it.
  void cancel_job() override {
    if (finished_) return;
    // Set before the stream is closed, so that write_raster refuses whatever closing might still
    // try to send.
    cancelling_ = true;
    if (raster_) cupsRasterClose(raster_);
    raster_ = nullptr;
    connection_.close();
    if (job_id_ > 0) {
      Connection fresh;
      // Best effort: the outcome is not reported. The old connection could not carry this request,
      // since it was in the middle of the document and may already have given up waiting.
      if (fresh.open_scheduler(limits_)) cupsCancelDestJob(fresh.get(), dest_.get(), job_id_);
    }
    job_id_ = 0;
    finished_ = true;
  }

 private:
  // Called by the raster stream with encoded bytes, which go into the open request. After one
  // failure every later write fails at once, so the page loop stops at its next row instead of
  // waiting again.
  static ssize_t write_raster(void* self_pointer, unsigned char* buffer, size_t length) {
    auto* self = static_cast<CupsPrinterJob*>(self_pointer);
    if (self->cancelling_ || self->write_failed_ || !self->document_open_) return -1;
    if (cupsWriteRequestData(self->connection_.get(), reinterpret_cast<const char*>(buffer), length) !=
        HTTP_STATUS_CONTINUE) {
      self->write_failed_ = true;
      return -1;
    }
    return static_cast<ssize_t>(length);
  }

  std::string write_failure(std::string_view what) const {
    if (connection_.timed_out()) return std::string(what) + ": the print system did not answer in time";
    return std::string(what) + ": " + last_error_text();
  }

  CupsLimits limits_;
  DestPointer dest_;
  Connection connection_;
  InfoPointer info_;
  PrinterGeometry geometry_;
  PixelFormat format_ = PixelFormat::Gray8;
  const char* raster_type_ = "sgray_8";
  bool takes_raster_ = false;
  int xdpi_ = 72;
  int ydpi_ = 72;
  char media_name_[128] = {};
  // Its `pwg` member points at `media_name_` in this same object.
  pwg_media_t media_{};
  int job_id_ = 0;
  cups_raster_t* raster_ = nullptr;
  cups_page_header2_t header_{};
  std::vector<std::uint8_t> line_;
  bool document_open_ = false;
  bool write_failed_ = false;
  bool cancelling_ = false;
  bool finished_ = false;
};

// Splits at commas, dropping empty pieces and the keyword "none": "none" gives an empty list, and
// "media-low,,toner-low" gives two reasons.
std::vector<std::string> split_reasons(const char* text) {
  std::vector<std::string> reasons;
  if (!text) return reasons;
  std::string all(text);
  std::size_t start = 0;
  // `start` may equal the length after a trailing comma; substr then yields an empty piece and the
  // loop ends.
  while (start <= all.size()) {
    std::size_t comma = all.find(',', start);
    std::string piece = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!piece.empty() && piece != "none") reasons.push_back(piece);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return reasons;
}

}  // namespace

// Returns nothing both when the scheduler cannot be reached and when no default is set; callers
// cannot tell these apart here.
std::optional<std::string> CupsPrinterSystem::default_printer() {
  Connection connection;
  if (!connection.open_scheduler(limits_)) return std::nullopt;
  DestPointer dest = find_dest(connection, std::nullopt);
  if (!dest || !dest->name || !*dest->name) return std::nullopt;
  return std::string(dest->name);
}

std::expected<std::vector<PrinterRecord>, PrinterSystemError> CupsPrinterSystem::list_printers() {
  Connection connection;
  if (!connection.open_scheduler(limits_))
    return std::unexpected(PrinterSystemError{plain_failure(connection, "cannot reach the print system"),
                                              static_cast<int>(cupsLastError())});
  cups_dest_t* dests = nullptr;
  int count = cupsGetDests2(connection.get(), &dests);
  // Kept now because the job query below replaces the last error. An empty list with "not found"
  // is the scheduler saying that it has no printers, which is a valid empty result and not a
  // failure.
  ipp_status_t status = cupsLastError();
  if (count == 0 && !ipp_ok(status) && status != IPP_STATUS_ERROR_NOT_FOUND) {
    cupsFreeDests(count, dests);
    return std::unexpected(
        PrinterSystemError{plain_failure(connection, "cannot list the printers"), static_cast<int>(status)});
  }

  std::map<std::string, int> queued;
  cups_job_t* jobs = nullptr;
  // The 0 asks for every user's jobs, not just this user's. A failed query returns -1, so the loop
  // does not run and the printers are still listed, with no queued jobs.
  int job_count = cupsGetJobs2(connection.get(), &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
  for (int index = 0; index < job_count; ++index)
    if (jobs[index].dest) ++queued[jobs[index].dest];
  cupsFreeJobs(job_count, jobs);

  std::vector<PrinterRecord> records;
  for (int index = 0; index < count; ++index) {
    const cups_dest_t& dest = dests[index];
    if (dest.instance || !dest.name) continue;  // instances are option sets of a queue, not printers
    PrinterRecord record;
    record.name = dest.name;
    const char* state = cupsGetOption("printer-state", dest.num_options, dest.options);
    // A destination without a state counts as idle. The IPP values are 3 idle, 4 processing and 5
    // stopped.
    record.state = state ? std::atoi(state) : IPP_PSTATE_IDLE;
    record.reasons = split_reasons(cupsGetOption("printer-state-reasons", dest.num_options, dest.options));
    auto found = queued.find(record.name);
    record.queued_jobs = found == queued.end() ? 0 : found->second;
    records.push_back(std::move(record));
  }
  cupsFreeDests(count, dests);
  return records;
}

std::expected<std::unique_ptr<PrinterJob>, std::string> CupsPrinterSystem::open_printer(const std::string& name) {
  Connection connection;
  if (!connection.open_scheduler(limits_))
    return std::unexpected(connection_failure(connection, "cannot reach the print system"));
  DestPointer dest = find_dest(connection, name);
  if (!dest) {
    if (connection.timed_out())
      return std::unexpected(connection_failure(connection, "cannot look up printer " + name));
    return std::unexpected("no printer named " + name);
  }
  // The job receives its own copy of the destination and opens its own connection, so it does not
  // depend on the lookup connection, which closes on return.
  auto job = std::make_unique<CupsPrinterJob>(limits_, std::move(dest));
  auto opened = job->open();
  if (!opened) return std::unexpected(std::move(opened).error());
  return job;
}

// Looks up the printer, opens the file, creates the job, streams the file in blocks and finishes
// the document. The flag in SubmitError is true for an unknown printer and for a CUPS refusal that
// was not a timeout; it is false when the system cannot be reached, sending breaks off or the file
// cannot be read.
std::expected<void, SubmitError> CupsPrinterSystem::submit_pdf(const std::optional<std::string>& printer,
                                                               const std::filesystem::path& file,
                                                               std::string_view document_name) {
  Connection scheduler;
  if (!scheduler.open_scheduler(limits_))
    return std::unexpected(SubmitError{false, connection_failure(scheduler, "cannot reach the print system")});
  DestPointer dest = find_dest(scheduler, printer);
  if (!dest) {
    // find_dest returns null for both an unknown name and a failed lookup. Only a successful or
    // "not found" status shows that the scheduler really answered.
    bool reached = ipp_ok(cupsLastError()) || cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND;
    if (scheduler.timed_out() || !reached)
      return std::unexpected(SubmitError{false, connection_failure(scheduler, "cannot look up the printer")});
    return std::unexpected(
        SubmitError{true, printer ? "no printer named " + *printer : std::string("no default printer")});
  }
  scheduler.close();

  // Opened before the job is created, so a file that cannot be opened leaves nothing in the queue.
  std::ifstream input(file, std::ios::binary);
  if (!input) return std::unexpected(SubmitError{false, "cannot read " + file.string() + ": " + std::strerror(errno)});

  Connection connection;
  if (!connection.open_scheduler(limits_))
    return std::unexpected(SubmitError{false, connection_failure(connection, "cannot connect to the printer")});
  InfoPointer info(cupsCopyDestInfo(connection.get(), dest.get()));
  std::string title(document_name);
  int job_id = 0;
  ipp_status_t status = cupsCreateDestJob(connection.get(), dest.get(), info.get(), &job_id, title.c_str(), 0, nullptr);
  if (!ipp_ok(status) || job_id <= 0)
    return std::unexpected(
        SubmitError{!connection.timed_out(), connection_failure(connection, "CUPS refused the job")});

  // Needed on each failure after the job exists, or an incomplete job would stay queued. The
  // half-sent request is dropped with its connection, and the cancel goes over a new one.
  auto withdraw = [&] {
    connection.close();
    Connection fresh;
    if (fresh.open_scheduler(limits_)) cupsCancelDestJob(fresh.get(), dest.get(), job_id);
  };
  if (cupsStartDestDocument(connection.get(), dest.get(), info.get(), job_id, title.c_str(), CUPS_FORMAT_PDF, 0,
                            nullptr, 1) != HTTP_STATUS_CONTINUE) {
    // The error is built before withdraw(), whose own libcups calls would replace the last error
    // text.
    SubmitError error{!connection.timed_out(), connection_failure(connection, "CUPS refused the document")};
    withdraw();
    return std::unexpected(std::move(error));
  }
  std::vector<char> buffer(1 << 16);
  while (input) {
    input.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    std::streamsize got = input.gcount();
    // The last read usually comes up short and sets the stream's fail state, but its bytes still
    // count: 150000 bytes go out as 65536, 65536 and 18928. A file that is an exact multiple of
    // the block ends here with a read of 0.
    if (got <= 0) break;
    if (cupsWriteRequestData(connection.get(), buffer.data(), static_cast<size_t>(got)) != HTTP_STATUS_CONTINUE) {
      SubmitError error{false, connection_failure(connection, "lost the print system while sending the document")};
      withdraw();
      return std::unexpected(std::move(error));
    }
  }
  // The loop ends the same way at the end of the file and on a read error; only bad() tells them
  // apart, and without it a truncated PDF would be submitted as complete.
  if (input.bad()) {
    SubmitError error{false, "cannot read " + file.string()};
    withdraw();
    return std::unexpected(std::move(error));
  }
  // Ends the request and reads the scheduler's verdict, so a document can still be refused after
  // all its bytes were taken.
  status = cupsFinishDestDocument(connection.get(), dest.get(), info.get());
  if (!ipp_ok(status)) {
    SubmitError error{!connection.timed_out(), connection_failure(connection, "CUPS refused the document")};
    withdraw();
    return std::unexpected(std::move(error));
  }
  return {};
}

std::optional<std::string> CupsPrinterSystem::scheduler_address() {
  // A status question: a short look, not the full connect limit.
  CupsLimits quick = limits_;
  // Lowers the default 10 s to 2 s, while a configured limit that is already shorter is kept.
  quick.connect_timeout = std::min(quick.connect_timeout, std::chrono::milliseconds(2000));
  Connection connection;
  if (!connection.open_scheduler(quick)) return std::nullopt;
  return std::string(cupsServer());
}

PrinterSystem& cups_printer_system() {
  // Built with the default limits on the first call, which C++ makes thread-safe, and shared by
  // all callers until the process ends.
  static CupsPrinterSystem system;
  return system;
}

}  // namespace kx
