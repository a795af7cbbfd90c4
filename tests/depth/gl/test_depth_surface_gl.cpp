// Depth surfaces and their patch meshes in GL buffer objects, built and read back through Mesa.

#include "document/SettingsTestSupport.h"

#include "depth/DepthSurface.h"
#include "depth/SurfacePatch.h"
#include "document/LenticularImage.h"
#include "foundation/VxCleanupManager.h"
#include "rendering/VxGL.h"
#include "rendering/VxSharedOpenGLContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <set>

namespace {

using Patch = SurfaceObject::SurfacePatch;
using Pixel = std::pair<long, long>;
using Triangle = std::array<Pixel, 3>;

VxMatrix4x4 Placement(double tx, double ty, double tz, double sx, double sy, double sz)
{
    VxMatrix4x4 m;
    m.Translate(tx, ty, tz, false);
    m.Scale(sx, sy, sz, true);
    return m;
}

// The grid column (or row) whose position is exactly value.
int GridColumn(float value)
{
    // The grid table holds three floats per vertex, so c * 3 walks the first component along its
    // first kGridSide entries. Rows are looked up in the same table, which works because both
    // texture components use the same set of positions. The comparison is exact: it holds only
    // while texture coordinates are taken over unchanged from the grid and not recomputed.
    const float* grid = SurfaceObject::GetGridPositions();
    for (int c = 0; c < SurfaceObject::kGridSide; ++c)
        if (grid[c * 3] == value)
            return c;
    // A miss records a failure and returns -1, so the caller still finishes its triangle and the
    // test ends as failed rather than stopping here.
    ADD_FAILURE() << "no grid column at " << value;
    return -1;
}

// The patch's triangles in map pixels, read back from its buffers: packed vertices are
// recognised by their texture coordinates, which are grid positions.
std::vector<Triangle> DrawnTriangles(const Patch& patch)
{
    const std::vector<uint32_t> indices = patch.ReadIndices();
    const std::vector<float> coords = patch.ReadTexCoords();
    std::vector<Triangle> out;
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        Triangle t;
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = indices[i + k];
            // Vertex v owns the floats v * 2 and v * 2 + 1, so the larger of the two must lie
            // inside the array. This is EXPECT because gtest's ASSERT macros need a function that
            // returns void.
            EXPECT_LT(v * 2 + 1, coords.size());
            const int c = GridColumn(coords[v * 2]);
            const int r = GridColumn(coords[v * 2 + 1]);
            // MapX and MapY turn patch-local grid places into map pixels, so triangles from
            // different patches share one coordinate system and can be compared across a seam.
            t[k] = Pixel(patch.MapX(c), patch.MapY(r));
        }
        out.push_back(t);
    }
    return out;
}

// The triangles of the simplified mesh before packing, from the quad map.
std::vector<Triangle> MeshTriangles(const Patch& patch, const SurfaceObject::QuadMap& quad)
{
    std::vector<uint32_t> indices;
    // The quad map is walked from the patch's own top left corner at its root level. The indices
    // that come back address the full grid, before any renumbering.
    patch.CreateMeshFromQuadMap(quad, {patch.GetRect().left, patch.GetRect().top},
                                patch.RootLevel(), indices);
    std::vector<Triangle> out;
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        Triangle t;
        for (int k = 0; k < 3; ++k) {
            // A grid index is row * kGridSide + column, so the remainder is the column and the
            // quotient the row: index kGridSide + 2 is column 2 of row 1.
            const int c = static_cast<int>(indices[i + k] % SurfaceObject::kGridSide);
            const int r = static_cast<int>(indices[i + k] / SurfaceObject::kGridSide);
            t[k] = Pixel(patch.MapX(c), patch.MapY(r));
        }
        out.push_back(t);
    }
    return out;
}

// Pools the drawn triangles of every patch, so that TJunctions and DoubleArea also see faults
// between neighbouring patches, not just inside one.
std::vector<Triangle> AllTriangles(const SurfaceObject& surface)
{
    std::vector<Triangle> all;
    for (const auto& patch : surface.GetPatches()) {
        const auto t = DrawnTriangles(*patch);
        all.insert(all.end(), t.begin(), t.end());
    }
    return all;
}

