/*
 * Runs TraverseDepthMaps over small made-up depth maps and checks which rectangles it hands to a
 * functor and with which front-to-back order of sub-layers, where the larger depth is the nearer.
 * Recorder lists the calls one by one. Stamp paints each rectangle with a number made from its
 * order, so that overlapping cells can be compared by what finally stands in the picture.
 * FrontLabels goes through the matting functor instead and returns labels, sub-layer k in front
 * giving k + 1. The later tests cover cancelling, progress, coverage of the whole rectangle and
 * input that must be refused before the first call.
 */
#include "depth/DepthFunctors.h"
#include "depth/DepthTraversal.h"

#include "foundation/ProgressUpdater.h"
#include "foundation/VxException.h"

#include "test_traversal_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace depth_test;

struct Call
{
    VxRect<int> rect;
    std::vector<int> order;
};

// Copies the indices out of sorted during the call, so the tests don't depend on how long the
// traversal keeps that array. Apply reads n entries unchecked, so n must not exceed the number of
// sub-layers traversed.
class Recorder : public DepthTraversalFunctor
{
public:
    explicit Recorder(int n) : m_n(n) {}
    void Apply(const VxRect<int>& rect, DPixel* sorted) override
    {
        Call call{rect, {}};
        for (int k = 0; k < m_n; ++k)
            call.order.push_back(sorted[k].index);
        calls.push_back(call);
    }
    std::vector<Call> calls;

private:
    int m_n;
};

// Labels of a picture whose sub-layers all hold every pixel: each pixel names the front-most.
LabelImage FrontLabels(const DepthMapList& maps, long w, long h, const VxRect<long>& r,
                       bool strict = false)
{
    LabelImage labels(static_cast<int32_t>(w), static_cast<int32_t>(h), 0);
    std::vector<std::shared_ptr<const VxImage>> alphas;
    const std::shared_ptr<const VxImage> full =
        GrayImage(static_cast<int>(w), static_cast<int>(h), 255);
    for (size_t i = 0; i < maps.size(); ++i)
        alphas.push_back(full);
    MattingDepthTraversalFunctor functor(static_cast<int>(maps.size()), alphas, labels);
    // Picture pixels per map sample: a 4 × 2 map under a 40 × 20 picture gives (10, 10). The
    // division is done in double because the picture size need not be a multiple of the map size.
    // maps[0] is read here, so the list must not be empty.
    const VxPoint<double> scale(static_cast<double>(w) / maps[0]->GetWidth(),
                                static_cast<double>(h) / maps[0]->GetHeight());
    TraverseDepthMaps(maps, static_cast<int>(maps.size()), scale, r, functor, nullptr, strict);
    return labels;
}

