// infrastructure/print_engine/print_fit.h
//
// Where one PDF page goes on the printable area: turned a quarter when page
// and area disagree in orientation, scaled to fit, centred. All arithmetic
// is single-precision, as the printers' pixel sizes were always computed,
// so a page lands on the same pixels on every run and every machine.
#pragma once

namespace kx {

struct PageFitInput {
  float page_width_pt = 0;  // the page as shown, in points (1/72 in)
  float page_height_pt = 0;
  int area_width = 0;  // printable area in device pixels (H, V)
  int area_height = 0;
  int dpi_x = 0;  // device resolution; below 73 counts as 72
  int dpi_y = 0;
};

struct PageFit {
  bool turned = false;  // rendered a quarter turn clockwise
  int dest_width = 0;   // the rectangle on the area (DW x DH) ...
  int dest_height = 0;
  int x = 0;  // ... and its top-left corner
  int y = 0;
  int bitmap_width = 0;  // the rendered bitmap, stretched onto the rectangle
  int bitmap_height = 0;
  bool operator==(const PageFit&) const = default;
};

// The device resolution as the fit uses it.
inline int effective_dpi(int dpi) { return dpi < 73 ? 72 : dpi; }

PageFit fit_page(const PageFitInput& input);

}  // namespace kx