// Vertices that lie inside an edge of another triangle: where a crack can open.
std::vector<Pixel> TJunctions(const std::vector<Triangle>& triangles)
{
    std::set<Pixel> vertices;
    for (const Triangle& t : triangles)
        vertices.insert(t.begin(), t.end());
    std::vector<Pixel> found;
    for (const Triangle& t : triangles) {
        for (int e = 0; e < 3; ++e) {
            const Pixel a = t[e];
            const Pixel b = t[(e + 1) % 3];
            const long dx = b.first - a.first;
            const long dy = b.second - a.second;
            // The greatest common divisor is the number of equal whole-pixel steps along the edge,
            // so g - 1 pixels lie strictly inside it. From (0,0) to (4,2), g is 2 and the only
            // candidate is (2,1). An edge with g of 1 has none, and for a zero-length edge g is 0
            // and the loop does not run.
            const long g = std::gcd(std::labs(dx), std::labs(dy));
            for (long k = 1; k < g; ++k) {
                const Pixel p(a.first + dx / g * k, a.second + dy / g * k);
                // A vertex is reported once for each triangle edge it lies inside, so the result
                // can hold the same pixel more than once. The tests need it empty, so the repeats
                // do not matter.
                if (vertices.count(p))
                    found.push_back(p);
            }
        }
    }
    return found;
}

// Twice the area covered, in map pixels; the mesh spans the border pixels -1 to w.
long DoubleArea(const std::vector<Triangle>& triangles)
{
    long sum = 0;
    for (const Triangle& t : triangles) {
        // The cross product is twice the triangle's area, which keeps the sum in whole numbers:
        // (0,0), (2,0), (0,2) gives 4 for an area of 2. Taking the absolute value makes the
        // winding irrelevant, so an overlap raises the sum instead of cancelling out, and a hole
        // lowers it.
        const long cross = (t[1].first - t[0].first) * (t[2].second - t[0].second) -
                           (t[2].first - t[0].first) * (t[1].second - t[0].second);
        sum += std::labs(cross);
    }
    return sum;
}

// Writes count random depths between -2 and 2 into the live map and reports the whole map as
// changed. The same seed gives the same spikes within one build, which the comparison of twin
// surfaces relies on. A pixel drawn twice keeps the later depth, so there may be fewer spikes than
// count.
void AddSpikes(SurfaceObject& surface, unsigned seed, int count)
{
    std::mt19937 random(seed);
    boost::shared_ptr<SurfaceObject::DepthMap> map = surface.GetDepthMap(false);
    const long w = map->GetWidth();
    const long h = map->GetHeight();
    std::uniform_int_distribution<long> xs(0, w - 1);
    std::uniform_int_distribution<long> ys(0, h - 1);
    std::uniform_real_distribution<float> depths(-2.0f, 2.0f);
    for (int i = 0; i < count; ++i)
        map->Pixel(static_cast<int32_t>(xs(random)), static_cast<int32_t>(ys(random))).v =
            depths(random);
    // The handle to the live map is dropped before the surface is told of the change. The other
    // tests keep the same order, by a reset or by closing a scope.
    map.reset();
    surface.DepthMapUpdated(VxRect<long>(0, 0, w, h));
}

class DepthSurfaceTest : public settingstest::SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        m_doc.reset(new LenticularImage());
        m_doc->SetDimensions(4.0, 3.0, 2.0);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the document goes first, then the settings it was created under.
        // Surfaces are locals of the test bodies, so they are already destroyed by now.
        m_doc.reset();
        SettingsTest::TearDown();
    }

    // A surface placed in the document (not owned by it) over a picture of that size.
    std::unique_ptr<SurfaceObject> MakeSurface(VxSize<long> picture,
                                               const VxMatrix4x4& placement = VxMatrix4x4())
    {
        std::unique_ptr<SurfaceObject> surface(new SurfaceObject());
        surface->SetContainer(m_doc.get());
        // Container and placement are set before the depth map, because SetDepthMap already builds
        // the patches and they should be built under this placement.
        surface->SetLocationMatrix(placement);
        surface->SetDepthMap(picture);
        return surface;
    }

    // Surfaces are given a plain pointer to this document, so it has to outlive every surface made
    // by MakeSurface.
    std::unique_ptr<LenticularImage> m_doc;
};

