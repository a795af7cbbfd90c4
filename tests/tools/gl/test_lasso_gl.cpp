// The lasso: how a track collects, closes or drops its polygon, and how a polygon becomes a mask.

#include "LassoTestSupport.h"

#include "image/VxImage.h"
#include "ui/PlatformUtils.h"

#include <cstdlib>
#include <set>

using namespace lassotest;

namespace {

// Exposes the vertex list and notes the cursor after every report of a track.
class ProbeLasso : public LassoTool
{
public:
    bool TrackedMouseMoved(VxPoint<long> point, MouseTracker::MouseTrackingOperation operation,
                           MouseTracker* tracker, MouseTracker::TrackCallBackInfo* info,
                           MouseTracker::TrackKeysDownInfo keys) override
    {
        if (operation == MouseTracker::kTrackNextClick)
            FakeNow() += waitBeforeNextClick;
        const bool going = LassoTool::TrackedMouseMoved(point, operation, tracker, info, keys);
        cursors.push_back(VxGetCurCursorID());
        return going;
    }
    void SetVertices(std::vector<VxPoint<double>> v) { m_vertices = std::move(v); }

    std::vector<tstring> cursors;
    uint64_t waitBeforeNextClick = 0;
};

bool Same(const VxPoint<double>& a, const VxPoint<double>& b)
{
    return a.x == b.x && a.y == b.y;
}

class LassoTrackTest : public LassoTest
{
protected:
    ProbeLasso lasso;
};

TEST_F(LassoTrackTest, ReleaseNearTheStartClosesTheFreeHandPolygon)
{
    ASSERT_TRUE(Click(lasso, 4, 4, Square(4, 4, 20, 20)));
    // The tracker is asked to keep points in the pane and nothing else: the lasso ends itself.
    EXPECT_EQ(Tracking().lastFlags, uint32_t(MouseTracker::kTrackClampToBounds));
    EXPECT_EQ(Tracking().lastResult, MouseTracker::kTrackResultStopped);
    const std::vector<VxPoint<double>> expected{D(4, 4),  D(20, 4), D(20, 20),
                                                D(4, 20), D(5, 5),  D(4, 4)};
    const auto& v = lasso.GetVertices();
    ASSERT_EQ(v.size(), expected.size());
    for (size_t i = 0; i < v.size(); ++i)
        EXPECT_TRUE(Same(v[i], expected[i])) << i;
}

TEST_F(LassoTrackTest, TheNearStartSquareIsHalfOpenAndNeedsThreeVertices)
{
    struct Case
    {
        const char* what;
        long x, y; // where the button comes up; the press was at (10, 10)
        bool ends;
    };
    for (const Case c : {Case{"two left", 8, 10, true}, Case{"two above", 10, 8, true},
                         Case{"one right and below", 11, 11, true},
                         Case{"two right", 12, 10, false}, Case{"two below", 10, 12, false}}) {
        // Without an end by the release, the Escape that follows cancels the lasso.
        const bool closed =
            Click(lasso, 10, 10, {Drag(26, 10), Drag(26, 26), Drag(c.x, c.y), Up(), Escape()});
        EXPECT_EQ(closed, c.ends) << c.what;
        if (!c.ends) {
            EXPECT_TRUE(lasso.GetVertices().empty()) << c.what;
        }
    }
    // With only two vertices a release at the start adds a corner and the lasso goes on.
    EXPECT_FALSE(Click(lasso, 10, 10, {Drag(11, 11), Up(), Escape()}));
}

TEST_F(LassoTrackTest, EscapeDropsThePolygon)
{
    EXPECT_FALSE(Click(lasso, 4, 4, {Drag(20, 4), Drag(20, 20), Escape()}));
    EXPECT_EQ(Tracking().lastResult, MouseTracker::kTrackResultCancelled);
    EXPECT_TRUE(lasso.GetVertices().empty());
    // A track that cannot go on (the window went away) leaves no polygon either.
    EXPECT_FALSE(Click(lasso, 4, 4, {Drag(20, 4), Drag(20, 20)}));
    EXPECT_TRUE(lasso.GetVertices().empty());
    // No pane: nothing is tracked.
    EXPECT_FALSE(lasso.DoClick(VxWidgets::Point{4, 4}, nullptr, false));
}

TEST_F(LassoTrackTest, DoubleClickEndsTheLassoOnlyQuicklyAndInPlace)
{
    const uint64_t interval = uint64_t(LassoTool::DoubleClickInterval()) * 1000;
    ASSERT_GT(interval, 0u);
    struct Case
    {
        const char* what;
        uint64_t wait; // microseconds between the two presses
        long x;        // where the second press is; the first was at (10, 10)
        bool ends;
    };
    for (const Case c :
         {Case{"quick, same point", 1000, 10, true}, Case{"late, same point", interval, 10, false},
          Case{"quick, elsewhere", 1000, 14, false}}) {
        lasso.waitBeforeNextClick = c.wait;
        const bool closed = Click(lasso, 10, 10, {Up(), Move(c.x, 10), Down(), Escape()});
        EXPECT_EQ(closed, c.ends) << c.what;
        if (c.ends) {
            // A one-point polygon: the press, the release, the second press and the closing copy.
            const auto& v = lasso.GetVertices();
            ASSERT_EQ(v.size(), 4u) << c.what;
            for (const auto& p : v)
                EXPECT_TRUE(Same(p, D(10, 10))) << c.what;
        }
    }
}

TEST_F(LassoTrackTest, ClicksFixCornersAndTheRubberBandFollowsThePointer)
{
    // Button up between the clicks: only the last position of each rubber band stays.
    lasso.waitBeforeNextClick = 10000000;
    ASSERT_TRUE(Click(lasso, 4, 4,
                      {Up(), Move(9, 9), Move(20, 4), Down(), Up(), Move(15, 15), Move(20, 20),
                       Down(), Up(), Move(5, 5), Down(), Up()}));
    // Each release adds a corner where the button came up; the next move replaces it.
    const std::vector<VxPoint<double>> expected{D(4, 4),   D(20, 4), D(20, 4), D(20, 20),
                                                D(20, 20), D(5, 5),  D(5, 5),  D(4, 4)};
    const auto& v = lasso.GetVertices();
    ASSERT_EQ(v.size(), expected.size());
    for (size_t i = 0; i < v.size(); ++i)
        EXPECT_TRUE(Same(v[i], expected[i])) << i;
}

TEST_F(LassoTrackTest, PointsOutsideThePaneLandOnItsBorder)
{
    ASSERT_TRUE(Click(lasso, 4, 4, {Drag(50, 4), Drag(50, -9), Drag(4, -9), Drag(5, 5), Up()}));
    const auto& v = lasso.GetVertices();
    ASSERT_GE(v.size(), 4u);
    EXPECT_TRUE(Same(v[1], D(32, 4)));
    EXPECT_TRUE(Same(v[2], D(32, 0)));
    EXPECT_TRUE(Same(v[3], D(4, 0)));
}

TEST_F(LassoTrackTest, TheCloseCursorShowsWhileAReleaseWouldCloseTheLasso)
{
    ASSERT_TRUE(Click(
        lasso, 10, 10,
        {Drag(11, 11), Drag(20, 10), Drag(20, 20), Drag(11, 11), Drag(15, 15), Drag(9, 9), Up()}));
    const tstring arrow = L"ThemeCursor:0";
    const tstring closing = L"ResourceCursor:5020";
    // Press, then (11, 11) with too few vertices, two corners, back near the start, away,
    // near again, the release that ends the track (nothing changes), and the closing report.
    const std::vector<tstring> expected{arrow, arrow,   arrow,   arrow, closing,
                                        arrow, closing, closing, arrow};
    EXPECT_EQ(lasso.cursors, expected);
}

// ---------------------------------------------------------------------------------------
// Rendering

class LassoRenderTest : public ::testing::Test
{
protected:
    // 32 x 32 with the selection masks' border, every pixel at fill.
    static VxImage Mask(unsigned char fill)
    {
        VxImage mask(VxSize<long>(32, 32), ImageModel::ms_GRAY, 4);
        mask.Clear(fill);
        return mask;
    }
    // The polygon in mask pixels, stroked one pixel wide.
    void Render(VxImage& mask, std::vector<VxPoint<double>> polygon, LassoTool::LassoParams params)
    {
        lasso.SetVertices(std::move(polygon));
        lasso.RenderSelection(mask, VxMatrix3x3(), 1.0, params);
    }
    static unsigned char At(const VxImage& m, int x, int y) { return *m.GetPixel(x, y); }
    static std::vector<unsigned char> Bytes(const VxImage& m)
    {
        std::vector<unsigned char> out;
        for (int y = 0; y < m.GetHeight(); ++y)
            out.insert(out.end(), m.GetRow(y), m.GetRow(y) + m.GetWidth());
        return out;
    }

