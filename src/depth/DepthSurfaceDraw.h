#pragma once

// The surface's patches gathered into one set of GL buffers for drawing: positions and
// texture coordinates in the surface's uniform space, one fixed slot per patch, and one index
// buffer holding every patch's triangles in patch order. Drawing then takes one call for each
// run of consecutive patches that read the same texture tiles (for patches lying level at one
// depth, for all that read the same tiles), instead of one call (with its own frame and
// texture matrices) per patch. Only patches whose buffers changed since the last draw are
// copied again.

#include "depth/DepthSurface.h"
#include "rendering/VxOpenGL.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

class SurfaceObject::DrawBuffers
{
public:
    DrawBuffers() = default;
    ~DrawBuffers();
    DrawBuffers(const DrawBuffers&) = delete;
    DrawBuffers& operator=(const DrawBuffers&) = delete;

    // Draws the patches that meet visible (map pixels) with a current context whose client
    // arrays for vertices and texture units 0 to 2 are enabled.
    void Draw(const std::vector<boost::shared_ptr<SurfacePatch>>& patches,
              const VxRect<long>& visible);

    // Triangles the last draw left out by the alpha cull.
    static long s_leftOut;
    // Tile passes the last draw took.
    static long s_passes;

private:
    static constexpr int kUnits = 3;
    // The tiles of each texture unit under a texture rectangle; a patch whose every unit stays
    // in one tile can share a draw with its neighbours in that tile.
    struct TileKey
    {
        std::array<VxRect<long>, kUnits> ranges;
        bool single = true;

        bool operator==(const TileKey& o) const;
    };
    static TileKey KeyOf(const VxRect<double>& r, VxOpenGLTexture* const textures[kUnits]);

    void Follow(const std::vector<boost::shared_ptr<SurfacePatch>>& patches);
    void DrawRun(long first, long last, bool culled);
    // Draws the given slots, in any order, in one call.
    void DrawGroup(const std::vector<long>& slots, bool culled);

    unsigned int m_vertexBuffer = 0;
    unsigned int m_coordBuffer = 0;
    unsigned int m_indexBuffer = 0;
    // Per patch: what the slot holds (patch and generation), its triangles' place in the
    // index buffer, its texture rectangle and box in uniform space.
    struct Slot
    {
        const SurfacePatch* patch = nullptr;
        unsigned long generation = 0;
        std::vector<uint32_t> indices;
        long firstIndex = 0;
        VxRect<double> texRect;
        VxCube<double> box;
        // The slot's vertices and coordinates on the CPU, kept so that its draw through
        // several texture tiles gives each tile only the triangles that reach it.
        std::vector<float> positions;
        std::vector<float> coords;
        // The box of its coordinates, and where its triangles left after the alpha cull start
        // in m_culledIndices.
        double coordLow[2] = {0, 0};
        double coordHigh[2] = {0, 0};
        long firstCulled = 0;
    };
    std::vector<Slot> m_slots;
    // Kept between frames so that drawing allocates nothing once the patches settle.
    std::vector<float> m_positions;
    std::vector<float> m_coords;
    std::vector<uint32_t> m_allIndices;
    // The triangles of every slot that are not wholly where the sub-layer's alpha is zero,
    // in slot order, for the cull they were found under; rebuilt when the cull or a slot
    // changes.
    void Cull(const VxOpenGL::AlphaCull& cull);
    bool m_culled = false;
    VxOpenGL::AlphaCull m_cullKey;
    std::vector<uint32_t> m_culledIndices;
    // The slots of one plane waiting to be drawn, by the tiles they read, and the triangles
    // of a group gathered for its call; kept between frames.
    std::vector<std::pair<TileKey, std::vector<long>>> m_planeGroups;
    std::vector<uint32_t> m_groupIndices;
};