// Constant maps don't cross, so each of the 4 × 3 cells has to arrive as a single call. Equal
// depths also stay whole, unless strict is set: then the cells are broken up, although each call
// still reports {0, 1}.
TEST(DepthTraversal, UnambiguousCellsGetOneCallEachWithTheirOrder)
{
    struct Case
    {
        const char* name;
        std::vector<float> depths; // constant depth per sub-layer
        bool strict;
        std::vector<int> order; // of every call
        bool refined;
    };
    const Case cases[] = {
        {"one sub-layer", {0.25f}, false, {0}, false},
        {"0.5 in front of -0.5", {-0.5f, 0.5f}, false, {1, 0}, false},
        {"equal depths keep index order", {0.0f, 0.0f}, false, {0, 1}, false},
        {"equal depths under strict are refined", {0.0f, 0.0f}, true, {0, 1}, true},
        {"three apart", {0.0f, 2.0f, 1.0f}, false, {1, 2, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DepthMapList maps;
        for (float d : c.depths)
            maps.push_back(ConstantMap(4, 3, d));
        Recorder recorder(static_cast<int>(maps.size()));
        TraverseDepthMaps(maps, static_cast<int>(maps.size()), VxPoint<double>(10, 10),
                          VxRect<long>(0, 0, 40, 30), recorder, nullptr, c.strict);
        // Twelve cells of 10 × 10 pixels could give about 1200 calls when split to single pixels;
        // asking for more than 600 proves the refinement without fixing its count. The other
        // branch asserts, since calls[5] and calls[11] are read below and a shorter list would be
        // overrun.
        if (c.refined)
            EXPECT_GT(recorder.calls.size(), 12u * 50u);
        else
            ASSERT_EQ(recorder.calls.size(), 12u);
        for (const Call& call : recorder.calls)
            EXPECT_EQ(call.order, c.order);
        if (!c.refined) {
            // Cell (1, 1): pixels 10..20 inclusive, shared with the neighbours.
            EXPECT_EQ(recorder.calls[5].rect, VxRect<int>(10, 10, 21, 21));
            // Calls come row by row, so cell (3, 2) has index 2 × 4 + 3 = 11. It ends at the
            // picture's edge, 40 and 30, with no shared column or row beyond it.
            EXPECT_EQ(recorder.calls[11].rect, VxRect<int>(30, 20, 40, 30));
        }
    }
}

// Sub-layer 0 rises left to right through sub-layer 1's constant 1.5 inside cell 1.
DepthMapList CrossingMaps()
{
    // Samples 1 and 2 lie at pixels 10 and 20 when the scale is 10, so the slope reaches 1.5
    // halfway, at pixel 15.
    return {MakeMap(4, 2, [](int x, int) { return static_cast<float>(x); }),
            ConstantMap(4, 2, 1.5f)};
}

TEST(DepthTraversal, CrossingInsideACellIsRefinedAndEachSideGetsItsOwnOrder)
{
    const DepthMapList maps = CrossingMaps();
    Recorder recorder(2);
    TraverseDepthMaps(maps, 2, VxPoint<double>(10, 10), VxRect<long>(0, 0, 40, 20), recorder,
                      nullptr, false);
    // Cells 0, 2 and 3 of both rows once; cell 1 of each row in 10 × 10 steps.
    EXPECT_EQ(recorder.calls.size(), 2u * (3u + 100u));

    const LabelImage labels = FrontLabels(maps, 40, 20, VxRect<long>(0, 0, 40, 20));
    for (int y = 0; y < 20; ++y) {
        // Columns 14 and 16 close in on the crossing from both sides. Column 15 is left out,
        // because both depths are 1.5 there and the label would rest on a tie. Label 2 is the
        // constant sub-layer 1, label 1 the slope.
        for (int x : {0, 9, 12, 14})
            EXPECT_EQ(labels(x, y).v, 2) << x << "," << y;
        for (int x : {16, 18, 25, 39})
            EXPECT_EQ(labels(x, y).v, 1) << x << "," << y;
    }
}

// A start at (13, 5) falls between samples and just before the crossing at 15, so a traversal that
// took the rectangle's corner for a sample would move the crossing and differ from the whole
// picture. Pixels outside the rectangle must keep label 0.
TEST(DepthTraversal, RectangleStartingInsideTheMapsReadsTheSameSamples)
{
    const DepthMapList maps = CrossingMaps();
    const LabelImage whole = FrontLabels(maps, 40, 20, VxRect<long>(0, 0, 40, 20));
    const LabelImage part = FrontLabels(maps, 40, 20, VxRect<long>(13, 5, 40, 20));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= 13 && y >= 5;
            EXPECT_EQ(part(x, y).v, inside ? whole(x, y).v : 0) << x << "," << y;
        }
}

// Writes at every pixel handed over a value naming the whole order: the last cell to hand a
// pixel over decides what it holds.
class Stamp : public DepthTraversalFunctor
{
public:
    Stamp(int n, long w, long h)
        : image(static_cast<int32_t>(w), static_cast<int32_t>(h), 0), m_n(n)
    {
        // Zero marks a pixel that no call has covered; Apply doesn't write it. Both pictures of a
        // comparison need this same start, as some cases leave part of the picture outside the
        // rectangle.
        image.Fill(IntensityPix<int>{0});
    }
    void Apply(const VxRect<int>& rect, DPixel* sorted) override
    {
        // Reads the order as octal digits after a leading 1: {1, 0} gives 1 × 8 + 1 = 9, then 9 ×
        // 8 + 0 = 72, while {0, 1} gives 65. The leading 1 keeps even the order {0} apart from an
        // untouched pixel. Indices must stay below 8 for the values to be distinct.
        int value = 1;
        for (int k = 0; k < m_n; ++k)
            value = value * 8 + sorted[k].index;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                image(x, y).v = value;
        ++calls;
    }
    VxBaseImage<IntensityPix<int>> image;
    int calls = 0;

private:
    int m_n;
};

// Traverses each case twice, once straight into a Stamp and once through JoinedCellsFunctor.
// Neighbouring cells share a column or row of pixels, so the later call wins there; joining must
// not change who writes such a pixel last.
TEST(DepthTraversal, JoinedCellsLeaveEveryPixelAsTheCellsOneByOneDo)
{
    struct Case
    {
        const char* name;
        DepthMapList maps;
        double scale;
        VxRect<long> r;
        bool strict;
    };
    const Case cases[] = {
        {"one order everywhere",
         {ConstantMap(4, 3, 0.0f), ConstantMap(4, 3, 1.0f)},
         10,
         VxRect<long>(0, 0, 40, 30),
         false},
        {"a crossing inside a cell", CrossingMaps(), 10, VxRect<long>(0, 0, 40, 20), false},
        {"a crossing, from inside a cell", CrossingMaps(), 10, VxRect<long>(13, 5, 37, 20), false},
        {"equal depths refined",
         {ConstantMap(4, 3, 0.0f), ConstantMap(4, 3, 0.0f)},
         10,
         VxRect<long>(0, 0, 40, 30),
         true},
        // The order changes from cell to cell along rows and down columns.
        {"three, a different order every few cells",
         {MakeMap(8, 6, [](int x, int y) { return float((x + 2 * y) % 3); }),
          MakeMap(8, 6, [](int x, int) { return float(x % 2) + 0.25f; }), ConstantMap(8, 6, 0.75f)},
         7,
         VxRect<long>(0, 0, 56, 42),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.maps.size());
        const VxPoint<double> scale(c.scale, c.scale);
        const auto width = static_cast<long>(c.maps[0]->GetWidth() * c.scale);
        const auto height = static_cast<long>(c.maps[0]->GetHeight() * c.scale);
        Stamp cells(n, width, height), runs(n, width, height);
        TraverseDepthMaps(c.maps, n, scale, c.r, cells, nullptr, c.strict);
        JoinedCellsFunctor joined(runs, n);
        TraverseDepthMaps(c.maps, n, scale, c.r, joined, nullptr, c.strict);
        // Has to come before the pictures are compared: the joiner may still be holding a run of
        // cells when the traversal returns.
        joined.Flush();
        // A joiner that passed each cell straight on would also give equal pictures, so fewer
        // calls are demanded as proof that cells were joined.
        EXPECT_LT(runs.calls, cells.calls);
        long wrong = 0;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                wrong += runs.image(x, y).v != cells.image(x, y).v;
        EXPECT_EQ(wrong, 0);
    }
    // One order everywhere: one rectangle per row of cells, as wide as the picture.
    Recorder recorder(2);
    JoinedCellsFunctor joined(recorder, 2);
    TraverseDepthMaps({ConstantMap(4, 3, 0.0f), ConstantMap(4, 3, 1.0f)}, 2,
                      VxPoint<double>(10, 10), VxRect<long>(0, 0, 40, 30), joined, nullptr, false);
    joined.Flush();
    ASSERT_EQ(recorder.calls.size(), 3u);
    // The middle row of cells includes the shared pixel row 20, hence the bottom of 21. The last
    // call covers row 20 again and stops at the picture's edge, 30.
    EXPECT_EQ(recorder.calls[1].rect, VxRect<int>(0, 10, 40, 21));
    EXPECT_EQ(recorder.calls[2].rect, VxRect<int>(0, 20, 40, 30));
    EXPECT_EQ(recorder.calls[2].order, (std::vector<int>{1, 0}));
}

TEST(DepthTraversal, CancelledTaskStopsBeforeAnyCall)
{
    const DepthMapList maps = CrossingMaps();
    // The task is started before CancelAll so that there is something running to cancel. The
    // assertion ends the test if the cancel didn't take, as the traversal would then run through
    // and fail for another reason.
    ProgressUpdater task;
    task.Start(L"traversal test", 100, false, false);
    ProgressUpdater::CancelAll();
    ASSERT_TRUE(task.IsCanceled());
    Recorder recorder(2);
    // Caught by hand because EXPECT_THROW checks the type alone, while the message id has to tell
    // a user's cancel from an error.
    try {
        TraverseDepthMaps(maps, 2, VxPoint<double>(10, 10), VxRect<long>(0, 0, 40, 20), recorder,
                          &task, false);
        FAIL() << "no exception";
    } catch (const VxException& e) {
        EXPECT_EQ(e.GetMessageId(), USER_CANCELED_ERR);
        EXPECT_EQ(e.GetSeverity(), VxException::kError);
    }
    EXPECT_TRUE(recorder.calls.empty());
}

TEST(DepthTraversal, ProgressReachesTheLastRowShare)
{
    const DepthMapList maps = {ConstantMap(4, 4, 0.0f)};
    ProgressUpdater task;
    task.Start(L"traversal progress test", 100, false, false);
    Recorder recorder(1);
    TraverseDepthMaps(maps, 1, VxPoint<double>(10, 10), VxRect<long>(0, 0, 40, 40), recorder, &task,
                      false);
    // Four rows of cells make a quarter each. The value left behind is three quarters, 75, so the
    // traversal itself doesn't bring the progress to 100.
    EXPECT_DOUBLE_EQ(ProgressUpdater::GetTotalProgress(), 75.0);
}

// Truncated cell ends left these pixels unvisited: the last row of a 1037 × 692 picture, the
// last 17 rows of 8963 × 4000, four columns of a small square.
TEST(DepthTraversal, EveryPixelOfTheRectangleIsLabelled)
{
    struct Case
    {
        long w, h;
        VxRect<long> r;
    };
    const Case cases[] = {
        {1037, 692, VxRect<long>(0, 0, 1037, 692)},
        {8963, 4000, VxRect<long>(0, 0, 8963, 4000)},
        {6000, 4000, VxRect<long>(100, 100, 110, 110)},
        // Narrower than one cell and inside it.
        {6000, 4000, VxRect<long>(1, 1, 3, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        // The scale that FrontLabels derives from this map size need not be whole, so cell ends
        // can fall between pixels and their rounding decides whether a row or column is missed.
        const VxSize<long> m = MapSizeFor(c.w, c.h);
        const int mw = static_cast<int>(m.width);
        const int mh = static_cast<int>(m.height);
        const DepthMapList maps = {ConstantMap(mw, mh, 0.0f), ConstantMap(mw, mh, 1.0f)};
        const LabelImage labels = FrontLabels(maps, c.w, c.h, c.r);
        // Mismatches are counted and checked once: 8963 × 4000 is nearly 36 million pixels, too
        // many for an expectation each. Sub-layer 1 lies in front everywhere, so the label is 2
        // inside the rectangle and 0 outside.
        long wrong = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const bool inside =
                    x >= c.r.left && x < c.r.right && y >= c.r.top && y < c.r.bottom;
                wrong += labels(x, y).v != (inside ? 2 : 0);
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(DepthTraversal, MapsThatBreakTheRulesAreRefused)
{
    const auto good = ConstantMap(4, 4, 0.0f);
    const auto small = ConstantMap(3, 4, 0.0f);
    // Has the same size as good and differs in its border of 0, so the border is what gets it
    // refused.
    const auto noBorder = std::make_shared<DepthMap>(4, 4, 0);
    struct Case
    {
        const char* name;
        DepthMapList maps;
        int n;
        VxPoint<double> scale;
    };
    // NaN has its own case because it fails every ordered comparison, and a plain test for scale
    // <= 0 would let it pass. With 1e9 pixels per sample, one pixel is a step of 1e-9 samples;
    // near 3 neighbouring floats are about 2.4e-7 apart, so adding that step changes nothing.
    const Case cases[] = {
        {"sizes differ", {good, small}, 2, {10, 10}},
        {"no border", {good, noBorder}, 2, {10, 10}},
        {"missing map", {good, nullptr}, 2, {10, 10}},
        {"fewer maps than sub-layers", {good}, 2, {10, 10}},
        {"zero scale", {good}, 1, {0, 10}},
        {"NaN scale", {good}, 1, {10, std::nan("")}},
        {"step lost at the map's edge", {good}, 1, {1e9, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder(c.n);
        // ADD_FAILURE records the failure and goes on, where FAIL would leave the test and skip
        // the remaining cases. The empty call list afterwards shows that the refusal came before
        // any cell was handed over.
        try {
            TraverseDepthMaps(c.maps, c.n, c.scale, VxRect<long>(0, 0, 40, 40), recorder, nullptr,
                              false);
            ADD_FAILURE() << "accepted";
        } catch (const VxException& e) {
            EXPECT_EQ(e.GetMessageId(), LOGICAL_ERROR);
        }
        EXPECT_TRUE(recorder.calls.empty());
    }
}

} // namespace
