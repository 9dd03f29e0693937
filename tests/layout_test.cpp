/*
 * Compares init_layout with fixed values for four screen sizes. The text height, the chart's left
 * and top edges and the text columns are the same in all four, while the right and bottom edges
 * and the horizontal scale follow the screen. That scale then places the flux labels.
 */
#include <gtest/gtest.h>

#include <vector>

#include "display/layout.h"
#include "display_fixture.h"

namespace {

struct mode_layout {
    int width, height;
    int chart_right, chart_bottom;
    float x_scale;
    std::vector<int> scale_label_x; // where the labels 0, 25, ..., 250 begin
};

// The scale spreads 255 flux steps over the width less 4 pixels: 316 / 255 = 1.2392157 at 320. It
// is compared exactly, so a literal must round to the very float that is computed.
const mode_layout modes[] = {
    {320, 200, 318, 198, 1.2392157f, {2, 32, 63, 94, 125, 156, 187, 218, 249, 280, 311}},
    {640, 480, 638, 478, 2.4941177f, {2, 64, 126, 189, 251, 313, 376, 438, 500, 563, 625}},
    {800, 600, 798, 598, 3.1215687f, {2, 80, 158, 236, 314, 392, 470, 548, 626, 704, 782}},
    {1024, 768, 1022, 766, 4.0f, {2, 102, 202, 302, 402, 502, 602, 702, 802, 902, 1002}},
};

TEST(Layout, ValuesPerMode)
{
    for (const mode_layout &m : modes) {
        const layout lay = init_layout(m.width, m.height);
        EXPECT_EQ(lay.text_h, 8);
        EXPECT_EQ(lay.chart_left, 1);
        EXPECT_EQ(lay.chart_top, 56);
        EXPECT_EQ(lay.chart_right, m.chart_right) << m.width;
        EXPECT_EQ(lay.chart_bottom, m.chart_bottom) << m.width;
        EXPECT_EQ(lay.x_scale, m.x_scale) << m.width;
        EXPECT_EQ(lay.value_column, 104);
        EXPECT_EQ(lay.right_label_column, 136);
        EXPECT_EQ(lay.right_value_column, 272);
    }
}

// At width 320 a flux of 25 gives 30.98, cut to 30, and the label begins at 32; rounding would put
// it at 33.
TEST(Layout, ScaledFluxPositionsAreTruncatedProducts)
{
    for (const mode_layout &m : modes) {
        const layout lay = init_layout(m.width, m.height);
        for (int i = 0; i <= 10; ++i)
            EXPECT_EQ(scaled_flux_x(lay, 25 * i) + 2, m.scale_label_x[i]) << m.width << " v=" << 25 * i;
    }
}

TEST(Layout, ColoursAreDistinctPaletteEntries)
{
    const layout lay = init_layout(640, 480);
    const int colours[] = {lay.colour.white, lay.colour.red,    lay.colour.grey,
                           lay.colour.black, lay.colour.yellow, lay.colour.green};
    for (int i = 0; i < 6; ++i)
        for (int j = i + 1; j < 6; ++j)
            EXPECT_NE(colours[i], colours[j]);
    // Allegro's colour components run from 0 to 63, so only 31 (scaled to 125) and 32 (129) come
    // within 4 of 128.
    RGB grey;
    get_color(lay.colour.grey, &grey);
    EXPECT_NEAR(grey.r * 255 / 63, 128, 4);
}

} // namespace
