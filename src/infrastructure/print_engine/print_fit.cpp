#include "infrastructure/print_engine/print_fit.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kx {
namespace {

// To a signed 32-bit integer with saturation; not a number gives 0.
int saturate(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return std::numeric_limits<int>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// Half the free room, remainder dropped toward zero; below 1 becomes 0.
int centre(int room, int used) {
  std::int64_t offset = (static_cast<std::int64_t>(room) - used) / 2;
  return offset < 1 ? 0 : static_cast<int>(offset);
}

}  // namespace

PageFit fit_page(const PageFitInput& input) {
  const float dx = static_cast<float>(effective_dpi(input.dpi_x));
  const float dy = static_cast<float>(effective_dpi(input.dpi_y));
  const float area_w = static_cast<float>(input.area_width);
  const float area_h = static_cast<float>(input.area_height);
  const float page_w = input.page_width_pt / 72.0f;  // inches
  const float page_h = input.page_height_pt / 72.0f;

  PageFit fit;
  const bool area_landscape = input.area_width > input.area_height;
  const bool page_landscape = page_w > page_h;
  fit.turned = area_landscape != page_landscape;

  // Extents of the page along the sheet's X and Y axes, in device pixels.
  const float along_x = fit.turned ? page_h : page_w;
  const float along_y = fit.turned ? page_w : page_h;
  const float px = along_x * dx;
  const float py = along_y * dy;

  // fminf keeps the operand that is a number; the cap keeps a zero page
  // size from giving an infinite scale.
  float scale = std::fminf(area_w / px, area_h / py);
  scale = std::fminf(scale, FLT_MAX);

  fit.dest_width = saturate(std::fmaxf(std::roundf(px * scale), 1.0f));
  fit.dest_height = saturate(std::fmaxf(std::roundf(py * scale), 1.0f));

  if (!fit.turned) {
    fit.bitmap_width = fit.dest_width;
    fit.bitmap_height = fit.dest_height;
  } else {
    // The turned bitmap keeps the rectangle's proportions.
    const float width_pt = input.page_width_pt;
    const float height_pt = input.page_height_pt;
    fit.bitmap_width = saturate(std::roundf(static_cast<float>(fit.dest_height) * height_pt / width_pt));
    fit.bitmap_height = saturate(std::roundf(static_cast<float>(fit.dest_width) * width_pt / height_pt));
  }

  fit.x = centre(input.area_width, fit.dest_width);
  fit.y = centre(input.area_height, fit.dest_height);
  return fit;
}

}  // namespace kx
