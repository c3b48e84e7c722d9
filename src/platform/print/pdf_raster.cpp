// PDF rendering on poppler-cpp. poppler's page renderer draws a requested
// slice of the page into its own bitmap and copies it into the returned
// image, so asking for bands of rows keeps both copies small; each band
// interprets the page's content again, which costs less than touching a
// whole-page bitmap twice (measured in bench/print_engine_bench.cpp).
#include "platform/print/pdf_raster.h"

#include <dlfcn.h>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <poppler-version.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>
#include <vector>

#include "support/log.h"

namespace kx {
namespace {

// Target size of one rendered band; poppler holds it twice while rendering.
constexpr std::size_t kBandBytes = 12u << 20;

// poppler reports syntax problems of a document through this hook; they are
// worth a line in the log but are not failures by themselves.
void poppler_message(const std::string& message, void*) {
  std::string line = message;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  app_log("WARN", "desktop.print.poppler", std::move(line));
}

void install_poppler_messages() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(poppler_message, nullptr); });
}

// The page's own /Rotate swaps width and height when it is a quarter turn.
bool page_turned(const poppler::page& page) {
  auto orientation = page.orientation();
  return orientation == poppler::page::landscape || orientation == poppler::page::seascape;
}

class PdfPageRows final : public RowSource {
 public:
  PdfPageRows(std::unique_ptr<poppler::page> page, int width, int height, double xres, double yres, bool quarter_turn,
              PixelFormat format)
      : page_(std::move(page)),
        width_(width),
        height_(height),
        xres_(xres),
        yres_(yres),
        rotation_(quarter_turn ? poppler::rotate_90 : poppler::rotate_0),
        format_(format) {
    renderer_.set_paper_color(0xffffffff);
    renderer_.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer_.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer_.set_image_format(format == PixelFormat::Rgb24 ? poppler::image::format_rgb24
                                                            : poppler::image::format_gray8);
    std::size_t row_bytes = static_cast<std::size_t>(width_) * bytes_per_pixel(format_);
    band_rows_ =
        static_cast<int>(std::clamp<std::size_t>(kBandBytes / std::max<std::size_t>(row_bytes, 1), 1, 1u << 20));
    padded_.assign(row_bytes, 0xff);
  }

  int width() const override { return width_; }
  int height() const override { return height_; }

  std::expected<const std::uint8_t*, std::string> row(int y) override {
    if (y < 0 || y >= height_) return std::unexpected("row outside the page");
    if (!band_.is_valid() || y < band_top_ || y >= band_top_ + band_length_) {
      band_top_ = y;
      band_length_ = std::min(band_rows_, height_ - y);
      band_ = renderer_.render_page(page_.get(), xres_, yres_, 0, band_top_, width_, band_length_, rotation_);
      if (!band_.is_valid()) {
        band_length_ = 0;
        return std::unexpected("poppler could not render the page");
      }
    }
    int local = y - band_top_;
    const auto* data = reinterpret_cast<const std::uint8_t*>(band_.const_data());
    std::size_t pixel = bytes_per_pixel(format_);
    // poppler clips a slice at the page's own pixel size, which can be a
    // pixel short of the asked size after rounding; the rest stays paper.
    if (band_.width() >= width_ && local < band_.height())
      return data + static_cast<std::size_t>(local) * band_.bytes_per_row();
    std::fill(padded_.begin(), padded_.end(), 0xff);
    if (local < band_.height()) {
      std::size_t bytes = static_cast<std::size_t>(std::min(band_.width(), width_)) * pixel;
      std::memcpy(padded_.data(), data + static_cast<std::size_t>(local) * band_.bytes_per_row(), bytes);
    }
    return padded_.data();
  }

 private:
  std::unique_ptr<poppler::page> page_;
  poppler::page_renderer renderer_;
  int width_;
  int height_;
  double xres_;
  double yres_;
  poppler::rotation_enum rotation_;
  PixelFormat format_;
  int band_rows_ = 1;
  int band_top_ = 0;
  int band_length_ = 0;
  poppler::image band_;
  std::vector<std::uint8_t> padded_;
};

}  // namespace

PdfDocument::PdfDocument(std::unique_ptr<poppler::document> document) : document_(std::move(document)) {}
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
PdfDocument::~PdfDocument() = default;

std::expected<PdfDocument, std::string> PdfDocument::open(const std::filesystem::path& file) {
  install_poppler_messages();
  // poppler says only "no" for an unreadable file; the system says why.
  std::ifstream probe(file, std::ios::binary);
  if (!probe) return std::unexpected("cannot open " + file.string() + ": " + std::strerror(errno));
  probe.close();
  std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
  if (!document) return std::unexpected("poppler refused the document " + file.string());
  if (document->is_locked()) return std::unexpected("the document is protected by a password: " + file.string());
  return PdfDocument(std::move(document));
}

int PdfDocument::page_count() const { return document_->pages(); }

std::optional<PageSizePoints> PdfDocument::page_size(int index) const {
  if (index < 0 || index >= document_->pages()) return std::nullopt;
  std::unique_ptr<poppler::page> page(document_->create_page(index));
  if (!page) return std::nullopt;
  auto box = page->page_rect(poppler::crop_box);
  PageSizePoints size{box.width(), box.height()};
  if (page_turned(*page)) std::swap(size.width, size.height);
  return size;
}

std::expected<std::unique_ptr<RowSource>, std::string> PdfDocument::render_rows(int index, int width, int height,
                                                                                bool quarter_turn,
                                                                                PixelFormat format) const {
  if (width <= 0 || height <= 0) return std::unexpected("empty page bitmap requested");
  std::unique_ptr<poppler::page> page(index >= 0 && index < document_->pages() ? document_->create_page(index)
                                                                               : nullptr);
  if (!page) return std::unexpected("page " + std::to_string(index + 1) + " cannot be loaded");
  auto box = page->page_rect(poppler::crop_box);
  double page_width = box.width();
  double page_height = box.height();
  if (page_turned(*page)) std::swap(page_width, page_height);
  if (!(page_width > 0) || !(page_height > 0))
    return std::unexpected("page " + std::to_string(index + 1) + " has no size");
  // poppler's horizontal resolution applies to the output's X axis, which a
  // quarter turn lays along the page's height.
  double along_x = quarter_turn ? page_height : page_width;
  double along_y = quarter_turn ? page_width : page_height;
  double xres = width * 72.0 / along_x;
  double yres = height * 72.0 / along_y;
  return std::make_unique<PdfPageRows>(std::move(page), width, height, xres, yres, quarter_turn, format);
}

std::optional<std::filesystem::path> pdf_raster_library_path() {
  Dl_info info{};
  auto symbol = reinterpret_cast<void*>(&poppler::version_major);
  if (dladdr(symbol, &info) == 0 || !info.dli_fname || !*info.dli_fname) return std::nullopt;
  std::error_code error;
  auto canonical = std::filesystem::canonical(info.dli_fname, error);
  return error ? std::filesystem::path(info.dli_fname) : canonical;
}

}  // namespace kx