TEST_F(DepthSurfaceTest, FreshSurfaceIsFlatWithOneQuadPerPatch)
{
    struct Case
    {
        VxSize<long> picture;
        VxSize<long> map;
        size_t patches;
    };
    // Large pictures get a map whose longer side is 512 with the proportions kept: 600 by 599
    // gives 512 * 599 / 600 = 511.1, hence 511. A 40 by 30 picture keeps its size. Patches are 32
    // pixels apart, so 512 by 256 makes 16 by 8, while a side as short as 30 is still cut in two,
    // hence 4 patches for the last case.
    for (const Case& c : {Case{{1000, 500}, {512, 256}, 16 * 8},
                          Case{{600, 599}, {512, 511}, 16 * 16}, Case{{40, 30}, {40, 30}, 4}}) {
        auto surface = MakeSurface(c.picture);
        EXPECT_EQ(surface->GetDepthMapSize(), c.map);
        ASSERT_EQ(surface->GetPatches().size(), c.patches);
        EXPECT_EQ(surface->GetMinDepth(), 0.0f);
        EXPECT_EQ(surface->GetMaxDepth(), 0.0f);
        for (const auto& patch : surface->GetPatches()) {
            // Six indices are the two triangles of a single quad. A fresh flat map is therefore
            // already packed, without a call to Optimize.
            EXPECT_EQ(patch->GetIndexCount(), 6);
            EXPECT_EQ(patch->GetState(), Patch::kPacked);
        }
        const auto copy = surface->GetDepthMap(true);
        // The loops run from -1 up to and including the width and height, because the map carries
        // a border one pixel wide on each side that must be zero as well.
        for (int32_t y = -1; y <= copy->GetHeight(); ++y)
            for (int32_t x = -1; x <= copy->GetWidth(); ++x)
                ASSERT_EQ(copy->Pixel(x, y).v, 0.0f);
        // The quads tile the map with its border exactly once.
        const auto triangles = AllTriangles(*surface);
        // From border to border the mesh is width + 1 by height + 1 units: for 40 by 30 the
        // doubled area is 2 * 41 * 31 = 2542.
        EXPECT_EQ(DoubleArea(triangles), 2 * (c.map.width + 1) * (c.map.height + 1));
    }
}

TEST_F(DepthSurfaceTest, PatchesWidenAtTheMapEdgesAndPlaceVerticesOnPixelCentres)
{
    // 100 wide and 20 high: both cuts in one map.
    auto surface = MakeSurface({100, 20});
    const auto& patches = surface->GetPatches();
    ASSERT_EQ(patches.size(), 8u);
    struct Expect
    {
        long left, right, startX;
    };
    // Rectangles are half open and neighbours share one line of vertices: 32..64 is followed by
    // 64..96. The first patch also takes border column -1 and the last takes border column 100, so
    // 96..100 has 5 columns. Counted from their starts, the last column patch (30 + 5) and the
    // last row patch (23 + 12) both end at grid place 34.
    const Expect columns[] = {{-1, 33, 0}, {32, 65, 1}, {64, 97, 1}, {96, 101, 30}};
    // The same struct serves for rows, with left, right and startX standing for top, bottom and
    // the start in y. Twenty rows are too few for a 32-cell patch, yet they are still cut in two.
    const Expect rows[] = {{-1, 10, 0}, {9, 21, 23}};
    for (size_t i = 0; i < patches.size(); ++i) {
        const Expect& col = columns[i % 4];
        const Expect& row = rows[i / 4];
        EXPECT_EQ(patches[i]->GetRect().left, col.left) << i;
        EXPECT_EQ(patches[i]->GetRect().right, col.right) << i;
        EXPECT_EQ(patches[i]->GetStartX(), col.startX) << i;
        EXPECT_EQ(patches[i]->GetRect().top, row.left) << i;
        EXPECT_EQ(patches[i]->GetRect().bottom, row.right) << i;
        EXPECT_EQ(patches[i]->GetStartY(), row.startX) << i;
    }

    // A full grid at depth 0 outside any anti-projection shift: each vertex sits on its
    // pixel's centre in uniform space, the border ones on the map's outline.
    surface->DepthMapUpdated(VxRect<long>(0, 0, 100, 20));
    for (const auto& patch : patches) {
        // GridIndex can address the vertex buffer only while the patch is a full grid; packing
        // renumbers the vertices.
        ASSERT_EQ(patch->GetState(), Patch::kFullGrid);
        const std::vector<float> v = patch->ReadVertices();
        const VxSize<float> scale = patch->GetFrameScale();
        const VxSize<float> offset = patch->GetFrameOffset();
        const VxRect<long>& r = patch->GetRect();
        for (long y = r.top; y < r.bottom; ++y) {
            for (long x = r.left; x < r.right; ++x) {
                const float* p = &v[static_cast<size_t>(patch->GridIndex(x, y)) * 3];
                // Vertices are stored relative to the patch's own frame, so offset plus scale
                // times position brings them back to the 0 to 1 range of the whole map. In x,
                // pixel 0 lands on 0.005 and pixel 99 on 0.995, while border columns -1 and 100
                // land on 0 and 1, half a pixel further out.
                const double ux = offset.width + scale.width * p[0];
                const double uy = offset.height + scale.height * p[1];
                const double wantX = x < 0 ? 0.0 : x >= 100 ? 1.0 : (x + 0.5) / 100.0;
                const double wantY = y < 0 ? 0.0 : y >= 20 ? 1.0 : (y + 0.5) / 20.0;
                ASSERT_NEAR(ux, wantX, 1e-4) << x << "," << y;
                ASSERT_NEAR(uy, wantY, 1e-4) << x << "," << y;
            }
        }
    }
}

