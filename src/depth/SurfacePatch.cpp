/*
 * Builds and draws the mesh of one rectangular patch of a depth map, kept in OpenGL buffers for
 * indices, vertices and texture coordinates. A patch starts as a full grid, a four-corner plane or
 * a mesh simplified from a quad map; CreateQuadMap finds flat cells, and OptimizePatch thins a
 * full grid and packs its buffers. Vertices are stored already projected, in the patch's own
 * frame, and Draw's matrices place that frame on the map. m_state tells whether texture
 * coordinates come from the patch or the shared grid. Apart from construction, destruction and
 * thinning a full grid, methods that touch buffers rely on a context being current.
 */
#include "depth/SurfacePatch.h"

#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxSharedOpenGLContext.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr long kGridBytes = SurfaceObject::kGridVertices * 3 * sizeof(float);

// Numbers of buffer contents, unique in the process: a patch made where an old one lay never
// passes for it.
unsigned long NextGeneration()
{
    // The atomic increment keeps two threads from getting the same number. The first one handed
    // out is 1.
    static std::atomic<unsigned long> s_last{0};
    return ++s_last;
}

long Step(unsigned char level)
{
    // Side of a quad cell in pixels: level 0 gives 1, level 3 gives 8.
    return 1L << level;
}

// Maps a buffer for the lifetime of the scope; the binding target is left unbound after.
class MappedBuffer
{
public:
    MappedBuffer(GLenum target, GLuint buffer, GLenum access) : m_target(target)
    {
        glBindBuffer(target, buffer);
        GLint size = 0;
        glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
        m_size = size;
        // An empty buffer is not mapped, since OpenGL refuses a mapping of zero length. As() then
        // returns null and Count() returns 0, so callers need to test just one of them.
        m_data = size > 0 ? glMapBuffer(target, access) : nullptr;
    }
    ~MappedBuffer()
    {
        // Unmapping acts on whatever is bound to the target, so nothing may bind another buffer to
        // the same target while this object lives.
        if (m_data)
            glUnmapBuffer(m_target);
        glBindBuffer(m_target, 0);
    }
    MappedBuffer(const MappedBuffer&) = delete;
    MappedBuffer& operator=(const MappedBuffer&) = delete;

    template <class T>
    T* As() const
    {
        return static_cast<T*>(m_data);
    }
    long Count(long elementBytes) const { return m_data ? m_size / elementBytes : 0; }

private:
    GLenum m_target;
    void* m_data = nullptr;
    long m_size = 0;
};

void Upload(GLenum target, GLuint buffer, const void* data, long bytes)
{
    glBindBuffer(target, buffer);
    // Replaces the whole store, so the buffer's size becomes exactly bytes; 0 leaves it empty,
    // which MappedBuffer reports as no data.
    glBufferData(target, bytes, bytes > 0 ? data : nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(target, 0);
}

} // namespace

SurfaceObject::SurfacePatch::SurfacePatch(SurfaceObject* owner, VxSize<long> mapSize,
                                          VxRect<long> rect)
    : m_owner(owner), m_mapSize(mapSize), m_rect(rect), m_generation(NextGeneration())
{
    VxSharedOpenGLContext::GetInstance()->SetCurrent();
    GLuint names[3] = {};
    glGenBuffers(3, names);
    m_indexBuffer = names[0];
    m_vertexBuffer = names[1];
    m_texCoordBuffer = names[2];

    // The border pixels -1 and w (or h) put the outer vertices on the map's outline.
    if (m_rect.left == 0)
        m_rect.left = -1;
    else
        m_startX = 1;
    if (m_rect.top == 0)
        m_rect.top = -1;
    else
        m_startY = 1;
    // Comes after the left and top adjustments because the width uses the new left. The patch is
    // pushed against the grid's last column: in a map 10 wide, a rect from 0 to 10 becomes -1 to
    // 11, so its 12 columns start at kGridSide - 12. This also replaces the start column chosen
    // above.
    if (m_rect.right == mapSize.width) {
        m_rect.right = mapSize.width + 1;
        m_startX = static_cast<int>(kGridSide - (m_rect.right - m_rect.left));
    }
    if (m_rect.bottom == mapSize.height) {
        m_rect.bottom = mapSize.height + 1;
        m_startY = static_cast<int>(kGridSide - (m_rect.bottom - m_rect.top));
    }
}

