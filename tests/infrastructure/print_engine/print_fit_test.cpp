#include "infrastructure/print_engine/print_fit.h"

#include <gtest/gtest.h>

#include <limits>

namespace kx {
namespace {

struct FitCase {
  const char* name;
  PageFitInput input;
  PageFit expected;
};

class FitTable : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitTable, PlacesThePage) {
  const auto& fit_case = GetParam();
  EXPECT_EQ(fit_page(fit_case.input), fit_case.expected) << fit_case.name;
}

// PageFit{turned, dest_width, dest_height, x, y, bitmap_width, bitmap_height}
INSTANTIATE_TEST_SUITE_P(
    Pages, FitTable,
    ::testing::Values(
        // A4 portrait on a portrait A4 area at 600 dpi: S = min(1.00034, 0.99990).
        FitCase{"a4_portrait", {595, 842, 4960, 7016, 600, 600}, {false, 4958, 7016, 1, 0, 4958, 7016}},
        // The same page on a landscape area is turned a quarter.
        FitCase{"a4_on_landscape_area", {595, 842, 7016, 4960, 600, 600}, {true, 7016, 4958, 0, 1, 7016, 4958}},
        // A landscape page on a portrait area is turned too.
        FitCase{"landscape_page", {842, 595, 4960, 7016, 600, 600}, {true, 4958, 7016, 1, 0, 4958, 7016}},
        // 0 dots per inch counts as 72: the page at its point size, centred.
        FitCase{"zero_dpi", {298, 420, 400, 600, 0, 0}, {false, 400, 564, 0, 18, 400, 564}},
        // 72 exactly is below 73 as well; an A6 label on a 4x6 in area at 203 dpi.
        FitCase{"a6_label_203", {298, 420, 812, 1218, 203, 203}, {false, 812, 1144, 0, 37, 812, 1144}},
        // Unequal resolutions: the page keeps its shape in inches.
        FitCase{"unequal_dpi", {612, 792, 1200, 1200, 300, 150}, {false, 1200, 776, 0, 212, 1200, 776}},
        // A page of zero size: the scale is capped, not infinite; the rectangle is at least 1 pixel.
        FitCase{"zero_page", {0, 0, 100, 100, 72, 72}, {false, 1, 1, 49, 49, 1, 1}}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

TEST(Fit, CentringDropsTheRemainderAndNeverGoesNegative) {
  // A square page on a 101 x 100 area: 1 pixel of room, half of it rounds to 0.
  PageFit fit = fit_page({72, 72, 101, 100, 100, 100});
  EXPECT_EQ(fit.dest_width, 100);
  EXPECT_EQ(fit.x, 0);
  EXPECT_EQ(fit.y, 0);
}

}  // namespace
}  // namespace kx
