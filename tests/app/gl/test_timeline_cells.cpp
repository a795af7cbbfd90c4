// Read-back probes of the timeline's views cells: segment bars, thumbnails, key points and
// the cells that draw nothing.

#include "AppTestSupport.h"
#include "TimelineFixture.h"

#include "app/TimelineCellRenderer.h"

using namespace apptest;
using namespace timelinetest;

namespace {

// Packs the pixel with red in the top byte and alpha in the lowest, whatever the host byte order,
// so opaque red reads 0xFF0000FF and opaque black 0x000000FF.
uint32_t Rgba(const TimelineCellPixels& cell, long x, long y)
{
    const uint8_t* p = cell.Pixel(x, y);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Only alpha decides: an opaque black outline pixel is not background, though its colour bytes are
// all zero.
bool IsBackground(const TimelineCellPixels& cell, long x, long y)
{
    return cell.Pixel(x, y)[3] == 0;
}

class TimelineCellsTest : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        m_doc = NewDocument(m_link);
        m_doc->SetDimensions(8, 6, 2);
        // Ten views make a 500-pixel cell 50 pixels a view; the pixel positions in the tests rest
        // on this.
        m_doc->SetNumberOfViews(10);
        // Pure colours, so a swapped channel shows.
        Preferences::GetInstance().SetColor(L"Pref_SegmentColor", VxRGBColor(65535, 0, 0));
        // Preference channels run to 65535, while the pixels read back run to 255, so this colour
        // is expected as 0x00FF00FF.
        Preferences::GetInstance().SetColor(L"Pref_SelectedSegmentColor", VxRGBColor(0, 65535, 0));
    }
    void TearDown() override
    {
        m_link.UnLink();
        AppTest::TearDown();
    }

    // The clip covers the whole cell, so a pixel's position in the result is also its position in
    // the cell.
    TimelineCellPixels Draw(GraphicalObject* row, long w, long h)
    {
        return m_renderer.DrawSingleViewsCell(row, VxSize<long>(w, h), VxRect<long>(0, 0, w, h));
    }

    TElementLink<LenticularImage> m_link;
    LenticularImage* m_doc = nullptr;
    // GoogleTest builds a new fixture for each test, so the render count is never carried over
    // from another test.
    TimelineCellRenderer m_renderer;
};

TEST_F(TimelineCellsTest, SegmentBarSpansItsViewsWithThumbnailsOnlyThere)
{
    VxLayer* layer = AddLayer(*m_doc, L"layer");
    // Both view numbers are inclusive: 2 to 4 is three views, from 2 * 50 = 100 up to 5 * 50 =
    // 250.
    VxSegment* segment = AddSegment(layer, 2, 4);
    const TimelineCellPixels cell = Draw(layer, 500, 50);
    ASSERT_EQ(cell.width, 500);
    ASSERT_EQ(cell.height, 50);

    // Views 2 to 4 cover 100 to 250; the bar is inset 4 pixels each side, its outline on
    // its outermost columns.
    long first = -1, last = -1;
    for (long x = 0; x < 500; ++x)
        if (!IsBackground(cell, x, 25)) {
            if (first < 0)
                first = x;
            last = x;
        }
    EXPECT_EQ(first, 104);
    EXPECT_EQ(last + 1, 246);
    EXPECT_EQ(Rgba(cell, 104, 25), 0x000000FFu);
    EXPECT_EQ(Rgba(cell, 245, 25), 0x000000FFu);
    EXPECT_EQ(Rgba(cell, 105, 25), 0xFF0000FFu);
    EXPECT_EQ(Rgba(cell, 244, 25), 0xFF0000FFu);
    // Row 4 lies above the thumbnails, so the bar's own fill shows even at the centre column of
    // view 3.
    EXPECT_EQ(Rgba(cell, 175, 4), 0xFF0000FFu) << "segment colour, red first";
    // Outside the bar's rows nothing is drawn.
    EXPECT_TRUE(IsBackground(cell, 175, 0));

    for (int v = 0; v < 10; ++v) {
        // The centre column of each view, such as 125 for view 2, stays clear of the bar's ends at
        // 104 and 245.
        const long cx = 50 * v + 25;
        if (v >= 2 && v <= 4)
            EXPECT_NE(Rgba(cell, cx, 25), 0xFF0000FFu) << "thumbnail in view " << v;
        else
            EXPECT_TRUE(IsBackground(cell, cx, 25)) << "nothing in view " << v;
    }

    segment->m_selected = true;
    EXPECT_EQ(Rgba(Draw(layer, 500, 50), 105, 25), 0x00FF00FFu) << "selected segment colour";
}

