/*
 * Turns a depth map into a mesh of patches that can be drawn, simplified, hit by a ray and stored.
 * Two images work together: the depth map, whose one-sample border repeats its edge, and a quad
 * map holding the level of the cell at each sample. A change to the depths goes through a border
 * refresh, then a rebuild of the patches it touches, then a new depth range; Optimize replaces
 * full grids by simplified meshes. Points pass between uniform coordinates (0 to 1 across the map,
 * plus depth) and anti-projected ones through m_calculator, which therefore has to be computed
 * before patches are built.
 */
#include "depth/DepthSurface.h"

#include "depth/DepthSurfaceDraw.h"
#include "depth/SurfacePatch.h"
#include "document/LenticularImage.h"
#include "foundation/VxCleanupManager.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLTexture.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "serialization/Converters.h"
#include "serialization/GeometryConverters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

bool s_batchedDrawing = true;

float s_xyBuffer[SurfaceObject::kGridVertices * 3];
unsigned int s_xyGlBuffer = 0;

// Before the shared context (400): the grid buffer must go while its share group lives.
constexpr int32_t kGridReleasePriority = 390;

// Deletes the shared grid buffer at cleanup. The name is zeroed even if no context can be made
// current, so GetGridBuffer stops handing it out.
class GridBufferRelease : public CleanupRequestBaseFunctor
{
public:
    int operator()(int32_t) override
    {
        if (s_xyGlBuffer) {
            try {
                VxSharedOpenGLContext::GetInstance()->SetCurrent();
                const GLuint name = s_xyGlBuffer;
                glDeleteBuffers(1, &name);
            } catch (...) {
                // Without a context the buffer goes with the share group.
            }
            s_xyGlBuffer = 0;
        }
        return 0;
    }
};

// Fills the x and y positions that the patches' grids have in common, in a frame from 0 to 1, with
// z left at 0.
void FillGridPositions()
{
    // Ends on the frame's edges, the 33 inner positions on pixel centres; the increments are
    // summed in float so that every process lays the grid out identically.
    float positions[SurfaceObject::kGridSide];
    positions[0] = 0.0f;
    float p = 0.0f;
    for (int c = 1; c < SurfaceObject::kGridSide - 1; ++c) {
        // The first step is half a sample and the others a whole one: 1/66, 3/66, 5/66 and so on
        // up to 65/66, the centres of 33 equal cells.
        p += c == 1 ? 1.0f / 66.0f : 1.0f / 33.0f;
        positions[c] = p;
    }
    positions[SurfaceObject::kGridSide - 1] = 1.0f;
    for (int r = 0; r < SurfaceObject::kGridSide; ++r) {
        for (int c = 0; c < SurfaceObject::kGridSide; ++c) {
            // Vertices are stored row by row with three floats each, so column c of row r starts
            // at (r * kGridSide + c) * 3.
            float* v = &s_xyBuffer[(r * SurfaceObject::kGridSide + c) * 3];
            v[0] = positions[c];
            v[1] = positions[r];
            v[2] = 0.0f;
        }
    }
}

// Rows (or columns) of the patch cut in one direction.
std::vector<std::pair<long, long>> CutSide(long side)
{
    // Spans are half-open, and neighbours share one sample so that their meshes meet: a side of
    // 100 gives 0-33, 32-65, 64-97 and 96-100. A side of 20 is halved into 0-10 and 9-20. Below 2
    // samples there is nothing to span, and the list stays empty.
    std::vector<std::pair<long, long>> spans;
    if (side < 2)
        return spans;
    long top = 0;
    bool first = true;
    while (true) {
        long bottom = top + 33;
        // Halving a side under 4 pixels would start the second patch at 0 again and draw the
        // map twice; one patch then spans it.
        if (bottom > side)
            bottom = first && side >= 4 ? side / 2 : side;
        spans.emplace_back(top, bottom);
        first = false;
        if (bottom >= side)
            break;
        // Stepping back one sample makes the shared edge. The loop went on only because bottom was
        // below side, so the next span holds at least two samples.
        top = bottom - 1;
    }
    return spans;
}

} // namespace

const float* SurfaceObject::GetGridPositions()
{
    // The initialiser of a static local runs once, so the positions are computed on the first call
    // and reused afterwards.
    static const bool s_filled = [] {
        FillGridPositions();
        return true;
    }();
    (void)s_filled;
    return s_xyBuffer;
}

unsigned int SurfaceObject::GetGridBuffer()
{
    return s_xyGlBuffer;
}