TEST_F(DepthSurfaceTest, RandomSpikeMapsSimplifyWithoutTJunctionsOrLostTriangles)
{
    struct Case
    {
        VxSize<long> picture;
        unsigned seed;
        int spikes;
    };
    // The sizes put the patch cuts in different places: several columns and rows, just over one
    // patch (33 by 34), long and narrow, and smaller than a patch (5 by 3). All are small enough
    // for the map to keep the picture's size, which the area check below depends on.
    const Case cases[] = {
        {{90, 75}, 1, 12}, {{90, 75}, 2, 40},  {{130, 70}, 3, 25},
        {{33, 34}, 4, 6},  {{20, 100}, 5, 10}, {{5, 3}, 6, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed);
        auto surface = MakeSurface(c.picture, Placement(0.5, 0.2, 0.1, 2.0, 1.5, 0.5));
        AddSpikes(*surface, c.seed, c.spikes);
        // AddSpikes leaves full grids behind, so this is the unsimplified mesh that the result of
        // Optimize is measured against.
        const std::vector<Triangle> grid = AllTriangles(*surface);
        surface->Optimize();
        const std::vector<Triangle> simplified = AllTriangles(*surface);

        EXPECT_LT(simplified.size(), grid.size());
        EXPECT_TRUE(TJunctions(simplified).empty())
            << TJunctions(simplified).size() << " vertices inside other triangles' edges";
        const long area = 2 * (c.picture.width + 1) * (c.picture.height + 1);
        EXPECT_EQ(DoubleArea(grid), area);
        EXPECT_EQ(DoubleArea(simplified), area);

        // Packing renumbers the vertices and keeps every triangle as it was.
        const auto quad = surface->GetQuadMap();
        for (const auto& patch : surface->GetPatches()) {
            ASSERT_EQ(patch->GetState(), Patch::kPacked);
            std::vector<Triangle> before = MeshTriangles(*patch, *quad);
            std::vector<Triangle> after = DrawnTriangles(*patch);
            // Plain equality also compares the order of the triangles and the corner each one
            // starts from, so packing may change nothing but the vertex numbers.
            ASSERT_EQ(before, after);
            const std::vector<uint32_t> indices = patch->ReadIndices();
            const std::set<uint32_t> used(indices.begin(), indices.end());
            // Three floats per vertex: equality means the packed buffer holds no vertex that the
            // indices leave unused.
            EXPECT_EQ(used.size() * 3, patch->ReadVertices().size());
        }
    }
}

