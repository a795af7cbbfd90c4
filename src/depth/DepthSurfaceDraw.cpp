#include "depth/DepthSurfaceDraw.h"

#include "depth/SurfacePatch.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxOpenGLTexture.h"
#include "rendering/VxSharedOpenGLContext.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

constexpr long kSlotVertices = SurfaceObject::kGridVertices;
// A level patch through several tiles shares its tile passes with others up to this many
// triangle corners: each pass of a group is given all the group's triangles, and a pass costs
// the driver about as much as a few hundred triangles. A simplified patch has up to a few
// dozen triangles, a full grid over two thousand.
constexpr size_t kGroupedIndices = 3 * 128;

} // namespace

bool SurfaceObject::DrawBuffers::TileKey::operator==(const TileKey& o) const
{
    for (int u = 0; u < kUnits; ++u)
        if (ranges[u].left != o.ranges[u].left || ranges[u].top != o.ranges[u].top ||
            ranges[u].right != o.ranges[u].right || ranges[u].bottom != o.ranges[u].bottom)
            return false;
    return true;
}

SurfaceObject::DrawBuffers::TileKey
SurfaceObject::DrawBuffers::KeyOf(const VxRect<double>& r, VxOpenGLTexture* const textures[kUnits])
{
    TileKey key;
    for (int u = 0; u < kUnits; ++u) {
        if (!textures[u]) {
            key.ranges[u] = VxRect<long>(0, 0, 0, 0);
            continue;
        }
        const VxSize<long> a = textures[u]->GetTileForCoords(r.left, r.top);
        const VxSize<long> b = textures[u]->GetTileForCoords(r.right, r.bottom);
        key.ranges[u] = VxRect<long>(std::min(a.width, b.width), std::min(a.height, b.height),
                                     std::max(a.width, b.width), std::max(a.height, b.height));
        key.single = key.single && key.ranges[u].left == key.ranges[u].right &&
                     key.ranges[u].top == key.ranges[u].bottom;
    }
    return key;
}

long SurfaceObject::DrawBuffers::s_leftOut = 0;
long SurfaceObject::DrawBuffers::s_passes = 0;

SurfaceObject::DrawBuffers::~DrawBuffers()
{
    if (!m_vertexBuffer)
        return;
    try {
        VxSharedOpenGLContext::GetInstance()->SetCurrent();
        const GLuint names[3] = {m_vertexBuffer, m_coordBuffer, m_indexBuffer};
        glDeleteBuffers(3, names);
    } catch (...) {
        // Without a context the buffers go with the share group.
    }
}