SurfaceObject::SurfacePatch::~SurfacePatch()
{
    // An exception leaving a destructor would end the program, so one thrown while making the
    // context current stops here.
    try {
        VxSharedOpenGLContext::GetInstance()->SetCurrent();
        const GLuint names[3] = {m_indexBuffer, m_vertexBuffer, m_texCoordBuffer};
        glDeleteBuffers(3, names);
    } catch (...) {
        // Without a context the buffers go with the share group.
    }
}

VxSize<float> SurfaceObject::SurfacePatch::GetFrameScale() const
{
    return VxSize<float>(33.0f / static_cast<float>(m_mapSize.width),
                         33.0f / static_cast<float>(m_mapSize.height));
}

VxSize<float> SurfaceObject::SurfacePatch::GetFrameOffset() const
{
    // Shifts the frame so that grid column m_startX falls on pixel m_rect.left. A left of -1 with
    // start column 0 gives offset 0; a left of 32 with start column 1 gives 32 / width.
    return VxSize<float>(
        static_cast<float>(m_rect.left - m_startX + 1) / static_cast<float>(m_mapSize.width),
        static_cast<float>(m_rect.top - m_startY + 1) / static_cast<float>(m_mapSize.height));
}

AntiProjectionCalculator
SurfaceObject::SurfacePatch::FrameCalculator(const AntiProjectionCalculator& calculator) const
{
    // Works on a copy, so the calculator passed in keeps its settings. The scale and offset are
    // the ones Draw loads into its matrices; if the two differed, the projected vertices would not
    // land on their map pixels.
    AntiProjectionCalculator local = calculator;
    local.LocalScaleAndTrans(GetFrameScale(), GetFrameOffset());
    return local;
}

int SurfaceObject::SurfacePatch::RootLevel() const
{
    // The smallest power of two that covers the longer side: 32 pixels give level 5, 33 give level
    // 6. The root cell may therefore hang over the rect, and the recursive methods cut off cells
    // that start beyond it.
    const long side = std::max(m_rect.right - m_rect.left, m_rect.bottom - m_rect.top);
    int level = 0;
    while ((1L << level) < side)
        ++level;
    return side < 2 ? 0 : level;
}

void SurfaceObject::SurfacePatch::UploadIndices(const std::vector<uint32_t>& indices)
{
    Upload(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer, indices.data(),
           static_cast<long>(indices.size() * sizeof(uint32_t)));
    // Draw passes this count to OpenGL and returns early when it is 0, so it has to change
    // together with the buffer.
    m_indexCount = static_cast<long>(indices.size());
}