TEST_F(DepthSurfaceTest, EditBesideAPatchEdgeKeepsTheMeshCrackFree)
{
    // From a fresh map (plane patches) and from one simplified before.
    for (bool simplifiedBefore : {false, true}) {
        SCOPED_TRACE(simplifiedBefore);
        auto surface = MakeSurface({130, 100});
        // A full update turns every patch into a grid first, so Optimize then simplifies from
        // grids rather than from the plane patches of a fresh map.
        if (simplifiedBefore)
            surface->DepthMapUpdated(VxRect<long>(0, 0, 130, 100));
        surface->Optimize();
        // Two pixels inside the second patch column (32..65): its cells along the shared
        // column change while the rectangle does not reach the first column's patches.
        boost::shared_ptr<SurfaceObject::DepthMap> map = surface->GetDepthMap(false);
        map->Pixel(34, 50).v = 1.5f;
        map.reset();
        surface->DepthMapUpdated(VxRect<long>(34, 50, 35, 51));
        // A width of 130 makes five patch columns, so patch 5 is the first of the second row,
        // directly left of the edited patch. It ends at 33, short of the change at 34, and so
        // stays packed. Optimize must still close the seam against this neighbour, which the
        // update did not rebuild.
        EXPECT_EQ(surface->GetPatches()[5]->GetState(), Patch::kPacked);
        surface->Optimize();
        const auto triangles = AllTriangles(*surface);
        for (const Pixel& p : TJunctions(triangles))
            ADD_FAILURE() << "T-junction at " << p.first << "," << p.second;
        EXPECT_EQ(DoubleArea(triangles), 2 * 131 * 101);
    }
}

TEST_F(DepthSurfaceTest, PlanarMapsShrinkToFewTriangles)
{
    for (bool ramp : {false, true}) {
        SCOPED_TRACE(ramp);
        auto surface = MakeSurface({130, 130});
        {
            boost::shared_ptr<SurfaceObject::DepthMap> map = surface->GetDepthMap(false);
            for (int32_t y = 0; y < 130; ++y)
                for (int32_t x = 0; x < 130; ++x)
                    map->Pixel(x, y).v = ramp ? 0.25f + 0.001f * x - 0.002f * y : 0.75f;
        }
        surface->DepthMapUpdated(VxRect<long>(0, 0, 130, 130));
        surface->Optimize();
        // An interior patch (33 by 33 vertices) is one flat 32-cell square: two fans.
        const auto& interior = surface->GetPatches()[6];
        ASSERT_EQ(interior->GetRect().left, 32);
        ASSERT_EQ(interior->GetRect().top, 32);
        // As a full grid this patch would have 32 * 32 * 2 = 2048 triangles.
        EXPECT_LE(interior->GetIndexCount() / 3, 140);
        EXPECT_TRUE(TJunctions(AllTriangles(*surface)).empty());
        // The ramp rises with x and falls with y, so its lowest pixel is (0, 129): 0.25 - 0.258 =
        // -0.008. The surface reports its range after projection, so the raw depth goes through
        // ForwardDepth before it is compared.
        const float lowest = ramp ? 0.25f - 0.002f * 129 : 0.75f;
        EXPECT_NEAR(surface->GetMinDepth(), surface->GetCalculator().ForwardDepth(lowest), 1e-4);
    }
}

TEST_F(DepthSurfaceTest, MovedSurfaceMatchesAFreshGridUnderTheNewPlacement)
{
    const VxMatrix4x4 before = Placement(0.5, 0.25, 0.0, 2.0, 1.5, 0.5);
    const VxMatrix4x4 after = Placement(-0.5, 1.0, 0.4, 3.0, 1.0, 1.5);
    for (bool simplified : {false, true}) {
        SCOPED_TRACE(simplified);
        auto moved = MakeSurface({70, 40}, before);
        AddSpikes(*moved, 11, 15);
        if (simplified)
            moved->Optimize();
        // The surface is moved after its buffers were built, and simplified ones are not optimised
        // again. Equal indices below therefore show that a move keeps the triangulation and
        // changes only the vertices.
        moved->SetLocationMatrix(after);
        moved->PostTracking();

        auto fresh = MakeSurface({70, 40}, after);
        {
            auto source = moved->GetDepthMap(true);
            fresh->SetDepthMap(*source, moved->GetDepthMapScale());
        }
        if (simplified)
            fresh->Optimize();
        // Guards the comparison: with a default calculator the placement would have had no effect
        // on the projection, and matching vertices would prove little.
        ASSERT_FALSE(moved->GetCalculator() == AntiProjectionCalculator());
        ASSERT_EQ(moved->GetPatches().size(), fresh->GetPatches().size());
        for (size_t i = 0; i < moved->GetPatches().size(); ++i) {
            const Patch& a = *moved->GetPatches()[i];
            const Patch& b = *fresh->GetPatches()[i];
            const std::vector<uint32_t> indices = b.ReadIndices();
            ASSERT_EQ(a.ReadIndices(), indices);
            const std::vector<float> va = a.ReadVertices();
            const std::vector<float> vb = b.ReadVertices();
            ASSERT_EQ(va.size(), vb.size());
            // Only vertices that the indices use are compared, since a full grid can have slots
            // outside the patch's rectangle that are not drawn. The index lists were found equal
            // above, so one set serves both buffers.
            for (uint32_t v : std::set<uint32_t>(indices.begin(), indices.end()))
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(va[v * 3 + k], vb[v * 3 + k], 2e-5) << i << " vertex " << v;
            EXPECT_NEAR(a.GetLowestZ(), b.GetLowestZ(), 2e-5);
        }
    }
}

