// platform/print/pdf_raster.h
//
// PDF pages as pixels, on poppler-cpp: open a document, read each page's
// size as it is shown (crop box, after the page's own rotation), and render
// a page at an exact pixel size, optionally turned a quarter clockwise, on
// white paper. Rendering happens in horizontal bands as the rows are asked
// for, so a page at printer resolution never exists as one whole bitmap
// (an A4 page at 600 dpi would be about 100 MB per copy of it).
//
// Not thread-safe by itself: the print engine serialises every use.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/print/printer_system.h"

namespace poppler {
class document;
}

namespace kx {

struct PageSizePoints {
  double width = 0;
  double height = 0;
};

class PdfDocument {
 public:
  // Fails with a text when the file cannot be read or poppler refuses it.
  [[nodiscard]] static std::expected<PdfDocument, std::string> open(const std::filesystem::path& file);
  PdfDocument(PdfDocument&&) noexcept;
  PdfDocument& operator=(PdfDocument&&) noexcept;
  ~PdfDocument();

  int page_count() const;
  // None when the page cannot be loaded.
  std::optional<PageSizePoints> page_size(int index) const;
  // The page rendered to `width` x `height` pixels; `quarter_turn` turns it a
  // quarter clockwise first (so `width` then runs along the page's height).
  // The document must outlive the rows.
  [[nodiscard]] std::expected<std::unique_ptr<RowSource>, std::string> render_rows(int index, int width, int height,
                                                                                   bool quarter_turn,
                                                                                   PixelFormat format) const;

 private:
  explicit PdfDocument(std::unique_ptr<poppler::document> document);
  std::unique_ptr<poppler::document> document_;
};

// The file of the rendering library in use (for the engine status).
std::optional<std::filesystem::path> pdf_raster_library_path();

}  // namespace kx