void SurfaceObject::DrawBuffers::Follow(const std::vector<boost::shared_ptr<SurfacePatch>>& patches)
{
    if (!m_vertexBuffer) {
        GLuint names[3] = {};
        glGenBuffers(3, names);
        m_vertexBuffer = names[0];
        m_coordBuffer = names[1];
        m_indexBuffer = names[2];
    }
    const long count = static_cast<long>(patches.size());
    if (static_cast<long>(m_slots.size()) != count) {
        m_slots.assign(static_cast<size_t>(count), Slot());
        glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, count * kSlotVertices * 3 * sizeof(float), nullptr,
                     GL_DYNAMIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, m_coordBuffer);
        glBufferData(GL_ARRAY_BUFFER, count * kSlotVertices * 2 * sizeof(float), nullptr,
                     GL_DYNAMIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    bool changed = false;
    for (long i = 0; i < count; ++i) {
        const SurfacePatch& patch = *patches[static_cast<size_t>(i)];
        Slot& slot = m_slots[static_cast<size_t>(i)];
        if (slot.patch == &patch && slot.generation == patch.GetGeneration())
            continue;
        changed = true;
        slot.patch = &patch;
        slot.generation = patch.GetGeneration();

        // The patch's frame folded into its vertices: the same places its own draw reaches
        // through the frame's translation and scale.
        const VxSize<float> scale = patch.GetFrameScale();
        const VxSize<float> offset = patch.GetFrameOffset();
        const double sx = scale.width, sy = scale.height;
        const double ox = offset.width, oy = offset.height;
        const std::vector<float> vertices = patch.ReadVertices();
        const std::vector<float> coords = patch.ReadTexCoords();
        const long n = std::min({static_cast<long>(vertices.size() / 3),
                                 static_cast<long>(coords.size() / 2), kSlotVertices});
        m_positions.resize(static_cast<size_t>(n) * 3);
        m_coords.resize(static_cast<size_t>(n) * 2);
        for (long k = 0; k < n; ++k) {
            const size_t v = static_cast<size_t>(k) * 3;
            const size_t t = static_cast<size_t>(k) * 2;
            m_positions[v] = static_cast<float>(ox + sx * vertices[v]);
            m_positions[v + 1] = static_cast<float>(oy + sy * vertices[v + 1]);
            m_positions[v + 2] = vertices[v + 2];
            m_coords[t] = static_cast<float>(ox + sx * coords[t]);
            m_coords[t + 1] = static_cast<float>(oy + sy * coords[t + 1]);
        }
        const long base = i * kSlotVertices;
        glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
        glBufferSubData(GL_ARRAY_BUFFER, base * 3 * static_cast<long>(sizeof(float)),
                        n * 3 * static_cast<long>(sizeof(float)), m_positions.data());
        glBindBuffer(GL_ARRAY_BUFFER, m_coordBuffer);
        glBufferSubData(GL_ARRAY_BUFFER, base * 2 * static_cast<long>(sizeof(float)),
                        n * 2 * static_cast<long>(sizeof(float)), m_coords.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);

        const std::vector<uint32_t> indices = patch.ReadIndices();
        const long drawn = std::min(static_cast<long>(indices.size()), patch.GetIndexCount());
        slot.indices.clear();
        for (long k = 0; k + 2 < drawn; k += 3) {
            const uint32_t a = indices[static_cast<size_t>(k)];
            const uint32_t b = indices[static_cast<size_t>(k + 1)];
            const uint32_t c = indices[static_cast<size_t>(k + 2)];
            // An index past the patch's vertices would read a neighbour's slot.
            if (static_cast<long>(std::max({a, b, c})) >= n)
                continue;
            slot.indices.insert(slot.indices.end(),
                                {static_cast<uint32_t>(base + a), static_cast<uint32_t>(base + b),
                                 static_cast<uint32_t>(base + c)});
        }
        slot.positions.assign(m_positions.begin(), m_positions.end());
        slot.coords.assign(m_coords.begin(), m_coords.end());
        slot.coordLow[0] = slot.coordLow[1] = std::numeric_limits<double>::infinity();
        slot.coordHigh[0] = slot.coordHigh[1] = -std::numeric_limits<double>::infinity();
        for (size_t k = 0; k < slot.coords.size(); ++k) {
            slot.coordLow[k % 2] = std::min(slot.coordLow[k % 2], double(slot.coords[k]));
            slot.coordHigh[k % 2] = std::max(slot.coordHigh[k % 2], double(slot.coords[k]));
        }
        slot.texRect = VxRect<double>(ox, oy, ox + sx, oy + sy);
        const VxCube<double> frame = patch.GetFrameBox();
        slot.box = frame;
        slot.box.left = ox + sx * frame.left;
        slot.box.right = ox + sx * frame.right;
        slot.box.top = oy + sy * frame.top;
        slot.box.bottom = oy + sy * frame.bottom;
    }
    if (!changed)
        return;
    m_culled = false;
    m_allIndices.clear();
    for (Slot& slot : m_slots) {
        slot.firstIndex = static_cast<long>(m_allIndices.size());
        m_allIndices.insert(m_allIndices.end(), slot.indices.begin(), slot.indices.end());
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<long>(m_allIndices.size() * sizeof(uint32_t)),
                 m_allIndices.empty() ? nullptr : m_allIndices.data(), GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void SurfaceObject::DrawBuffers::Cull(const VxOpenGL::AlphaCull& cull)
{
    const auto same = [](const VxOpenGL::AlphaCull& a, const VxOpenGL::AlphaCull& b) {
        return std::equal(a.m, a.m + 6, b.m) && std::equal(a.low, a.low + 2, b.low) &&
               std::equal(a.high, a.high + 2, b.high);
    };
    if (m_culled && same(cull, m_cullKey))
        return;
    m_culled = true;
    m_cullKey = cull;
    m_culledIndices.clear();
    std::vector<uint8_t> sides;
    const double* m = cull.m;
    for (long i = 0; i < static_cast<long>(m_slots.size()); ++i) {
        Slot& slot = m_slots[static_cast<size_t>(i)];
        slot.firstCulled = static_cast<long>(m_culledIndices.size());
        if (slot.indices.empty())
            continue;
        // The corners of the slot's coordinate box, mapped, bound every vertex's: a slot wholly
        // beyond a side loses all its triangles, one wholly inside keeps them all.
        double low[2] = {std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::infinity()};
        double high[2] = {-low[0], -low[1]};
        for (double rs : {slot.coordLow[0], slot.coordHigh[0]})
            for (double rt : {slot.coordLow[1], slot.coordHigh[1]}) {
                const double s = m[0] * rs + m[1] * rt + m[2];
                const double t = m[3] * rs + m[4] * rt + m[5];
                low[0] = std::min(low[0], s);
                high[0] = std::max(high[0], s);
                low[1] = std::min(low[1], t);
                high[1] = std::max(high[1], t);
            }
        if (high[0] < cull.low[0] || low[0] > cull.high[0] || high[1] < cull.low[1] ||
            low[1] > cull.high[1])
            continue;
        if (low[0] >= cull.low[0] && high[0] <= cull.high[0] && low[1] >= cull.low[1] &&
            high[1] <= cull.high[1]) {
            m_culledIndices.insert(m_culledIndices.end(), slot.indices.begin(), slot.indices.end());
            continue;
        }
        // Per vertex, the sides of the bounds its coordinates lie beyond.
        const size_t n = slot.coords.size() / 2;
        sides.resize(n);
        for (size_t v = 0; v < n; ++v) {
            const double rs = slot.coords[v * 2], rt = slot.coords[v * 2 + 1];
            const double s = m[0] * rs + m[1] * rt + m[2];
            const double t = m[3] * rs + m[4] * rt + m[5];
            sides[v] = static_cast<uint8_t>((s < cull.low[0] ? 1 : 0) | (s > cull.high[0] ? 2 : 0) |
                                            (t < cull.low[1] ? 4 : 0) | (t > cull.high[1] ? 8 : 0));
        }
        const uint32_t base = static_cast<uint32_t>(i * kSlotVertices);
        for (size_t k = 0; k + 2 < slot.indices.size(); k += 3) {
            const uint32_t* t = slot.indices.data() + k;
            if ((sides[t[0] - base] & sides[t[1] - base] & sides[t[2] - base]) == 0)
                m_culledIndices.insert(m_culledIndices.end(), t, t + 3);
        }
    }
}

void SurfaceObject::DrawBuffers::DrawRun(long first, long last, bool culled)
{
    const Slot& a = m_slots[static_cast<size_t>(first)];
    const Slot& b = m_slots[static_cast<size_t>(last)];
    const long count = b.firstIndex + static_cast<long>(b.indices.size()) - a.firstIndex;
    if (count <= 0)
        return;
    // Left out by the alpha cull, the run's triangles come from the CPU's list.
    const long culledEnd = last + 1 < static_cast<long>(m_slots.size())
                               ? m_slots[static_cast<size_t>(last + 1)].firstCulled
                               : static_cast<long>(m_culledIndices.size());
    const long drawn = culled ? culledEnd - a.firstCulled : count;
    if (drawn <= 0) {
        s_leftOut += count / 3;
        return;
    }
    const uint32_t* indices =
        culled ? m_culledIndices.data() + a.firstCulled : m_allIndices.data() + a.firstIndex;
    VxCube<double> box = a.box;
    VxRect<double> texRect = a.texRect;
    for (long i = first + 1; i <= last; ++i) {
        const Slot& s = m_slots[static_cast<size_t>(i)];
        box.Union(VxCube<double>(box), s.box);
        texRect = VxRect<double>(
            std::min(texRect.left, s.texRect.left), std::min(texRect.top, s.texRect.top),
            std::max(texRect.right, s.texRect.right), std::max(texRect.bottom, s.texRect.bottom));
    }
    if (!VxOpenGL::PrepareForArrayRender(box, texRect))
        return;
    if (first == last && !a.positions.empty())
        VxOpenGL::SetArrayTriangles(a.positions.data(), a.coords.data(),
                                    static_cast<long>(a.positions.size() / 3), indices, drawn,
                                    static_cast<uint32_t>(first * kSlotVertices));
    if (culled) {
        s_leftOut += (count - drawn) / 3;
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        VxOpenGL::glDrawElements(GL_TRIANGLES, drawn, GL_UNSIGNED_INT, indices);
        s_passes += VxOpenGL::GetLastReplayCount();
        return;
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    VxOpenGL::glDrawElements(
        GL_TRIANGLES, count, GL_UNSIGNED_INT,
        reinterpret_cast<const void*>(static_cast<uintptr_t>(a.firstIndex) * sizeof(uint32_t)));
    s_passes += VxOpenGL::GetLastReplayCount();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void SurfaceObject::DrawBuffers::DrawGroup(const std::vector<long>& slots, bool culled)
{
    if (slots.empty())
        return;
    if (slots.back() - slots.front() + 1 == static_cast<long>(slots.size())) {
        DrawRun(slots.front(), slots.back(), culled);
        return;
    }
    m_groupIndices.clear();
    long count = 0;
    VxCube<double> box = m_slots[static_cast<size_t>(slots.front())].box;
    VxRect<double> texRect = m_slots[static_cast<size_t>(slots.front())].texRect;
    for (long i : slots) {
        const Slot& s = m_slots[static_cast<size_t>(i)];
        count += static_cast<long>(s.indices.size());
        if (culled) {
            const long end = i + 1 < static_cast<long>(m_slots.size())
                                 ? m_slots[static_cast<size_t>(i + 1)].firstCulled
                                 : static_cast<long>(m_culledIndices.size());
            m_groupIndices.insert(m_groupIndices.end(), m_culledIndices.begin() + s.firstCulled,
                                  m_culledIndices.begin() + end);
        } else {
            m_groupIndices.insert(m_groupIndices.end(), s.indices.begin(), s.indices.end());
        }
        box.Union(VxCube<double>(box), s.box);
        texRect = VxRect<double>(
            std::min(texRect.left, s.texRect.left), std::min(texRect.top, s.texRect.top),
            std::max(texRect.right, s.texRect.right), std::max(texRect.bottom, s.texRect.bottom));
    }
    const long drawn = static_cast<long>(m_groupIndices.size());
    s_leftOut += (count - drawn) / 3;
    if (drawn <= 0 || !VxOpenGL::PrepareForArrayRender(box, texRect))
        return;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    VxOpenGL::glDrawElements(GL_TRIANGLES, drawn, GL_UNSIGNED_INT, m_groupIndices.data());
    s_passes += VxOpenGL::GetLastReplayCount();
}

void SurfaceObject::DrawBuffers::Draw(const std::vector<boost::shared_ptr<SurfacePatch>>& patches,
                                      const VxRect<long>& visible)
{
    Follow(patches);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, m_coordBuffer);
    for (int unit = 0; unit < kUnits; ++unit) {
        glClientActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
    }
    glClientActiveTexture(GL_TEXTURE0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    VxOpenGLTexture* textures[kUnits];
    for (int unit = 0; unit < kUnits; ++unit)
        textures[unit] = VxOpenGL::GetEnvTexture(unit);
    // Triangles that lie wholly where the sub-layer's alpha is zero make no fragment that
    // passes the alpha test: when the state says so they are left out.
    VxOpenGL::AlphaCull cull;
    const bool culled = VxOpenGL::FindAlphaCull(cull);
    if (culled)
        Cull(cull);
    s_leftOut = 0;
    s_passes = 0;

    // Runs keep the patch order, so overlapping parts of a folded surface blend as they would
    // patch by patch; a patch that spans tiles is drawn alone, tile by tile. Patches that lie
    // level at one depth never cover the same pixel, so those of one plane are drawn in any
    // order: one call for all that read the same tiles.
    long runStart = -1;
    TileKey runKey;
    bool planeOpen = false;
    double planeDepth = 0;
    size_t groups = 0;
    size_t lastGroup = 0;
    auto drawRun = [&](long last) {
        if (runStart >= 0)
            DrawRun(runStart, last, culled);
        runStart = -1;
    };
    auto drawPlane = [&] {
        for (size_t g = 0; g < groups; ++g)
            DrawGroup(m_planeGroups[g].second, culled);
        groups = 0;
        planeOpen = false;
    };
    const long count = static_cast<long>(patches.size());
    for (long i = 0; i < count; ++i) {
        const Slot& slot = m_slots[static_cast<size_t>(i)];
        // Patches outside the view are left out as they would be one by one: a zoomed-in view
        // shows few of them.
        if (!PatchRectsMeet(patches[static_cast<size_t>(i)]->GetRect(), visible) ||
            slot.indices.empty() || !VxOpenGL::IsCubeVisible(slot.box)) {
            drawRun(i - 1);
            continue;
        }
        const TileKey key = KeyOf(slot.texRect, textures);
        if (slot.box.back == slot.box.front) {
            drawRun(i - 1);
            if (planeOpen && slot.box.back != planeDepth)
                drawPlane();
            planeOpen = true;
            planeDepth = slot.box.back;
            // Every tile pass of a group is given all its triangles: many, through several
            // tiles, are drawn alone, each pass given only those that reach its tile.
            if (!key.single && slot.indices.size() > kGroupedIndices) {
                DrawRun(i, i, culled);
                continue;
            }
            // Neighbours mostly read the same tiles: the last patch's group is looked at first.
            size_t g = lastGroup < groups && m_planeGroups[lastGroup].first == key ? lastGroup : 0;
            while (g < groups && !(m_planeGroups[g].first == key))
                ++g;
            lastGroup = g;
            if (g == groups) {
                if (groups == m_planeGroups.size())
                    m_planeGroups.emplace_back();
                m_planeGroups[g].first = key;
                m_planeGroups[g].second.clear();
                ++groups;
            }
            m_planeGroups[g].second.push_back(i);
            continue;
        }
        if (planeOpen)
            drawPlane();
        if (runStart >= 0 && key.single && runKey.single && key == runKey)
            continue;
        drawRun(i - 1);
        runStart = i;
        runKey = key;
    }
    drawRun(count - 1);
    drawPlane();
    // Replays through tiles leave the texture matrix current; the caller pops its own.
    glMatrixMode(GL_MODELVIEW);
}