    ProbeLasso lasso;
    const std::vector<VxPoint<double>> square{{8, 8}, {20, 8}, {20, 20}, {8, 20}, {8, 8}};
};

TEST_F(LassoRenderTest, OperationsSetClearOrKeepThePixelsWithExactValues)
{
    struct Case
    {
        LassoTool::LassoParams params;
        unsigned char inside, outside;
    };
    // The marker bit changes nothing; 3 works as 2.
    for (const Case c : {Case{0, 255, 0}, Case{4, 255, 0}, Case{1, 255, 77}, Case{5, 255, 77},
                         Case{2, 0, 77}, Case{3, 0, 77}, Case{6, 0, 77}}) {
        VxImage mask = Mask(77);
        Render(mask, square, c.params);
        EXPECT_EQ(At(mask, 14, 14), c.inside) << c.params;
        EXPECT_EQ(At(mask, 2, 2), c.outside) << c.params;
        EXPECT_EQ(At(mask, 28, 14), c.outside) << c.params;
        // The stroke takes the boundary pixels; the next ones out are untouched, and no pixel
        // is anything in between.
        for (int x : {8, 19})
            EXPECT_EQ(At(mask, x, 14), c.inside) << c.params << " x " << x;
        for (int x : {6, 21})
            EXPECT_EQ(At(mask, x, 14), c.outside) << c.params << " x " << x;
        for (unsigned char v : Bytes(mask))
            ASSERT_TRUE(v == c.inside || v == c.outside) << c.params << " value " << int(v);
    }
}

TEST_F(LassoRenderTest, FigureEightFillsBothLoopsAndADoubleCircleCountsOnce)
{
    VxImage eight = Mask(0);
    Render(eight, {{2, 2}, {26, 26}, {26, 2}, {2, 26}, {2, 2}}, 0);
    EXPECT_EQ(At(eight, 6, 14), 255);  // left loop
    EXPECT_EQ(At(eight, 22, 14), 255); // right loop, wound the other way
    EXPECT_EQ(At(eight, 14, 5), 0);    // between the loops
    EXPECT_EQ(At(eight, 14, 23), 0);

    VxImage once = Mask(0);
    Render(once, square, 0);
    std::vector<VxPoint<double>> twice = square;
    twice.insert(twice.end(), square.begin() + 1, square.end());
    VxImage doubled = Mask(0);
    Render(doubled, twice, 0);
    EXPECT_EQ(Bytes(doubled), Bytes(once));
}

TEST_F(LassoRenderTest, AnEmptyPolygonOnlyClearsForANewSelection)
{
    VxImage cleared = Mask(200);
    Render(cleared, {}, 0);
    const auto clearedBytes = Bytes(cleared);
    EXPECT_EQ(std::set<unsigned char>(clearedBytes.begin(), clearedBytes.end()),
              std::set<unsigned char>{0});
    VxImage kept = Mask(200);
    Render(kept, {}, 1);
    const auto keptBytes = Bytes(kept);
    EXPECT_EQ(std::set<unsigned char>(keptBytes.begin(), keptBytes.end()),
              std::set<unsigned char>{200});
    // A one-point polygon (a double click) marks at most the pixels around that point.
    VxImage dot = Mask(0);
    Render(dot, {{10.5, 10.5}, {10.5, 10.5}, {10.5, 10.5}, {10.5, 10.5}}, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (At(dot, x, y)) {
                EXPECT_TRUE(std::abs(x - 10) <= 1 && std::abs(y - 10) <= 1) << x << "," << y;
            }
}

} // namespace