TEST_F(DepthSurfaceTest, OnlyPatchesUnderAChangeFallBackToFullGrids)
{
    auto surface = MakeSurface({100, 70});
    surface->Optimize();
    {
        auto map = surface->GetDepthMap(false);
        map->Pixel(62, 35).v = 3.0f;
    }
    // Across the corner where four patches meet.
    surface->DepthMapUpdated(VxRect<long>(60, 30, 70, 40));
    int rebuilt = 0;
    for (const auto& patch : surface->GetPatches()) {
        const VxRect<long>& r = patch->GetRect();
        // Rectangles that merely touch count as meeting, hence <= and >= on half-open bounds. Here
        // the columns from 32 and 64 and the rows from -1 and 32 qualify, which makes the four
        // patches around (64, 32).
        const bool meets = r.left <= 70 && r.right >= 60 && r.top <= 40 && r.bottom >= 30;
        EXPECT_EQ(patch->GetState() == Patch::kFullGrid, meets);
        rebuilt += meets;
    }
    EXPECT_EQ(rebuilt, 4);
    EXPECT_GT(surface->GetMaxDepth(), 2.0f);
    EXPECT_LE(surface->GetMinDepth(), 0.0f);
}

TEST_F(DepthSurfaceTest, ASimplifiedUpdateBuildsWhatOptimizeLeavesAfterAFullOne)
{
    // Two twins: one changed and rebuilt straight to simplified patches, the other given full
    // grids and then optimised. Their buffers, depth ranges and quad maps must agree bit for
    // bit. The change, a ramp with spikes along every seventh diagonal, covers the whole map,
    // a corner where four patches meet, or the inside of one patch.
    const VxMatrix4x4 placement = Placement(0.5, 0.2, 0.1, 2.0, 1.5, 0.5);
    const VxRect<long> rects[] = {{0, 0, 100, 70}, {60, 30, 70, 40}, {40, 40, 45, 44}};
    for (bool fresh : {true, false}) {
        for (const VxRect<long>& r : rects) {
            SCOPED_TRACE(testing::Message() << (fresh ? "fresh map" : "simplified spikes")
                                            << ", change " << r.left << "," << r.top << " to "
                                            << r.right << "," << r.bottom);
            auto quick = MakeSurface({100, 70}, placement);
            auto full = MakeSurface({100, 70}, placement);
            // Both twins go through identical steps up to the update, so a difference found later
            // can only come from the two ways of rebuilding.
            for (SurfaceObject* surface : {quick.get(), full.get()}) {
                if (!fresh) {
                    AddSpikes(*surface, 7, 30);
                    surface->Optimize();
                }
                auto map = surface->GetDepthMap(false);
                // The change is added to what is there, so earlier spikes remain underneath. Pixel
                // (3,4) has the sum 7 and gains 0.3; pixel (10,0) gains 0.02 from the ramp.
                for (long y = r.top; y < r.bottom; ++y)
                    for (long x = r.left; x < r.right; ++x)
                        map->Pixel(int32_t(x), int32_t(y)).v +=
                            (x + y) % 7 == 0 ? 0.3f : 0.002f * float(x) + 1e-7f * float(y);
            }
            quick->DepthMapUpdatedSimplified(r);
            full->DepthMapUpdated(r);
            full->Optimize();

            EXPECT_EQ(quick->GetMinDepth(), full->GetMinDepth());
            EXPECT_EQ(quick->GetMaxDepth(), full->GetMaxDepth());
            ASSERT_EQ(quick->GetPatches().size(), full->GetPatches().size());
            for (size_t i = 0; i < full->GetPatches().size(); ++i) {
                const Patch& a = *quick->GetPatches()[i];
                const Patch& b = *full->GetPatches()[i];
                ASSERT_EQ(a.GetState(), b.GetState()) << "patch " << i;
                ASSERT_EQ(a.IsPlane(), b.IsPlane()) << "patch " << i;
                ASSERT_EQ(a.ReadIndices(), b.ReadIndices()) << "patch " << i;
                // Whole float vectors are compared with ==, without a tolerance: the shorter route
                // has to do the same arithmetic as the longer one, not merely come close.
                ASSERT_EQ(a.ReadVertices(), b.ReadVertices()) << "patch " << i;
                ASSERT_EQ(a.ReadTexCoords(), b.ReadTexCoords()) << "patch " << i;
                EXPECT_EQ(a.GetLowestZ(), b.GetLowestZ()) << "patch " << i;
                EXPECT_EQ(a.GetHighestZ(), b.GetHighestZ()) << "patch " << i;
            }
            const auto qa = quick->GetQuadMap();
            const auto qb = full->GetQuadMap();
            for (int32_t y = 0; y < 70; ++y)
                for (int32_t x = 0; x < 100; ++x)
                    ASSERT_EQ(qa->Pixel(x, y).v, qb->Pixel(x, y).v) << x << "," << y;
            EXPECT_TRUE(TJunctions(AllTriangles(*quick)).empty());
        }
    }
}