// Each constructor calls this, but only the first call without a buffer does the work. It needs
// the shared context, which it makes current itself, and throws if OpenGL supplies no buffer name.
void SurfaceObject::CreateStaticArrays()
{
    if (s_xyGlBuffer)
        return;
    const float* positions = GetGridPositions();
    VxSharedOpenGLContext::GetInstance()->SetCurrent();
    GLuint name = 0;
    glGenBuffers(1, &name);
    if (name == 0)
        throw ErrorException(VX_LOC, OPENGL_EXTENSION_ERR);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glBufferData(GL_ARRAY_BUFFER, sizeof(s_xyBuffer), positions, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The name is published only after the upload, so a nonzero s_xyGlBuffer means a filled
    // buffer. The cleanup request is added once for each buffer made.
    s_xyGlBuffer = name;
    VxCleanupManager::GetInstance().AddRequest(new GridBufferRelease(), kGridReleasePriority);
}

SurfaceObject::SurfaceObject()
{
    CreateStaticArrays();
}

SurfaceObject::~SurfaceObject()
{
    m_drawBuffers.reset();
    m_patches.clear();
}

long SurfaceObject::GetTrianglesLeftOut()
{
    return DrawBuffers::s_leftOut;
}

long SurfaceObject::GetTilePassesOfLastDraw()
{
    return DrawBuffers::s_passes;
}

void SurfaceObject::SetBatchedDrawing(bool on)
{
    s_batchedDrawing = on;
}

// A picture whose longer side fits kMaxMapSide gets one sample per pixel and scale 1. A larger one
// is reduced in proportion.
void SurfaceObject::MapSizeForPicture(VxSize<long> picture, VxSize<long>& mapSize,
                                      VxSize<double>& scale)
{
    mapSize = picture;
    scale = VxSize<double>(1.0, 1.0);
    const long longer = std::max(picture.width, picture.height);
    if (longer <= kMaxMapSide)
        return;
    const double f = static_cast<double>(kMaxMapSide) / static_cast<double>(longer);
    mapSize.width = std::lround(static_cast<double>(picture.width) * f);
    mapSize.height = std::lround(static_cast<double>(picture.height) * f);
    // The scale is taken from the rounded sizes, so the two directions can differ slightly. With a
    // limit of 1000, a picture of 3000 x 1001 would give a map of 1000 x 334 and scales of about
    // 0.33333 and 0.33367.
    scale.width = static_cast<double>(mapSize.width) / static_cast<double>(picture.width);
    scale.height = static_cast<double>(mapSize.height) / static_cast<double>(picture.height);
}

// The order is row by row, and PatchesToRebuild depends on it: patch i lies in row i / columns and
// column i % columns.
std::vector<VxRect<long>> SurfaceObject::CutIntoPatches(long width, long height)
{
    std::vector<VxRect<long>> rects;
    const auto rows = CutSide(height);
    const auto columns = CutSide(width);
    for (const auto& row : rows)
        for (const auto& column : columns)
            rects.emplace_back(column.first, row.first, column.second, row.second);
    return rects;
}

// Repeats the outermost samples in the border, so that a lookup one step outside the map finds the
// edge's depth. Maps without a border, or without samples, are left alone.
void SurfaceObject::RefreshBorder(DepthMap& map)
{
    const int32_t w = map.GetWidth();
    const int32_t h = map.GetHeight();
    if (w < 1 || h < 1 || map.GetBorder() < 1)
        return;
    for (int32_t y = 0; y < h; ++y) {
        map.Pixel(-1, y) = map.Pixel(0, y);
        map.Pixel(w, y) = map.Pixel(w - 1, y);
    }
    // Runs from -1 to w, after the side columns are filled, so the corners are set too: (-1, -1)
    // copies (-1, 0), which already holds the value of (0, 0).
    for (int32_t x = -1; x <= w; ++x) {
        map.Pixel(x, -1) = map.Pixel(x, 0);
        map.Pixel(x, h) = map.Pixel(x, h - 1);
    }
}

void SurfaceObject::SetDepthFileLocation(const FileLocation& location)
{
    m_depthLocation = location;
    // Maps already stored keep their contents but are saved under the new names.
    m_depthImage.SetPackageName(location.GetFullName());
    // The quad map lies beside the depth map, with a Q added to the name before the extension.
    m_quadMap.SetPackageName(m_depthLocation.GetPath() + L"/" + m_depthLocation.GetName(false) +
                             L"Q." + m_depthLocation.GetExtension());
}

void SurfaceObject::StoreDepthMap(const DepthMap& map)
{
    m_depthImage.SetImageInfo(&map, m_depthLocation, 0, 0, VxSize<double>(72, 72), 1, 30);
}

// Replaces the quad map by one of the depth map's size with its levels marked unset.
// m_depthMapSize must be current by then. The border of 2 is also what Serialize demands of a
// stored map.
void SurfaceObject::NewQuadMap()
{
    QuadMap quad(static_cast<int32_t>(m_depthMapSize.width),
                 static_cast<int32_t>(m_depthMapSize.height), 2);
    quad.Fill(IntensityPix<unsigned char>{kUnsetLevel});
    const tstring name = m_depthLocation.GetName(false) + L"Q." + m_depthLocation.GetExtension();
    const FileLocation quadLocation(m_depthLocation.GetPath() + L"/" + name);
    // Handed over, not copied: nothing else holds it.
    m_quadMap.AdoptImage(std::move(quad), quadLocation, 0, 0, VxSize<double>(72, 72), 30);
}

// Starts a fresh map for a picture of the given size and gives its patches plane meshes instead of
// full grids. Throws when a side is below 1.
void SurfaceObject::SetDepthMap(VxSize<long> pictureSize)
{
    if (pictureSize.width < 1 || pictureSize.height < 1)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    CalcAntiProjectionData();
    MapSizeForPicture(pictureSize, m_depthMapSize, m_depthMapScale);
    DepthMap map(static_cast<int32_t>(m_depthMapSize.width),
                 static_cast<int32_t>(m_depthMapSize.height), 1);
    // Read before the map is moved away in the next step; after that, map may no longer be used,
    // and the patches work from the stored image.
    m_minDepth = m_maxDepth = map.Pixel(0, 0).v;
    // A new sub-layer's map is as large as the picture allows: handed over, not copied.
    m_depthImage.AdoptImage(std::move(map), m_depthLocation, 0, 0, VxSize<double>(72, 72), 30);
    const boost::shared_ptr<const DepthMap> stored = m_depthImage.GetConstRef();
    if (!stored)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    NewQuadMap();
    CreatePatches();
    for (auto& patch : m_patches)
        patch->InitPlanePatch(*stored);
    RecalcDepthRange();
}

// Changes only the scale, not the samples or the mesh: a map 1000 wide under a picture 4000 wide
// gets 0.25. An empty picture would divide by zero and is ignored.
void SurfaceObject::SetDepthMapScaleForPicture(VxSize<long> picture)
{
    if (picture.width < 1 || picture.height < 1)
        return;
    m_depthMapScale =
        VxSize<double>(static_cast<double>(m_depthMapSize.width) / static_cast<double>(picture.width),
                       static_cast<double>(m_depthMapSize.height) /
                           static_cast<double>(picture.height));
}

// Takes over the depths of an existing map and builds full grids from them. The mesh is not
// simplified here; Optimize does that.
void SurfaceObject::SetDepthMap(const DepthMap& source, VxSize<double> scale)
{
    CalcAntiProjectionData();
    m_depthMapSize = VxSize<long>(source.GetWidth(), source.GetHeight());
    m_depthMapScale = scale;
    // One border pixel whatever the source had: the lookups rely on exactly that.
    DepthMap map(source.GetWidth(), source.GetHeight(), 1);
    for (int32_t y = 0; y < source.GetHeight(); ++y)
        for (int32_t x = 0; x < source.GetWidth(); ++x)
            map.Pixel(x, y) = source.GetInnerRow(y)[x];
    RefreshBorder(map);
    StoreDepthMap(map);
    NewQuadMap();
    CreatePatches();
    UpdatePatches(VxRect<long>(0, 0, m_depthMapSize.width, m_depthMapSize.height), false);
}

// Without forCopy the caller gets the live map and has to report its edits through DepthMapUpdated
// or DepthMapUpdatedSimplified, or border and mesh fall behind. With forCopy it gets a clone with
// a fresh border, and changes to that never reach the surface. Empty when there is no map.
boost::shared_ptr<SurfaceObject::DepthMap> SurfaceObject::GetDepthMap(bool forCopy)
{
    if (!forCopy)
        return m_depthImage.GetRef();
    boost::shared_ptr<const DepthMap> live = m_depthImage.GetConstRef();
    if (!live)
        return {};
    boost::shared_ptr<DepthMap> copy(new DepthMap(live->Clone()));
    RefreshBorder(*copy);
    return copy;
}

namespace {

// Compares bytes, not values: a NaN equals its own copy here, whereas == would report such a
// border as stale forever and have the map cloned on every read.
bool SameBits(const SurfaceObject::DepthMap& map, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    return std::memcmp(&map.Pixel(x0, y0), &map.Pixel(x1, y1), sizeof(map.Pixel(x0, y0))) == 0;
}

// Whether the one-sample border holds what RefreshBorder would write.
bool BorderIsFresh(const SurfaceObject::DepthMap& map)
{
    const int32_t w = map.GetWidth();
    const int32_t h = map.GetHeight();
    if (w < 1 || h < 1 || map.GetBorder() < 1)
        return true;
    for (int32_t y = 0; y < h; ++y)
        if (!SameBits(map, -1, y, 0, y) || !SameBits(map, w, y, w - 1, y))
            return false;
    for (int32_t x = -1; x <= w; ++x)
        if (!SameBits(map, x, -1, x, 0) || !SameBits(map, x, h, x, h - 1))
            return false;
    return true;
}

} // namespace

// Hands out the live map when its border is fresh and makes a clone only otherwise, so reading
// never writes to the stored map.
boost::shared_ptr<const SurfaceObject::DepthMap> SurfaceObject::GetDepthMapToRead()
{
    boost::shared_ptr<const DepthMap> live = m_depthImage.GetConstRef();
    if (!live || BorderIsFresh(*live))
        return live;
    boost::shared_ptr<DepthMap> copy(new DepthMap(live->Clone()));
    RefreshBorder(*copy);
    return copy;
}

boost::shared_ptr<const SurfaceObject::QuadMap> SurfaceObject::GetQuadMap()
{
    return m_quadMap.GetConstRef();
}

// Cuts the map anew and drops all earlier patches. The new ones have no mesh yet, so each caller
// goes on to InitPlanePatch or UpdatePatches.
void SurfaceObject::CreatePatches()
{
    m_patches.clear();
    const auto rects = CutIntoPatches(m_depthMapSize.width, m_depthMapSize.height);
    m_patchColumns = static_cast<long>(CutSide(m_depthMapSize.width).size());
    for (const VxRect<long>& rect : rects)
        m_patches.push_back(
            boost::shared_ptr<SurfacePatch>(new SurfacePatch(this, m_depthMapSize, rect)));
}

void SurfaceObject::RecalcDepthRange()
{
    // The starting values are the wrong way round, so the first patch pulls both in: patches
    // spanning 2 to 3 and 1 to 5 give 1 to 5. With no patches that inverted range would remain,
    // hence the reset to 0.
    float low = 100;
    float high = -100;
    for (const auto& patch : m_patches) {
        low = std::min(low, patch->GetLowestZ());
        high = std::max(high, patch->GetHighestZ());
    }
    if (m_patches.empty())
        low = high = 0;
    m_minDepth = low;
    m_maxDepth = high;
}

// To be called after samples inside rect, in map coordinates, were changed through the live map.
// The patches touched go back to full grids until the next Optimize.
void SurfaceObject::DepthMapUpdated(const VxRect<long>& rect)
{
    {
        // The inner block lets go of the writable reference before UpdatePatches takes a read-only
        // one.
        boost::shared_ptr<DepthMap> map = m_depthImage.GetRef();
        if (!map)
            return;
        RefreshBorder(*map);
    }
    UpdatePatches(rect, false);
}

void SurfaceObject::UpdatePatches(const VxRect<long>& rect, bool)
{
    boost::shared_ptr<const DepthMap> map = m_depthImage.GetConstRef();
    if (!map)
        return;
    VxSharedOpenGLContext::GetInstance()->SetCurrent();
    // Neighbouring patches share a row or column of samples, so a change on that edge meets both
    // and both are rebuilt.
    for (auto& patch : m_patches)
        if (PatchRectsMeet(patch->GetRect(), rect))
            patch->InitPatchGrid(*map);
    RecalcDepthRange();
}

void SurfaceObject::UnOptimize(const std::vector<VxLine<long>>&, bool) {}

// Returns one flag per patch, in the order of m_patches: the patches that changed, plus those
// whose meshes depend on them.
std::vector<bool>
SurfaceObject::PatchesToRebuild(const std::function<bool(const SurfacePatch&)>& changed) const
{
    // A simplified patch's fans follow the cells its neighbours had when it was built. When a
    // neighbour is rebuilt its cells along the shared edge may change, so the patch is rebuilt
    // with it; else a crack opens along the edge. A plane patch (a fresh map) follows no
    // cells at all, so the rebuild spreads through every plane patch it reaches.
    const long columns = m_patchColumns;
    // Callers return early when there are no patches, so columns is at least 1 here.
    const long rows = static_cast<long>(m_patches.size()) / columns;
    std::vector<bool> rebuild(m_patches.size(), false);
    std::vector<long> pending;
    for (long i = 0; i < static_cast<long>(m_patches.size()); ++i) {
        if (changed(*m_patches[static_cast<size_t>(i)])) {
            rebuild[static_cast<size_t>(i)] = true;
            pending.push_back(i);
        }
    }
    // The changed patches stand at the head of pending, so a position below this count means
    // "changed itself", not "reached through a plane".
    const size_t changedCount = pending.size();
    // The list grows during the loop, hence indices instead of iterators. A patch is queued only
    // when its flag is first set, so the loop ends. In a single row of five with patch 0 changed
    // and 1 to 3 planes, the flags spread to 1, 2 and 3; patch 4, not a plane, stays as it is.
    // With no planes, only patch 1 would join.
    for (size_t k = 0; k < pending.size(); ++k) {
        const long i = pending[k];
        const long row = i / columns;
        const long column = i % columns;
        for (long r = std::max(0L, row - 1); r <= std::min(rows - 1, row + 1); ++r) {
            for (long c = std::max(0L, column - 1); c <= std::min(columns - 1, column + 1); ++c) {
                const long n = r * columns + c;
                if (rebuild[static_cast<size_t>(n)])
                    continue;
                // Neighbours of a changed patch always; beyond them only plane patches.
                if (k < changedCount || m_patches[static_cast<size_t>(n)]->IsPlane()) {
                    rebuild[static_cast<size_t>(n)] = true;
                    if (m_patches[static_cast<size_t>(n)]->IsPlane())
                        pending.push_back(n);
                }
            }
        }
    }
    return rebuild;
}

// Simplifies the full grids in three passes over the patches, and the passes must not be merged: a
// patch's fans read its neighbours' cells, so all levels have to be written before the first mesh
// is simplified. Does nothing without a map, a quad map or patches.
void SurfaceObject::Optimize()
{
    boost::shared_ptr<const DepthMap> map = m_depthImage.GetConstRef();
    boost::shared_ptr<QuadMap> quad = m_quadMap.GetRef();
    if (!map || !quad || m_patches.empty())
        return;
    VxSharedOpenGLContext::GetInstance()->SetCurrent();

    const std::vector<bool> rebuild = PatchesToRebuild(
        [](const SurfacePatch& patch) { return patch.GetState() == SurfacePatch::kFullGrid; });
    // Neighbours that must follow get a full grid first, so the next pass treats them just like
    // the changed patches.
    for (size_t i = 0; i < m_patches.size(); ++i)
        if (rebuild[i] && m_patches[i]->GetState() != SurfacePatch::kFullGrid)
            m_patches[i]->InitPatchGrid(*map);

    for (auto& patch : m_patches) {
        if (patch->GetState() != SurfacePatch::kFullGrid)
            continue;
        const VxRect<long>& r = patch->GetRect();
        patch->CreateQuadMap(*map, *quad, VxPoint<long>(r.left, r.top), patch->RootLevel());
    }
    for (auto& patch : m_patches)
        patch->OptimizePatch(*map, *quad);
    RecalcDepthRange();
}

// Records which patches are planes, for RestoreOptimizedMeshes. One remaining full grid makes the
// answer empty, meaning that there is no simplified state to record.
std::vector<bool> SurfaceObject::OptimizedMeshes() const
{
    std::vector<bool> planes;
    planes.reserve(m_patches.size());
    for (const auto& patch : m_patches) {
        if (patch->GetState() == SurfacePatch::kFullGrid)
            return {};
        planes.push_back(patch->IsPlane());
    }
    return planes;
}

void SurfaceObject::RestoreOptimizedMeshes(const std::vector<bool>& planes)
{
    // Optimize first: it rebuilds the planes next to a full grid, which are made planes again
    // after it.
    Optimize();
    boost::shared_ptr<const DepthMap> map = m_depthImage.GetConstRef();
    // An empty list, as OptimizedMeshes returns for a surface not yet simplified, ends here too,
    // with the surface merely optimized. The flags go by patch index, so they suit only a map cut
    // in the same way.
    if (!map || planes.size() != m_patches.size())
        return;
    VxSharedOpenGLContext::GetInstance()->SetCurrent();
    for (size_t i = 0; i < m_patches.size(); ++i)
        if (planes[i] && !m_patches[i]->IsPlane())
            m_patches[i]->InitPlanePatch(*map);
    RecalcDepthRange();
}

// Does the work of DepthMapUpdated followed by Optimize for one rectangle, without building full
// grids in between. Patches that are full grids elsewhere stay so unless they adjoin the change.
void SurfaceObject::DepthMapUpdatedSimplified(const VxRect<long>& rect)
{
    {
        boost::shared_ptr<DepthMap> map = m_depthImage.GetRef();
        if (!map)
            return;
        RefreshBorder(*map);
    }
    boost::shared_ptr<const DepthMap> map = m_depthImage.GetConstRef();
    boost::shared_ptr<QuadMap> quad = m_quadMap.GetRef();
    if (!map || !quad || m_patches.empty())
        return;
    VxSharedOpenGLContext::GetInstance()->SetCurrent();

    // The patches Optimize would rebuild had these been given full grids, taken straight to
    // their simplified meshes: every cell level first, since a patch's fans read its
    // neighbours' cells.
    const std::vector<bool> rebuild = PatchesToRebuild(
        [&rect](const SurfacePatch& patch) { return PatchRectsMeet(patch.GetRect(), rect); });
    for (size_t i = 0; i < m_patches.size(); ++i) {
        if (!rebuild[i])
            continue;
        SurfacePatch& patch = *m_patches[i];
        const VxRect<long>& r = patch.GetRect();
        patch.CreateQuadMap(*map, *quad, VxPoint<long>(r.left, r.top), patch.RootLevel());
    }
    for (size_t i = 0; i < m_patches.size(); ++i)
        if (rebuild[i])
            m_patches[i]->InitSimplifiedPatch(*map, *quad);
    RecalcDepthRange();
}

// Sets up the mapping between uniform and anti-projected points from the surface's placement in
// the nearest enclosing document. It has to run again whenever that placement or the viewing
// distance changes, which PostTracking takes care of.
void SurfaceObject::CalcAntiProjectionData()
{
    LenticularImage* document = nullptr;
    for (GraphicalObject* o = GetContainer(); o && !document; o = o->GetContainer())
        document = dynamic_cast<LenticularImage*>(o);
    if (!document) {
        // Outside a document there is no camera to keep the size for; the default keeps the
        // surface close to flat.
        m_calculator.Initialize(VxMatrix4x4(), {}, {}, 10000.0);
        return;
    }
    const VxMatrix4x4 m = GetMatrixBetweenLevels(document, this, -1);
    const VxPoint3d<double> reference = document->GetRelativeBoundingCube(-1).GetCenterPoint();
    // The point (0.5, 0.5, 0) is the middle of the surface's unit square at depth 0.
    m_calculator.Initialize(m, reference, VxPoint3d<double>(0.5, 0.5, 0.0),
                            document->m_settings.GetViewingDistance());
}

// After a move, recomputes the mapping and has the patches adjust. They are given the old
// calculator because their vertices were made with it; the new one is already in m_calculator. An
// unchanged mapping costs no OpenGL work.
void SurfaceObject::PostTracking()
{
    const AntiProjectionCalculator old = m_calculator;
    CalcAntiProjectionData();
    if (old == m_calculator)
        return;
    if (m_patches.empty())
        return;
    VxSharedOpenGLContext::GetInstance()->SetCurrent();
    for (auto& patch : m_patches)
        patch->FixAntiProjection(old);
}

// The map fills the unit square in x and y whatever its size in samples; the z range is the one
// RecalcDepthRange left.
VxCube<double> SurfaceObject::GetRelativeCubeInSelfCoordinates(int) const
{
    VxCube<double> cube;
    cube.left = 0;
    cube.top = 0;
    cube.right = 1;
    cube.bottom = 1;
    cube.back = m_minDepth;
    cube.front = m_maxDepth;
    return cube;
}

VxPoint3d<double> SurfaceObject::UniformToAntiProjected(const VxPoint3d<double>& uniform)
{
    return m_calculator.Forward(uniform);
}

VxPoint3d<double> SurfaceObject::AntiProjectedToUniform(const VxPoint3d<double>& antiProjected)
{
    return m_calculator.Inverse(antiProjected);
}

// Clamps to the border instead of failing: on a map 100 wide, x = 250 reads column 100, the
// border's copy of column 99. The map therefore needs a border of at least 1.
float SurfaceObject::DepthAt(const DepthMap& map, long x, long y) const
{
    const long w = map.GetWidth();
    const long h = map.GetHeight();
    x = std::clamp(x, -1L, w);
    y = std::clamp(y, -1L, h);
    return map.Pixel(static_cast<int32_t>(x), static_cast<int32_t>(y)).v;
}

VxPoint3d<double> SurfaceObject::ImageToSurface(const VxPoint<double>& mapPoint,
                                                const DepthMap* map)
{
    // Keeps the surface's own map alive while the raw pointer is in use; a map passed in stays the
    // caller's to hold.
    boost::shared_ptr<const DepthMap> own;
    if (!map) {
        own = m_depthImage.GetConstRef();
        map = own.get();
    }
    if (!map)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    const double w = map->GetWidth();
    const double h = map->GetHeight();
    const double px = std::clamp(mapPoint.x, -1.0, w);
    const double py = std::clamp(mapPoint.y, -1.0, h);
    // Truncation takes the sample the point lies in, 12.9 reading sample 12, and -0.5 going to 0.
    const float d =
        DepthAt(*map, static_cast<long>(std::trunc(px)), static_cast<long>(std::trunc(py)));
    // The unclamped point is used here, so a point beyond the map keeps its own x and y and only
    // borrows the edge's depth. On a map 200 wide, x = 50 becomes 0.25.
    return m_calculator.Forward(VxPoint3d<double>(mapPoint.x / w, mapPoint.y / h, d));
}

// Returns one surface point for each given point, in order. The caller's points are altered: each
// is clamped in place to at most one sample outside the map, so x = -5 comes back as -1.
std::vector<VxPoint3d<double>> SurfaceObject::ImageToSurface(std::vector<VxPoint<double>>& points,
                                                             const DepthMap* map)
{
    boost::shared_ptr<const DepthMap> own;
    if (!map) {
        own = m_depthImage.GetConstRef();
        map = own.get();
    }
    if (!map)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    std::vector<VxPoint3d<double>> out;
    out.reserve(points.size());
    const double w = map->GetWidth();
    const double h = map->GetHeight();
    for (VxPoint<double>& p : points) {
        p.x = std::clamp(p.x, -1.0, w);
        p.y = std::clamp(p.y, -1.0, h);
        out.push_back(ImageToSurface(p, map));
    }
    return out;
}

// Undoes ImageToSurface and drops the depth: u.x = 0.25 on a map 200 wide gives 50.
VxPoint<double> SurfaceObject::SurfaceToImage(const VxPoint3d<double>& antiProjected)
{
    const VxPoint3d<double> u = m_calculator.Inverse(antiProjected);
    return VxPoint<double>(u.x * static_cast<double>(m_depthMapSize.width),
                           u.y * static_cast<double>(m_depthMapSize.height));
}

// Projects the ray onto the map, walks that line sample by sample and returns the first place
// where the ray changes sides of the surface. Failing that, it settles for a sample the ray passes
// closely. Returns false, with hit untouched, for a ray of no length, a missing map or a ray
// beside the map.
bool SurfaceObject::IntersectRayWithSurface(const VxPoint3d<double>& start,
                                            const VxPoint3d<double>& end, VxPoint3d<double>& hit,
                                            const VxRect<long>& margin, const DepthMap* map)
{
    boost::shared_ptr<const DepthMap> own;
    if (!map) {
        own = m_depthImage.GetConstRef();
        map = own.get();
    }
    if (!map)
        return false;
    const double w = map->GetWidth();
    const double h = map->GetHeight();
    VxPoint3d<double> dir(end.x - start.x, end.y - start.y, end.z - start.z);
    if (dir.Length() == 0.0)
        return false;
    dir.Normalize();

    // Copies are moved, because the distances along the ray further down are measured from the
    // original start.
    VxPoint3d<double> p = start;
    VxPoint3d<double> q = end;
    m_calculator.MoveRayToCameraFront(p, q);
    const VxPoint3d<double> up = m_calculator.Inverse(p);
    const VxPoint3d<double> uq = m_calculator.Inverse(q);
    VxPoint<double> a(up.x * w, up.y * h);
    VxPoint<double> b(uq.x * w, uq.y * h);
    // The margin shifts the edges of the searched area: negative left and top values and positive
    // right and bottom values widen it beyond the map.
    const VxRect<double> clip(
        static_cast<double>(margin.left), static_cast<double>(margin.top) - 1.0,
        w + static_cast<double>(margin.right), h + static_cast<double>(margin.bottom) - 1.0);
    if (!clip.IntersectSegment(a, b))
        return false;

    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    // One step more than the longer extent, so no step exceeds a sample: dx = 10 and dy = 4 give n
    // = 11 and steps of about 0.91 and 0.36.
    long n = static_cast<long>(std::ceil(std::max(std::fabs(dx), std::fabs(dy))) + 1.0);
    VxPoint<double> step;
    if (n != 0)
        step = VxPoint<double>(dx / static_cast<double>(n), dy / static_cast<double>(n));
    // A ray that looks almost straight at the map covers hardly any samples, so the walk gains one
    // step at each end. With dx = 1, n goes from 2 to 4 and the walk runs from half a sample
    // before a to half a sample past b.
    if (n < 3) {
        a.x -= step.x;
        a.y -= step.y;
        n += 2;
    }

    bool found = false;
    VxPoint3d<double> best;
    double bestT = -1000.0;
    double bestDistance = 1000.0;
    bool previousSide = false;
    for (long i = 0; i <= n; ++i) {
        const double sx = a.x + step.x * static_cast<double>(i);
        const double sy = a.y + step.y * static_cast<double>(i);
        const long ix = std::lround(sx);
        const long iy = std::lround(sy);
        const float d = DepthAt(*map, ix, iy);
        const VxPoint3d<double> s = m_calculator.Forward(
            VxPoint3d<double>(static_cast<double>(ix) / w, static_cast<double>(iy) / h, d));
        const VxPoint3d<double> sp(s.x - start.x, s.y - start.y, s.z - start.z);
        // t is how far along the ray the point nearest to s lies, and off leads from s to that
        // point, so its length is the distance between sample and ray.
        const double t = sp.x * dir.x + sp.y * dir.y + sp.z * dir.z;
        const VxPoint3d<double> off(t * dir.x - sp.x, t * dir.y - sp.y, t * dir.z - sp.z);
        const double distance = off.Length();
        // Fallback for a ray that never changes sides: the sample must be near the ray, and a
        // later one replaces it only if it is both further up in z and closer to the ray.
        if (distance < 1.0 / 127.0 && t * dir.z > bestT && distance < bestDistance) {
            found = true;
            best = s;
            bestT = t * dir.z;
            bestDistance = distance;
        }
        // True when the ray lies below the sample in z. Going from 0.02 above one sample to 0.01
        // below the next means that the surface was crossed, and the second sample is the hit. The
        // first sample has nothing to be compared with.
        const bool side = t * dir.z - sp.z < 0;
        if (i > 0 && side != previousSide) {
            hit = s;
            return true;
        }
        previousSide = side;
    }
    if (found)
        hit = best;
    return found;
}

// As IntersectRayWithSurface, but gives the hit in map samples. The size comes from the map
// searched, which may be one the caller passed in; mapPoint stays untouched when nothing is hit.
bool SurfaceObject::IntersectRayWithImage(const VxPoint3d<double>& start,
                                          const VxPoint3d<double>& end, VxPoint<double>& mapPoint,
                                          const VxRect<long>& margin, const DepthMap* map)
{
    boost::shared_ptr<const DepthMap> own;
    if (!map) {
        own = m_depthImage.GetConstRef();
        map = own.get();
    }
    if (!map)
        return false;
    VxPoint3d<double> hit;
    if (!IntersectRayWithSurface(start, end, hit, margin, map))
        return false;
    const VxPoint3d<double> u = m_calculator.Inverse(hit);
    mapPoint = VxPoint<double>(u.x * map->GetWidth(), u.y * map->GetHeight());
    return true;
}

// Draws the patches under the active rectangle of the texture on unit 0, so the caller has to bind
// the picture and narrow its rectangle first. Without a texture there, the whole map is drawn.
void SurfaceObject::Draw(VxOpenGLContext* context, int view)
{
    if (m_patches.empty())
        return;
    VxRect<long> visible(-1, -1, m_depthMapSize.width + 1, m_depthMapSize.height + 1);
    if (VxOpenGLTexture* texture = VxOpenGL::GetEnvTexture(0)) {
        const VxRect<long> r = texture->GetActiveRect();
        // From picture pixels to map samples, rounded outwards so that no partly covered sample is
        // lost: at a scale of 0.25, 101 to 202 becomes 25 to 51.
        visible = VxRect<long>(
            static_cast<long>(std::trunc(static_cast<double>(r.left) * m_depthMapScale.width)),
            static_cast<long>(std::trunc(static_cast<double>(r.top) * m_depthMapScale.height)),
            static_cast<long>(std::ceil(static_cast<double>(r.right) * m_depthMapScale.width)),
            static_cast<long>(std::ceil(static_cast<double>(r.bottom) * m_depthMapScale.height)));
    }
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    VxMatrix4x4 location = GetLocationMatrix(view);
    location.Transpose();
    glMultMatrixd(location.Data());
    VxOpenGL::PrepareForRenderFullTexture(GetRelativeCubeInSelfCoordinates(view), 0);
    // The pop after drawing puts back the array switches and pointers that are set from here on.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    for (int unit = 0; unit < 3; ++unit) {
        glClientActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glClientActiveTexture(GL_TEXTURE0);
    if (s_batchedDrawing) {
        // Made at the first batched draw, so a surface that is never drawn needs no such buffers.
        if (!m_drawBuffers)
            m_drawBuffers = std::make_unique<DrawBuffers>();
        m_drawBuffers->Draw(m_patches, visible);
    } else {
        for (auto& patch : m_patches)
            if (PatchRectsMeet(patch->GetRect(), visible))
                patch->Draw(context);
    }
    glPopClientAttrib();
    glPopMatrix();
}

// Writes or reads the scale, both maps and the depth range. Only the stored images come back from
// the stream; the patches are rebuilt at the end of reading.
int SurfaceObject::Serialize(VxSerialization::SerializationStream& stream, int version,
                             void* context)
{
    using namespace VxSerialization;
    BaseConverter<GraphicalObject> base(this);
    stream.Serialize(base, "GraphicalObject", context);
    if (stream.IsWriting()) {
        // One number stands for both directions, the form read back for versions up to 4. Where
        // width and height scales differ slightly, SetDepthMapScaleForPicture brings back the
        // exact pair.
        double scale = m_depthMapScale.width;
        stream.Serialize(scale, "m_depthMapScale");
        stream.Serialize(m_depthImage, "depthImage", nullptr, 0);
        stream.Serialize(m_quadMap, "quadMap", nullptr, 0);
        stream.Serialize(m_minDepth, "minDepth");
        stream.Serialize(m_maxDepth, "maxDepth");
        return 0;
    }

    if (version <= 4) {
        double scale = 1.0;
        stream.Serialize(scale, "m_depthMapScale", 1.0, true);
        m_depthMapScale = VxSize<double>(scale, scale);
    } else {
        VxSizeConverter<double> scale(&m_depthMapScale);
        stream.Serialize(scale, "depthMapScale", context);
    }
    stream.Serialize(m_depthImage, "depthImage", nullptr, 0);
    if (version >= 3)
        stream.Serialize(m_quadMap, "quadMap", nullptr, 0);
    if (version >= 4) {
        stream.Serialize(m_minDepth, "minDepth", 0.0f, true);
        stream.Serialize(m_maxDepth, "maxDepth", 0.0f, true);
    }

    // Must precede the patches, whose vertices are made with this mapping.
    CalcAntiProjectionData();
    {
        boost::shared_ptr<DepthMap> map = m_depthImage.GetRef();
        // The surface addresses both maps from their top-left inner pixel, border included.
        if (!map || map->GetWidth() < 1 || map->GetHeight() < 1 || map->GetWidth() > kMaxMapSide ||
            map->GetHeight() > kMaxMapSide || map->GetBorder() < 1 || map->GetOriginX() != 0 ||
            map->GetOriginY() != 0)
            throw ErrorException(VX_LOC, LOAD_ELEMENT_ERR);
        // The size is taken from the loaded image, not from the stream, and only after the checks
        // above. The border is then rewritten, whatever the file held in it.
        m_depthMapSize = VxSize<long>(map->GetWidth(), map->GetHeight());
        RefreshBorder(*map);
    }
    boost::shared_ptr<const QuadMap> quad = m_quadMap.GetConstRef();
    // A quad map that does not fit is no load error: it is replaced by an unset one, and Optimize
    // below works the levels out from the depths.
    bool quadFits = quad && quad->GetWidth() == m_depthMapSize.width &&
                    quad->GetHeight() == m_depthMapSize.height && quad->GetBorder() >= 2 &&
                    quad->GetOriginX() == 0 && quad->GetOriginY() == 0;
    // A level is the power of two of a cell's side: one past the unset mark would shift the
    // mesh steps out of any integer.
    for (int32_t y = -2; quadFits && y < quad->GetHeight() + 2; ++y)
        for (int32_t x = -2; quadFits && x < quad->GetWidth() + 2; ++x)
            quadFits = quad->Pixel(x, y).v <= kUnsetLevel;
    // Lets go of the old quad map before NewQuadMap may replace it.
    quad.reset();
    if (!quadFits)
        NewQuadMap();
    // New patches have no mesh: UpdatePatches gives each a full grid, which is the state Optimize
    // looks for. It also recomputes the depth range, so the stored values do not outlast loading.
    CreatePatches();
    UpdatePatches(VxRect<long>(0, 0, m_depthMapSize.width, m_depthMapSize.height), false);
    Optimize();
    return 0;
}

void RegisterSurfaceClasses(VxSerialization::ObjectFactory& factory)
{
    factory.RegisterClass<SurfaceObject>("SurfaceObject", SurfaceObject::kCurrentVersion,
                                         SurfaceObject::kMinReadableVersion);
}
