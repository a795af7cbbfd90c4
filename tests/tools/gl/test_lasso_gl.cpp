// The lasso: how a track collects, closes or drops its polygon, and how a polygon becomes a mask.

#include "GLPaneTestSupport.h"
#include "LassoTestSupport.h"

#include "image/VxImage.h"
#include "ui/PlatformUtils.h"

#include <cmath>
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

// A view turned about the vertical axis: the pointer's ray runs along the turned line of sight,
// and the pane's camera-facing plane is turned with it.
class TurnedViewPane : public TrackingToolPane
{
public:
    using TrackingToolPane::TrackingToolPane;
    VxPoint3d<double> PaneToData(const VxPoint<long>& p) override
    {
        return Turned(double(p.x) / kSide, double(p.y) / kSide, 0);
    }
    void PaneToRay(const VxPoint<long>& p, VxPoint3d<double>& nearPoint,
                   VxPoint3d<double>& farPoint) override
    {
        nearPoint = Turned(double(p.x) / kSide, double(p.y) / kSide, 2);
        farPoint = Turned(double(p.x) / kSide, double(p.y) / kSide, -2);
    }
    static VxPoint3d<double> Turned(double x, double y, double z)
    {
        const double c = std::cos(0.6), s = std::sin(0.6);
        return VxPoint3d<double>(c * x + s * z, y, -s * x + c * z);
    }
};

// A lasso on the plane of the layer its pane shows, as the selection and cutting tools use.
class LayerLasso : public ProbeLasso
{
public:
    void FillLassoTrackParams(TrackData& data) override { PlaceOnLayerPlane(data); }
};

// How far a scene point lies from the pointer's ray.
double DistanceFromRay(ToolPane& pane, const VxPoint<long>& pointer, const VxPoint3d<double>& at)
{
    VxPoint3d<double> n, f;
    pane.PaneToRay(pointer, n, f);
    const double d[3] = {f.x - n.x, f.y - n.y, f.z - n.z};
    const double e[3] = {at.x - n.x, at.y - n.y, at.z - n.z};
    const double c[3] = {d[1] * e[2] - d[2] * e[1], d[2] * e[0] - d[0] * e[2],
                         d[0] * e[1] - d[1] * e[0]};
    return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) /
           std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

TEST_F(LassoTrackTest, VerticesLieWhereThePointersRayMeetsTheLayerInATurnedView)
{
    m_toolPane = std::make_unique<TurnedViewPane>(&m_pane);
    LayerLasso layerLasso;
    const std::vector<VxPoint<long>> pointers{{4, 4}, {20, 4}, {20, 20}, {4, 20}};
    ASSERT_TRUE(Click(layerLasso, 4, 4, Square(4, 4, 20, 20)));
    const auto& v = layerLasso.GetVertices();
    ASSERT_GE(v.size(), pointers.size());
    const VxMatrix4x4 plane = GetLayerPlaneMatrix(m_layer, 0);
    for (size_t i = 0; i < pointers.size(); ++i) {
        SCOPED_TRACE(i);
        // The vertex taken back into the scene through the layer's plane.
        double h[4];
        for (int r = 0; r < 4; ++r)
            h[r] = plane.Get(r, 0) * v[i].x + plane.Get(r, 1) * v[i].y + plane.Get(r, 3);
        const VxPoint3d<double> scene(h[0] / h[3], h[1] / h[3], h[2] / h[3]);
        EXPECT_LT(DistanceFromRay(*m_toolPane, pointers[i], scene), 1e-9);
    }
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

// ---------------------------------------------------------------------------------------
// Drawing

class LassoOutlineTest : public gltoolpane::GLPaneTest
{
protected:
    void TearDown() override
    {
        if (m_texture)
            glDeleteTextures(1, &m_texture);
        GLPaneTest::TearDown();
    }
    static bool IsRed(const QColor& c) { return c.red() > 240 && c.green() < 15 && c.blue() < 15; }
    static bool IsWhite(const QColor& c)
    {
        return c.red() > 240 && c.green() > 240 && c.blue() > 240;
    }
    // Whatever the frame drew before the overlay left a green texture on.
    void LeaveATextureOn()
    {
        m_glPane->GetGLContext()->SetCurrent();
        glGenTextures(1, &m_texture);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        const unsigned char green[4] = {0, 255, 0, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, green);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        m_glPane->beforeTool = [this] {
            glActiveTexture(GL_TEXTURE0);
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, m_texture);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        };
    }
    ProbeLasso outline;
    GLuint m_texture = 0;
};

TEST_F(LassoOutlineTest, TheOutlineIsOpaqueRedWithAWhiteMarkAtItsStartWhateverWasDrawnBefore)
{
    Show(&outline);
    // A line across the middle of the pane, over the layer's pixels.
    const int row = 80;
    const int from = 20, to = 100;
    auto data = [this](long x, long y) {
        const VxPoint3d<double> d = m_glToolPane->PaneToData(VxPoint<long>(x, y));
        return VxPoint<double>(d.x, d.y);
    };
    for (const bool textureLeftOn : {false, true}) {
        SCOPED_TRACE(textureLeftOn);
        if (textureLeftOn)
            LeaveATextureOn();
        outline.SetVertices({});
        const QImage plain = Frame();
        ASSERT_FALSE(IsRed(plain.pixelColor((from + to) / 2, row)));
        outline.SetVertices({data(from, row), data(to, row)});
        const QImage frame = Frame();
        // The stipple leaves gaps; the drawn dashes are pure red whatever lies below.
        int red = 0;
        for (int x = from + 4; x < to - 4; ++x)
            for (int y = row - 1; y <= row + 1; ++y)
                if (IsRed(frame.pixelColor(x, y))) {
                    ++red;
                    break;
                }
        EXPECT_GT(red, (to - from - 8) / 3);
        int white = 0;
        for (int y = row - 3; y <= row + 3; ++y)
            for (int x = from - 3; x <= from + 3; ++x)
                white += IsWhite(frame.pixelColor(x, y)) && !IsWhite(plain.pixelColor(x, y));
        EXPECT_GT(white, 0);
    }
}

} // namespace
