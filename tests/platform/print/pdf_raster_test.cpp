/*
 * Builds one-page PDFs in memory, saves them in a temporary folder and rasterizes them through
 * PdfDocument to check sizes, pixels and error texts. half_red_pdf makes the bytes, the fixture's
 * write turns them into a path, and PdfDocument::open starts from that path. The page has two
 * differently coloured halves, so a single sample shows whether it was turned. Page and row
 * indexes start at zero.
 */
#include "platform/print/pdf_raster.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_folder.h"

namespace kx {
namespace {

// A one-page PDF of 200 x 100 points: the left half red, the right white.
std::string half_red_pdf(int rotate = 0) {
  // Only the left 100 x 100 points are painted. The right half has no drawing at all, so its white
  // comes from the renderer's paper colour.
  std::string content = "1 0 0 rg 0 0 100 100 re f\n";
  std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Rotate " + std::to_string(rotate) + " /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
  };
  std::string file = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (int index = 0; index < 4; ++index) {
    // The offset is taken before the object is appended, because the xref table needs the byte
    // where "1 0 obj" and its followers begin.
    offsets.push_back(file.size());
    file += std::to_string(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
  }
  std::size_t xref = file.size();
  // The table counts five entries: the free entry 0 written here and the four objects.
  file += "xref\n0 5\n0000000000 65535 f \n";
  for (auto offset : offsets) {
    char line[32];
    // An xref entry has a fixed length of 20 bytes: 10 digits, a space, 5 digits, a space, the
    // letter, a space and the newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    file += line;
  }
  return file + "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

class PdfRaster : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& bytes) {
    auto path = folder.path() / ("raster-" + std::to_string(written++) + ".pdf");
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  kx::testing::TempFolder folder{"kx-raster"};
  int written = 0;
};

TEST_F(PdfRaster, RendersTheExactSizeInRgb) {
  auto document = PdfDocument::open(write(half_red_pdf()));
  ASSERT_TRUE(document) << document.error();
  EXPECT_EQ(document->page_count(), 1);
  auto size = document->page_size(0);
  ASSERT_TRUE(size);
  EXPECT_DOUBLE_EQ(size->width, 200);
  EXPECT_DOUBLE_EQ(size->height, 100);
  // 401 is deliberately not twice the 200-point width, so a size worked out from a rounded
  // resolution could miss it.
  auto rows = document->render_rows(0, 401, 200, false, PixelFormat::Rgb24);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ((*rows)->width(), 401);
  const std::uint8_t* row = (*rows)->row(100).value();
  EXPECT_EQ(row[0], 255);  // red on the left
  EXPECT_EQ(row[1], 0);
  // Pixel 400 is the last of the row and +1 picks its green byte, which is 0 in red and 255 in
  // white.
  EXPECT_EQ(row[400 * 3 + 1], 255);  // paper on the right
  EXPECT_TRUE((*rows)->row(199));
  EXPECT_FALSE((*rows)->row(200));
}

TEST_F(PdfRaster, AQuarterTurnPutsTheLeftHalfOnTop) {
  auto document = PdfDocument::open(write(half_red_pdf()));
  ASSERT_TRUE(document);
  auto rows = document->render_rows(0, 100, 200, true, PixelFormat::Gray8);
  ASSERT_TRUE(rows);
  // Turned clockwise, the page's left edge becomes the top.
  EXPECT_LT((*rows)->row(10).value()[50], 128);
  EXPECT_EQ((*rows)->row(190).value()[50], 255);
}

TEST_F(PdfRaster, ThePagesOwnRotationSwapsItsSize) {
  // With /Rotate 90 the 200 x 100 media box is reported as 100 x 200, the size as the reader sees
  // it.
  auto document = PdfDocument::open(write(half_red_pdf(90)));
  ASSERT_TRUE(document);
  auto size = document->page_size(0);
  EXPECT_DOUBLE_EQ(size->width, 100);
  EXPECT_DOUBLE_EQ(size->height, 200);
  EXPECT_FALSE(document->page_size(1));
}

TEST_F(PdfRaster, RefusalsSayWhy) {
  auto missing = PdfDocument::open("/nonexistent/x.pdf");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos);
  auto junk = PdfDocument::open(write("not a pdf"));
  ASSERT_FALSE(junk);
  EXPECT_NE(junk.error().find("poppler refused"), std::string::npos);
}

TEST(PdfRasterLibrary, IsFound) {
  auto library = pdf_raster_library_path();
  ASSERT_TRUE(library);
  EXPECT_NE(library->filename().string().find("poppler-cpp"), std::string::npos);
}

}  // namespace
}  // namespace kx