void SurfaceObject::SurfacePatch::InitPatchGrid(const DepthMap& depth)
{
    m_generation = NextGeneration();
    m_state = kFullGrid;
    m_plane = false;
    // The range starts inverted, so the first z between -100 and 100 sets both ends.
    m_lowestZ = 100;
    m_highestZ = -100;
    // A full grid takes its texture coordinates from the shared grid, so the patch's own buffer is
    // emptied.
    Upload(GL_ARRAY_BUFFER, m_texCoordBuffer, nullptr, 0);
    m_packedVertices = 0;

    // Starts from the whole shared grid. Vertices outside the rect keep their plain grid position,
    // and no index made below refers to them.
    std::vector<float> vertices(GetGridPositions(), GetGridPositions() + kGridVertices * 3);
    AntiProjectionCalculator calc = FrameCalculator(m_owner->GetCalculator());
    for (long y = m_rect.top; y < m_rect.bottom; ++y) {
        for (long x = m_rect.left; x < m_rect.right; ++x) {
            float* v = &vertices[static_cast<size_t>(GridIndex(x, y)) * 3];
            // The depth must be converted first, because the sideways shift of x and y depends on
            // the resulting z.
            const float z = calc.ForwardDepth(Depth(depth, x, y));
            calc.ForwardLateral(z, v[0], v[1]);
            v[2] = z;
            m_lowestZ = std::min(m_lowestZ, z);
            m_highestZ = std::max(m_highestZ, z);
        }
    }
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    // Gives the buffer its size before it is mapped, as MappedBuffer does not map an empty one.
    glBufferData(GL_ARRAY_BUFFER, kGridBytes, nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    {
        MappedBuffer mapped(GL_ARRAY_BUFFER, m_vertexBuffer, GL_WRITE_ONLY);
        if (float* out = mapped.As<float>())
            std::memcpy(out, vertices.data(), kGridBytes);
    }

    std::vector<uint32_t> indices;
    // The last cell begins one column before the last vertex: 10 columns from start column 1 use
    // vertices 1 to 10 and cells 1 to 9.
    const int lastColumn = m_startX + static_cast<int>(m_rect.right - m_rect.left) - 2;
    const int lastRow = m_startY + static_cast<int>(m_rect.bottom - m_rect.top) - 2;
    for (int r = m_startY; r <= lastRow; ++r) {
        for (int c = m_startX; c <= lastColumn; ++c) {
            const uint32_t a = static_cast<uint32_t>(r * kGridSide + c);
            const uint32_t b = a + 1;
            const uint32_t d = a + kGridSide;
            const uint32_t e = d + 1;
            // Splits the cell along the diagonal from upper right to lower left. The two triangles
            // wind in opposite directions, so culling by facing would drop one of each pair.
            indices.insert(indices.end(), {a, b, d, b, d, e});
        }
    }
    UploadIndices(indices);
}

void SurfaceObject::SurfacePatch::InitPlanePatch(const DepthMap& depth)
{
    m_generation = NextGeneration();
    // The patch has its own coordinates from the start, so it counts as packed and a later
    // OptimizePatch leaves it alone.
    m_state = kPacked;
    m_plane = true;
    const int c0 = m_startX;
    const int c1 = m_startX + static_cast<int>(m_rect.right - m_rect.left) - 1;
    const int r0 = m_startY;
    const int r1 = m_startY + static_cast<int>(m_rect.bottom - m_rect.top) - 1;
    // Grid cells and map pixels of the same four corners, in the same order; the indices at the
    // end rely on upper left, upper right, lower left, lower right.
    const int corners[4][2] = {{c0, r0}, {c1, r0}, {c0, r1}, {c1, r1}};
    const long pixels[4][2] = {{m_rect.left, m_rect.top},
                               {m_rect.right - 1, m_rect.top},
                               {m_rect.left, m_rect.bottom - 1},
                               {m_rect.right - 1, m_rect.bottom - 1}};
    AntiProjectionCalculator calc = FrameCalculator(m_owner->GetCalculator());
    float coords[8];
    float positions[12];
    m_lowestZ = 100;
    m_highestZ = -100;
    for (int i = 0; i < 4; ++i) {
        const float* grid = GetGridPositions() + (corners[i][1] * kGridSide + corners[i][0]) * 3;
        // The texture coordinates are taken before the projection moves x and y, so the picture
        // stays tied to the map pixel and not to the shifted vertex.
        coords[2 * i] = grid[0];
        coords[2 * i + 1] = grid[1];
        float x = grid[0];
        float y = grid[1];
        const float z = calc.ForwardDepth(Depth(depth, pixels[i][0], pixels[i][1]));
        calc.ForwardLateral(z, x, y);
        positions[3 * i] = x;
        positions[3 * i + 1] = y;
        positions[3 * i + 2] = z;
        // The range of what is drawn: with a placement that offsets z, depth 0 is not z 0.
        m_lowestZ = std::min(m_lowestZ, z);
        m_highestZ = std::max(m_highestZ, z);
    }
    Upload(GL_ARRAY_BUFFER, m_texCoordBuffer, coords, sizeof(coords));
    Upload(GL_ARRAY_BUFFER, m_vertexBuffer, positions, sizeof(positions));
    m_packedVertices = 4;
    UploadIndices({0, 1, 2, 1, 2, 3});
}

// Reaches the packed form directly, without uploading a full grid and reading it back as
// OptimizePatch does. The quad map must already hold the levels for this patch.
void SurfaceObject::SurfacePatch::InitSimplifiedPatch(const DepthMap& depth, const QuadMap& quad)
{
    m_generation = NextGeneration();
    m_plane = false;
    std::vector<uint32_t> indices;
    CreateMeshFromQuadMap(quad, VxPoint<long>(m_rect.left, m_rect.top), RootLevel(), indices);

    // The range covers every pixel of the patch, as the full grid's does; only the vertices
    // the mesh uses are computed, numbered in the order of first use.
    AntiProjectionCalculator calc = FrameCalculator(m_owner->GetCalculator());
    m_lowestZ = 100;
    m_highestZ = -100;
    for (long y = m_rect.top; y < m_rect.bottom; ++y) {
        for (long x = m_rect.left; x < m_rect.right; ++x) {
            const float z = calc.ForwardDepth(Depth(depth, x, y));
            m_lowestZ = std::min(m_lowestZ, z);
            m_highestZ = std::max(m_highestZ, z);
        }
    }
    const float* grid = GetGridPositions();
    // Holds the new index plus 1, so that 0 can mean not used yet. If old vertex 40 is met first,
    // it is stored as vertex 0, renumber[40] becomes 1, and each later 40 in the list turns into 0
    // without a second copy.
    std::vector<uint32_t> renumber(kGridVertices, 0);
    std::vector<float> vertices;
    std::vector<float> coords;
    vertices.reserve(static_cast<size_t>(kGridVertices) * 3);
    coords.reserve(static_cast<size_t>(kGridVertices) * 2);
    for (uint32_t& index : indices) {
        const uint32_t old = index;
        if (renumber[old] == 0) {
            const int column = static_cast<int>(old % kGridSide);
            const int row = static_cast<int>(old / kGridSide);
            float x = grid[old * 3];
            float y = grid[old * 3 + 1];
            const float z = calc.ForwardDepth(Depth(depth, MapX(column), MapY(row)));
            calc.ForwardLateral(z, x, y);
            vertices.insert(vertices.end(), {x, y, z});
            coords.insert(coords.end(), {grid[old * 3], grid[old * 3 + 1]});
            renumber[old] = static_cast<uint32_t>(vertices.size() / 3);
        }
        index = renumber[old] - 1;
    }
    Upload(GL_ARRAY_BUFFER, m_vertexBuffer, vertices.data(),
           static_cast<long>(vertices.size() * sizeof(float)));
    Upload(GL_ARRAY_BUFFER, m_texCoordBuffer, coords.data(),
           static_cast<long>(coords.size() * sizeof(float)));
    m_packedVertices = static_cast<long>(vertices.size() / 3);
    UploadIndices(indices);
    m_state = kPacked;
}

// Returns true when the whole cell is flat and writes nothing in that case: the caller records the
// level, perhaps as part of a larger flat cell. On false, the flat children have been written to
// quad with their own level. When the root cell itself returns true, its level is therefore still
// to be recorded by whoever made the first call.
bool SurfaceObject::SurfacePatch::CreateQuadMap(const DepthMap& depth, QuadMap& quad,
                                                VxPoint<long> cell, int level)
{
    const long x = cell.x;
    const long y = cell.y;
    // Cells span the gaps between vertices, so none can start on the last column or row.
    if (x >= m_rect.right - 1 || y >= m_rect.bottom - 1)
        return false;
    if (level == 0)
        return true;
    const long s = 1L << level;
    const long h = s >> 1;
    const VxPoint<long> children[4] = {{x, y}, {x + h, y}, {x + h, y + h}, {x, y + h}};
    bool flat[4];
    // Works out the children's answers in place: a child of level 0 is flat exactly when it starts
    // before the last column and row.
    if (level == 1) {
        const bool nextColumn = x + 1 < m_rect.right - 1;
        const bool nextRow = y + 1 < m_rect.bottom - 1;
        flat[0] = true;
        flat[1] = nextColumn;
        flat[2] = nextColumn && nextRow;
        flat[3] = nextRow;
    } else {
        // Every child is visited: a child that is not flat writes its own children's levels.
        for (int i = 0; i < 4; ++i)
            flat[i] = CreateQuadMap(depth, quad, children[i], level - 1);
    }
    // Four flat children also mean that the cell ends within the rect, since a flat cell has no
    // part beyond the last vertex. The reads at x + s and y + s thus stay on the patch's pixels.
    if (flat[0] && flat[1] && flat[2] && flat[3]) {
        const float a = Depth(depth, x, y);
        const float b = Depth(depth, x + h, y);
        const float c = Depth(depth, x + s, y);
        const float d = Depth(depth, x, y + h);
        const float e = Depth(depth, x + s, y + h);
        const float f = Depth(depth, x, y + s);
        const float g = Depth(depth, x + h, y + s);
        const float k = Depth(depth, x + s, y + s);
        const float dx = b - a;
        const float dy = d - a;
        // Compares each half step along the cell's four sides with the first step in the same
        // direction. Depths 10, 12, 14 along the top deviate by 0, while 10, 12, 15 deviate by 1
        // and need a tolerance of at least 1.
        const float deviations[6] = {c - b - dx, g - f - dx, k - g - dx,
                                     f - d - dy, e - c - dy, k - e - dy};
        bool planar = true;
        // A NaN deviation fails this comparison, so the cell is split rather than flattened.
        for (float dev : deviations)
            planar = planar && std::fabs(static_cast<double>(dev)) <= m_tolerance;
        if (planar)
            return true;
    }
    for (int i = 0; i < 4; ++i) {
        if (!flat[i])
            continue;
        // The level is written to every pixel of the child, not just its corner, because the mesh
        // builder looks up neighbours at pixels along their edges. The rect can start at -1, so
        // quad must accept that row and column.
        for (long py = children[i].y; py < children[i].y + h; ++py)
            for (long px = children[i].x; px < children[i].x + h; ++px)
                quad.Pixel(static_cast<int32_t>(px), static_cast<int32_t>(py)).v =
                    static_cast<unsigned char>(level - 1);
    }
    return false;
}

// Moves the patch from full grid through simplified indices to packed buffers. A packed patch is
// left as it is, so repeated calls do nothing more.
void SurfaceObject::SurfacePatch::OptimizePatch(const DepthMap&, const QuadMap& quad)
{
    if (m_state == kFullGrid) {
        std::vector<uint32_t> indices;
        indices.reserve(
            static_cast<size_t>((m_rect.right - m_rect.left) * (m_rect.bottom - m_rect.top) * 6));
        CreateMeshFromQuadMap(quad, VxPoint<long>(m_rect.left, m_rect.top), RootLevel(), indices);
        VxSharedOpenGLContext::GetInstance()->SetCurrent();
        UploadIndices(indices);
        m_generation = NextGeneration();
        m_state = kSimplifiedIndices;
    }
    if (m_state == kFullGrid || m_state == kSimplifiedIndices) {
        // The state may change only after this call: while it is not packed, ReadTexCoords takes
        // the coordinates from the shared grid, and the patch's own buffer is not filled yet.
        OptimizeGlBuffers();
        m_state = kPacked;
    }
}

// Descends until a cell is no larger than the level stored at its upper-left pixel, then emits its
// triangles. Cells with finer neighbours get extra vertices on the shared edge, so that both sides
// use the same points and no crack opens between them.
void SurfaceObject::SurfacePatch::CreateMeshFromQuadMap(const QuadMap& quad, VxPoint<long> cell,
                                                        int level, std::vector<uint32_t>& out) const
{
    const long x = cell.x;
    const long y = cell.y;
    if (x >= m_rect.right - 1 || y >= m_rect.bottom - 1)
        return;
    if (level > Level(quad, x, y)) {
        const long h = 1L << (level - 1);
        CreateMeshFromQuadMap(quad, {x, y}, level - 1, out);
        CreateMeshFromQuadMap(quad, {x + h, y}, level - 1, out);
        CreateMeshFromQuadMap(quad, {x + h, y + h}, level - 1, out);
        CreateMeshFromQuadMap(quad, {x, y + h}, level - 1, out);
        return;
    }
    auto v = [this](long px, long py) { return static_cast<uint32_t>(GridIndex(px, py)); };
    if (level == 0) {
        out.insert(out.end(),
                   {v(x, y), v(x + 1, y), v(x, y + 1), v(x + 1, y), v(x, y + 1), v(x + 1, y + 1)});
        return;
    }
    const long s = 1L << level;
    // Distance to the next vertex on an edge, set by the neighbour across it but at most this
    // cell's side. A coarser neighbour adds no vertex here; it takes up this cell's finer steps
    // when its own turn comes.
    auto step = [&](long px, long py) { return std::min(s, Step(Level(quad, px, py))); };

    // Upper-left fan over the left and top edges; ties advance along the top edge.
    {
        long a = step(x - 1, y);
        long b = step(x, y - 1);
        VxPoint<long> apex(x, y);
        VxPoint<long> left(x, y + a);
        VxPoint<long> top(x + b, y);
        // Each round emits one triangle and advances the edge that keeps both distances closer.
        // With s = 2 and two equal neighbours, a = b = 2 gives a single triangle. With a left
        // neighbour of level 0, a = 1 and b = 2: the first triangle ends at (x, y + 1), the second
        // goes on to (x, y + 2), and then the tie moves the apex to the far corner and ends the
        // loop.
        while (true) {
            out.insert(out.end(), {v(apex.x, apex.y), v(left.x, left.y), v(top.x, top.y)});
            const long nextA = std::min(s, a + Step(Level(quad, x - 1, y + a)));
            const long nextB = std::min(s, b + Step(Level(quad, x + b, y - 1)));
            if (std::labs(nextA - b) < std::labs(a - nextB)) {
                apex = left;
                left = VxPoint<long>(x, y + nextA);
                a = nextA;
            } else {
                apex = top;
                top = VxPoint<long>(x + nextB, y);
                b = nextB;
            }
            if (apex.x >= x + s || apex.y >= y + s)
                break;
        }
    }
    // Lower-right fan over the right and bottom edges; ties advance along the bottom edge.
    {
        // This fan walks up and to the left from the opposite corner. A cell covers pixels from
        // its upper-left corner on, so the neighbour that comes next lies one pixel before the
        // vertex reached, hence the - 1 here and in the steps below.
        long r = step(x + s, y + s - 1);
        long t = step(x + s - 1, y + s);
        VxPoint<long> apex(x + s, y + s);
        VxPoint<long> right(x + s, y + s - r);
        VxPoint<long> bottom(x + s - t, y + s);
        while (true) {
            out.insert(out.end(), {v(apex.x, apex.y), v(right.x, right.y), v(bottom.x, bottom.y)});
            const long nextR = std::min(s, r + Step(Level(quad, x + s, y + s - r - 1)));
            const long nextT = std::min(s, t + Step(Level(quad, x + s - t - 1, y + s)));
            if (std::labs(nextR - t) < std::labs(r - nextT)) {
                apex = right;
                right = VxPoint<long>(x + s, y + s - nextR);
                r = nextR;
            } else {
                apex = bottom;
                bottom = VxPoint<long>(x + s - nextT, y + s);
                t = nextT;
            }
            if (apex.x <= x || apex.y <= y)
                break;
        }
    }
}

// Drops the vertices that the simplified indices no longer use and gives the patch its own texture
// coordinates. The indices are rewritten in place, so their number and m_indexCount stay the same.
void SurfaceObject::SurfacePatch::OptimizeGlBuffers()
{
    m_generation = NextGeneration();
    // Both reads come before the uploads, which replace the buffers with the shorter lists.
    std::vector<float> oldVertices = ReadVertices();
    std::vector<float> oldCoords = ReadTexCoords();
    const long oldCount = static_cast<long>(oldVertices.size() / 3);

    std::vector<uint32_t> renumber(kGridVertices, 0);
    std::vector<float> vertices;
    std::vector<float> coords;
    {
        MappedBuffer indices(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer, GL_READ_WRITE);
        uint32_t* index = indices.As<uint32_t>();
        const long count = indices.Count(sizeof(uint32_t));
        for (long i = 0; i < count; ++i) {
            const uint32_t old = index[i];
            if (old >= renumber.size() || static_cast<long>(old) >= oldCount)
                continue; // cannot happen with indices this patch made
            if (renumber[old] == 0) {
                vertices.insert(vertices.end(), &oldVertices[old * 3], &oldVertices[old * 3] + 3);
                coords.insert(coords.end(), &oldCoords[old * 2], &oldCoords[old * 2] + 2);
                renumber[old] = static_cast<uint32_t>(vertices.size() / 3);
            }
            index[i] = renumber[old] - 1;
        }
    }
    Upload(GL_ARRAY_BUFFER, m_vertexBuffer, vertices.data(),
           static_cast<long>(vertices.size() * sizeof(float)));
    Upload(GL_ARRAY_BUFFER, m_texCoordBuffer, coords.data(),
           static_cast<long>(coords.size() * sizeof(float)));
    m_packedVertices = static_cast<long>(vertices.size() / 3);
}

// Moves the stored vertices from one projection to another without the depth map. oldCalculator
// must be the one they were last projected with, and the owner must already hold the new one.
// Indices and texture coordinates do not change.
void SurfaceObject::SurfacePatch::FixAntiProjection(const AntiProjectionCalculator& oldCalculator)
{
    m_generation = NextGeneration();
    m_lowestZ = 100;
    m_highestZ = -100;
    std::vector<float> vertices = ReadVertices();
    AntiProjectionCalculator from = FrameCalculator(oldCalculator);
    AntiProjectionCalculator to = FrameCalculator(m_owner->GetCalculator());
    for (size_t i = 0; i + 2 < vertices.size(); i += 3) {
        float& x = vertices[i];
        float& y = vertices[i + 1];
        float& z = vertices[i + 2];
        // The steps undo the forward order: x and y are restored while z is still the old one, and
        // only then is z turned back into a depth.
        from.InverseLateral(z, x, y);
        const float d = from.InverseDepth(z);
        z = to.ForwardDepth(d);
        to.ForwardLateral(z, x, y);
        m_lowestZ = std::min(m_lowestZ, z);
        m_highestZ = std::max(m_highestZ, z);
    }
    Upload(GL_ARRAY_BUFFER, m_vertexBuffer, vertices.data(),
           static_cast<long>(vertices.size() * sizeof(float)));
}

void SurfaceObject::SurfacePatch::Draw(VxOpenGLContext*)
{
    if (m_indexCount == 0)
        return;
    const VxSize<float> scale = GetFrameScale();
    const VxSize<float> offset = GetFrameOffset();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // OpenGL applies the later call first, so a grid position p ends up at offset + scale * p.
    glTranslatef(offset.width, offset.height, 0.0f);
    glScalef(scale.width, scale.height, 1.0f);
    // The grid positions stand for the same uniform place in all three textures.
    GLint activeUnit = GL_TEXTURE0;
    // The loop changes the active unit, so the caller's choice is saved and put back, here and
    // again after the matrices are popped.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    for (int unit = 0; unit < 3; ++unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();
        glTranslatef(offset.width, offset.height, 0.0f);
        glScalef(scale.width, scale.height, 1.0f);
    }
    glActiveTexture(static_cast<GLenum>(activeUnit));
    glMatrixMode(GL_MODELVIEW);

    // The pointer calls below capture the buffer bound at that moment, and their null pointer
    // means offset 0 in it. Each buffer must therefore be bound before its pointer is set.
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    const bool own = m_state == kPacked;
    glBindBuffer(GL_ARRAY_BUFFER, own ? m_texCoordBuffer : GetGridBuffer());
    for (int unit = 0; unit < 3; ++unit) {
        glClientActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        // Own coordinates are two packed floats, 8 bytes apart. The shared grid stores x, y and z,
        // so its vertices are 12 bytes apart and z is skipped.
        glTexCoordPointer(2, GL_FLOAT, own ? 8 : 12, nullptr);
    }
    glClientActiveTexture(GL_TEXTURE0);

    const VxCube<double> box = GetFrameBox();
    // When this returns false only the draw call is left out; the matrices pushed above are still
    // popped below.
    if (VxOpenGL::PrepareForArrayRender(box, VxRect<double>(0.0, 0.0, 1.0, 1.0))) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
        VxOpenGL::glDrawElements(GL_TRIANGLES, m_indexCount, GL_UNSIGNED_INT, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    for (int unit = 2; unit >= 0; --unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
    }
    glActiveTexture(static_cast<GLenum>(activeUnit));
    // glPopMatrix acts on the current matrix mode, so the mode has to return to the model view
    // before the last pop.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

VxCube<double> SurfaceObject::SurfacePatch::GetFrameBox() const
{
    AntiProjectionCalculator calc = FrameCalculator(m_owner->GetCalculator());
    VxCube<double> box;
    bool first = true;
    // The sideways shift depends on z, so the unit square is projected at both ends of the range
    // and the box encloses the two results. It is in the patch's frame, like the vertices.
    for (float z : {m_lowestZ, m_highestZ}) {
        const float zz = calc.ForwardDepth(calc.InverseDepth(z));
        float x0 = 0.0f, y0 = 0.0f, x1 = 1.0f, y1 = 1.0f;
        calc.ForwardLateral(zz, x0, y0);
        calc.ForwardLateral(zz, x1, y1);
        VxCube<double> c;
        c.left = x0;
        c.top = y0;
        c.right = x1;
        c.bottom = y1;
        c.back = zz;
        c.front = zz;
        // The first cube replaces the box, so the default values of an unset box do not widen it.
        if (first)
            box = c;
        else
            box.Union(VxCube<double>(box), c);
        first = false;
    }
    return box;
}

std::vector<uint32_t> SurfaceObject::SurfacePatch::ReadIndices() const
{
    // Returns a copy, which stays valid once the mapping ends; an empty or unmapped buffer gives
    // an empty vector.
    MappedBuffer mapped(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer, GL_READ_ONLY);
    const uint32_t* data = mapped.As<uint32_t>();
    return data ? std::vector<uint32_t>(data, data + mapped.Count(sizeof(uint32_t)))
                : std::vector<uint32_t>();
}

std::vector<float> SurfaceObject::SurfacePatch::ReadVertices() const
{
    MappedBuffer mapped(GL_ARRAY_BUFFER, m_vertexBuffer, GL_READ_ONLY);
    const float* data = mapped.As<float>();
    return data ? std::vector<float>(data, data + mapped.Count(sizeof(float)))
                : std::vector<float>();
}

std::vector<float> SurfaceObject::SurfacePatch::ReadTexCoords() const
{
    if (m_state == kPacked) {
        MappedBuffer mapped(GL_ARRAY_BUFFER, m_texCoordBuffer, GL_READ_ONLY);
        const float* data = mapped.As<float>();
        return data ? std::vector<float>(data, data + mapped.Count(sizeof(float)))
                    : std::vector<float>();
    }
    // Before packing, vertices are still numbered as in the shared grid, so its x and y serve as
    // coordinates, the same two floats Draw reads with its stride of 12.
    std::vector<float> coords(kGridVertices * 2);
    const float* grid = GetGridPositions();
    for (int i = 0; i < kGridVertices; ++i) {
        coords[2 * i] = grid[3 * i];
        coords[2 * i + 1] = grid[3 * i + 1];
    }
    return coords;
}
