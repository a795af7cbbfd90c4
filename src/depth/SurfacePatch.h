#pragma once

// One patch of a depth surface's mesh: at most 33 by 33 depth-map pixels in GL buffer objects.
// While the depth is edited the patch is a full grid (two triangles per map cell); once
// simplified, flat square regions of the quad map are drawn as two fans whose edge vertices
// follow the neighbours' cells, so that no crack opens between a coarse and a fine region.
// Vertices are anti-projected in the patch's own frame, which maps the shared 35 by 35 grid
// onto 33 map pixels.

#include "depth/DepthSurface.h"

#include <algorithm>
#include <cstdint>
#include <vector>

class VxOpenGLContext;

// Whether two rectangles of map pixels share a pixel or an edge (right and bottom included).
inline bool PatchRectsMeet(const VxRect<long>& a, const VxRect<long>& b)
{
    return std::max(a.left, b.left) <= std::min(a.right, b.right) &&
           std::max(a.top, b.top) <= std::min(a.bottom, b.bottom);
}

class SurfaceObject::SurfacePatch
{
public:
    enum State
    {
        kFullGrid = 0,
        kSimplifiedIndices = 1,
        kPacked = 2
    };

    // rect: the map pixels covered (right and bottom exclusive); widened here at the map's
    // edges so that the border pixels place the vertices on the map's outline.
    SurfacePatch(SurfaceObject* owner, VxSize<long> mapSize, VxRect<long> rect);
    ~SurfacePatch();
    SurfacePatch(const SurfacePatch&) = delete;
    SurfacePatch& operator=(const SurfacePatch&) = delete;

    void InitPatchGrid(const DepthMap& depth);
    void InitPlanePatch(const DepthMap& depth);
    // The buffers OptimizePatch leaves after InitPatchGrid, made from the map and the quad
    // map (written for this patch and its neighbours) without the full grid in between.
    void InitSimplifiedPatch(const DepthMap& depth, const QuadMap& quad);
    // Whether the cell of that level at (x, y) is flat; a cell that is not writes the levels
    // of its flat children.
    bool CreateQuadMap(const DepthMap& depth, QuadMap& quad, VxPoint<long> cell, int level);
    void OptimizePatch(const DepthMap& depth, const QuadMap& quad);
    void CreateMeshFromQuadMap(const QuadMap& quad, VxPoint<long> cell, int level,
                               std::vector<uint32_t>& out) const;
    void OptimizeGlBuffers();
    // Re-maps every vertex from the old anti-projection to the owner's current one.
    void FixAntiProjection(const AntiProjectionCalculator& oldCalculator);
    void Draw(VxOpenGLContext* context);

    // The level of the cell that covers the whole patch.
    int RootLevel() const;
    // The map pixel of a grid column and row.
    long MapX(int column) const { return m_rect.left + column - m_startX; }
    long MapY(int row) const { return m_rect.top + row - m_startY; }
    int GridIndex(long mapX, long mapY) const
    {
        return static_cast<int>((mapY - m_rect.top + m_startY) * kGridSide +
                                (mapX - m_rect.left + m_startX));
    }
    VxSize<float> GetFrameScale() const;
    VxSize<float> GetFrameOffset() const;
    // What the patch can reach in its frame: the frame square at its lowest and highest z.
    VxCube<double> GetFrameBox() const;

    const VxRect<long>& GetRect() const { return m_rect; }
    int GetStartX() const { return m_startX; }
    int GetStartY() const { return m_startY; }
    int GetState() const { return m_state; }
    long GetIndexCount() const { return m_indexCount; }
    float GetLowestZ() const { return m_lowestZ; }
    float GetHighestZ() const { return m_highestZ; }
    // Drawn as one quad over the whole patch, not from the quad map.
    bool IsPlane() const { return m_plane; }
    bool HasCells() const
    {
        return m_rect.right - m_rect.left >= 2 && m_rect.bottom - m_rect.top >= 2;
    }

    // Read back from the buffers (a current context in the share group is needed).
    std::vector<uint32_t> ReadIndices() const;
    std::vector<float> ReadVertices() const;
    // Two floats per vertex: the patch's own buffer once packed, else the shared grid's.
    std::vector<float> ReadTexCoords() const;
    // Changes whenever the buffers get other contents, so that copies of them know when to
    // follow; no two contents of any patches share a number.
    unsigned long GetGeneration() const { return m_generation; }

private:
    AntiProjectionCalculator FrameCalculator(const AntiProjectionCalculator& calculator) const;
    void UploadIndices(const std::vector<uint32_t>& indices);
    // Read for every pixel of every rebuild: defined here so that they are inlined.
    float Depth(const DepthMap& depth, long x, long y) const
    {
        return depth.Pixel(static_cast<int32_t>(x), static_cast<int32_t>(y)).v;
    }
    unsigned char Level(const QuadMap& quad, long x, long y) const
    {
        return quad.Pixel(static_cast<int32_t>(x), static_cast<int32_t>(y)).v;
    }

    SurfaceObject* m_owner;
    VxSize<long> m_mapSize;
    VxRect<long> m_rect;
    int m_startX = 0;
    int m_startY = 0;
    float m_lowestZ = 100;
    float m_highestZ = -100;
    long m_indexCount = 0;
    unsigned int m_indexBuffer = 0;
    unsigned int m_vertexBuffer = 0;
    int m_state = kFullGrid;
    unsigned int m_texCoordBuffer = 0;
    // Vertices of the patch's own texture-coordinate buffer (state 2).
    long m_packedVertices = 0;
    double m_tolerance = 0.0078125;
    bool m_plane = false;
    unsigned long m_generation = 0;
};