TEST_F(TimelineCellsTest, NarrowViewsKeepTheirBarsButLoseTheirThumbnails)
{
    VxLayer* layer = AddLayer(*m_doc, L"layer");
    AddSegment(layer, 0, 9);
    // The rows of the thumbnail area in one column that show anything but the bar.
    auto covered = [](const TimelineCellPixels& cell, long x) {
        int n = 0;
        // Rows 6 to 43 leave out 6 rows at the top and bottom of the 50-pixel cell, so the bar's
        // edges are not counted.
        for (long y = 6; y < 44; ++y)
            n += Rgba(cell, x, y) != 0xFF0000FFu;
        return n;
    };
    // 12 pixels a view leave no room inside the 6-pixel margins; 13 leave one column.
    const TimelineCellPixels narrow = Draw(layer, 120, 50);
    // The bar covers columns 4 to 115 here; starting at 6 and ending at 113 keeps its outline out
    // of the count.
    for (long x = 6; x < 114; ++x)
        EXPECT_EQ(covered(narrow, x), 0) << x;
    const TimelineCellPixels wider = Draw(layer, 130, 50);
    // View 1 spans columns 13 to 25; margins of 6 on both sides leave only column 19, and column
    // 20 is plain bar again.
    EXPECT_GT(covered(wider, 19), 0);
    EXPECT_EQ(covered(wider, 20), 0);
}

TEST_F(TimelineCellsTest, EffectBarRunsBetweenItsKeyPointsAndTheSelectedBoxIsBlack)
{
    VxLayer* layer = AddLayer(*m_doc, L"layer");
    AddSegment(layer, 0, 9);
    VxEffect* fade = AddEffect(layer, new VxOpacityEffect(), L"fade");
    VxKeyPoint* left = AddKeyPoint(fade, 0);
    VxKeyPoint* right = AddKeyPoint(fade, 9);
    left->m_selected = true;
    right->m_selected = false;
    const TimelineCellPixels cell = Draw(fade, 500, 20);
    ASSERT_FALSE(cell.IsEmpty());

    // The bar runs from 0.5 to 9.5 views (25 to 475) between 0.4 and 0.6 up (rows 8 to 12).
    const uint32_t colour = Rgba(cell, 250, 10);
    EXPECT_FALSE(IsBackground(cell, 250, 10));
    EXPECT_TRUE(IsBackground(cell, 250, 5));
    EXPECT_TRUE(IsBackground(cell, 10, 10));
    EXPECT_TRUE(IsBackground(cell, 490, 10));
    // Boxes 0.3 to 0.7 of their view, 0.22 to 0.78 up: the selected one black.
    EXPECT_EQ(Rgba(cell, 25, 6), 0x000000FFu);
    // Row 6 is inside the boxes (4.4 to 15.6) but above the bar, so only a box can colour it. The
    // unselected one shares the bar's colour.
    EXPECT_EQ(Rgba(cell, 475, 6), colour);
    EXPECT_TRUE(IsBackground(cell, 250, 6));
}

TEST_F(TimelineCellsTest, OnlyTheVisiblePartIsReadBack)
{
    VxLayer* layer = AddLayer(*m_doc, L"layer");
    AddSegment(layer, 2, 4);
    const TimelineCellPixels whole = Draw(layer, 500, 50);
    // The clip is given as left, top, right and bottom edges, hence 200 - 100 = 100 columns and 40
    // - 3 = 37 rows.
    const TimelineCellPixels part =
        m_renderer.DrawSingleViewsCell(layer, VxSize<long>(500, 50), VxRect<long>(100, 3, 200, 40));
    ASSERT_EQ(part.width, 100);
    ASSERT_EQ(part.height, 37);
    // Columns 0, 4 and 5 fall on the background, the outline at 104 and the first fill column at
    // 105, so a shift by one pixel shows.
    for (long y : {0L, 1L, 20L, 36L})
        for (long x : {0L, 4L, 5L, 50L, 99L})
            EXPECT_EQ(Rgba(part, x, y), Rgba(whole, x + 100, y + 3)) << x << "," << y;
}

TEST_F(TimelineCellsTest, CellsThatCannotShowAnythingDrawNothing)
{
    VxLayer* layer = AddLayer(*m_doc, L"layer");
    AddSegment(layer, 2, 4);
    struct Case
    {
        const char* what;
        VxSize<long> size;
        VxRect<long> clip;
    } cases[] = {
        {"scrolled out of view", {500, 50}, {0, 60, 500, 110}},
        {"empty clip", {500, 50}, {0, 0, 0, 0}},
        {"zero wide", {0, 50}, {0, 0, 500, 50}},
        {"zero high", {500, 0}, {0, 0, 500, 50}},
    };
    for (const Case& c : cases) {
        // An empty result alone could follow a wasted render; the unchanged count shows that the
        // cell was rejected before rendering.
        const long before = m_renderer.GetRenderCount();
        EXPECT_TRUE(m_renderer.DrawSingleViewsCell(layer, c.size, c.clip).IsEmpty()) << c.what;
        EXPECT_EQ(m_renderer.GetRenderCount(), before) << c.what;
    }
    m_doc->m_settings.m_numViews = 0;
    EXPECT_TRUE(Draw(layer, 500, 50).IsEmpty()) << "no views";
    // The total is still zero because no draw so far in this test, the one without views included,
    // has rendered.
    EXPECT_EQ(m_renderer.GetRenderCount(), 0);
    // A row outside any document.
    VxLayer loose;
    EXPECT_TRUE(Draw(&loose, 500, 50).IsEmpty());
}

} // namespace