TEST_F(DepthSurfaceTest, MapsUnderTwoPixelsDrawNothing)
{
    for (VxSize<long> picture : {VxSize<long>(1, 40), VxSize<long>(40, 1), VxSize<long>(1, 1)}) {
        auto surface = MakeSurface(picture);
        EXPECT_TRUE(surface->GetPatches().empty());
        // The one-pixel rectangle lies inside all three maps. With no patches to rebuild, both
        // calls must leave the depth range at zero.
        surface->DepthMapUpdated(VxRect<long>(0, 0, 1, 1));
        surface->Optimize();
        EXPECT_EQ(surface->GetMinDepth(), 0.0f);
        EXPECT_EQ(surface->GetMaxDepth(), 0.0f);
    }
    // A side of zero is refused with an exception, whereas a side of one pixel gives a valid
    // surface without patches.
    EXPECT_THROW(MakeSurface(VxSize<long>(0, 10)), VxException);
}

TEST_F(DepthSurfaceTest, LookupsOutsideTheMapUseTheBorderButKeepTheirPlace)
{
    auto surface = MakeSurface({60, 40});
    {
        auto map = surface->GetDepthMap(false);
        map->Pixel(0, 3).v = 0.7f;
        map->Pixel(59, 39).v = -0.4f;
    }
    surface->DepthMapUpdated(VxRect<long>(0, 0, 60, 40));
    AntiProjectionCalculator calc = surface->GetCalculator();
    const VxPoint3d<double> p = surface->ImageToSurface(VxPoint<double>(-5.0, 3.0));
    // The place stays at -5 / 60, outside the map, while the depth 0.7 comes from the nearest map
    // pixel, (0, 3).
    const VxPoint3d<double> want = calc.Forward({-5.0 / 60.0, 3.0 / 40.0, 0.7});
    EXPECT_DOUBLE_EQ(p.x, want.x);
    EXPECT_DOUBLE_EQ(p.y, want.y);
    EXPECT_DOUBLE_EQ(p.z, want.z);

    std::vector<VxPoint<double>> points{{-5.0, 3.0}, {70.0, 45.0}};
    // Unlike the single-point call, this overload writes back into its argument, pulling each
    // point to the border: x = -5 becomes -1, and (70, 45) becomes (60, 40). The border repeats
    // the nearest pixel, so the second point gets the -0.4 of pixel (59, 39).
    const auto lifted = surface->ImageToSurface(points);
    EXPECT_EQ(points[0], VxPoint<double>(-1.0, 3.0));
    EXPECT_EQ(points[1], VxPoint<double>(60.0, 40.0));
    const VxPoint3d<double> corner = calc.Forward({1.0, 1.0, -0.4});
    EXPECT_DOUBLE_EQ(lifted[1].z, corner.z);
}

TEST_F(DepthSurfaceTest, RayFromBehindTheCentreCameraFindsTheSurface)
{
    auto surface = MakeSurface({50, 50}, Placement(1.0, 0.5, 0.0, 2.0, 2.0, 1.0));
    {
        auto map = surface->GetDepthMap(false);
        for (int32_t y = 0; y < 50; ++y)
            for (int32_t x = 0; x < 50; ++x)
                map->Pixel(x, y).v = 0.5f;
    }
    surface->DepthMapUpdated(VxRect<long>(0, 0, 50, 50));
    AntiProjectionCalculator calc = surface->GetCalculator();
    const float distance = calc.GetViewingDistance();
    // Aim at the anti-projected place of map pixel (20, 30) from beyond the camera plane.
    const VxPoint3d<double> target = calc.Forward({20.0 / 50.0, 30.0 / 50.0, 0.5});
    // The viewing distance is divided by the z scale to express it in the units of the ray's
    // points; 5 more puts the start behind the camera. Start and end share x and y with the
    // target, so the ray runs straight along z through it.
    const VxPoint3d<double> start(target.x, target.y, distance / calc.GetZScale() + 5.0);
    const VxPoint3d<double> end(target.x, target.y, -5.0);

    VxPoint<double> mapPoint(-99, -99);
    ASSERT_TRUE(surface->IntersectRayWithImage(start, end, mapPoint, VxRect<long>(-2, -2, 2, 2)));
    EXPECT_NEAR(mapPoint.x, 20.0, 1.0);
    EXPECT_NEAR(mapPoint.y, 30.0, 1.0);
    VxPoint3d<double> hit;
    ASSERT_TRUE(surface->IntersectRayWithSurface(start, end, hit, VxRect<long>(-2, -2, 2, 2)));
    EXPECT_NEAR(hit.z, target.z, 1e-3);

    // A ray whose image passes beside the map is no hit and leaves the point alone.
    const VxPoint3d<double> away = calc.Forward({3.0, 3.0, 0.5});
    VxPoint<double> untouched(-99, -99);
    EXPECT_FALSE(surface->IntersectRayWithImage(VxPoint3d<double>(away.x, away.y, 1.0),
                                                VxPoint3d<double>(away.x, away.y, -1.0), untouched,
                                                VxRect<long>(-2, -2, 2, 2)));
    EXPECT_EQ(untouched, VxPoint<double>(-99, -99));
}

} // namespace

namespace {

bool s_gridGoneBeforeSharedContext = false;
// Noted while the grid still exists: after the release GetGridBuffer answers 0, and glIsBuffer
// needs the old name to ask about.
unsigned int s_gridName = 0;

// Runs between the grid's release and the shared context's: the context still answers.
class GridProbe : public CleanupRequestBaseFunctor
{
public:
    int operator()(int32_t) override
    {
        // glIsBuffer needs a current context, so the shared one is made current first; this works
        // only while that context is still alive.
        VxSharedOpenGLContext::GetInstance()->SetCurrent();
        s_gridGoneBeforeSharedContext =
            SurfaceObject::GetGridBuffer() == 0 && glIsBuffer(s_gridName) == GL_FALSE;
        return 0;
    }
};

TEST(DepthSurfaceExitDeathTest, GridBufferGoesBeforeTheSharedContext)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, which reports through its exit code. The surface is
    // gone before the grid's name is read, so a name other than 0 also shows that the grid
    // outlives the surfaces using it. _Exit skips static destructors, leaving the explicit
    // RunRequests as the only clean-up that is judged.
    EXPECT_EXIT(
        {
            {
                SurfaceObject surface;
                surface.SetDepthMap(VxSize<long>(70, 40));
                surface.DepthMapUpdated(VxRect<long>(0, 0, 70, 40));
                surface.Optimize();
            }
            s_gridName = SurfaceObject::GetGridBuffer();
            VxCleanupManager::GetInstance().AddRequest(new GridProbe(), 395);
            VxCleanupManager::GetInstance().RunRequests();
            std::_Exit(s_gridName != 0 && s_gridGoneBeforeSharedContext ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The real exit: the clean-up manager's own destructor releases the grid, under ASan.
TEST(DepthSurfaceExitDeathTest, ProcessExitAfterSurfacesIsClean)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Here std::exit does run the static destructors, so an error during them that aborts the
    // child or changes its exit code fails the check for 0.
    EXPECT_EXIT(
        {
            {
                SurfaceObject surface;
                surface.SetDepthMap(VxSize<long>(40, 40));
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
