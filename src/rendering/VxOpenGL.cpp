#include "rendering/VxOpenGL.h"

#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "image/VxImage.h"
#include "platform/gl/VxEglContext.h"
#include "rendering/VxGL.h"
#include "rendering/VxGLMath.h"
#include "rendering/VxOpenGLTexture.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "rendering/VxTileCulling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

long VxOpenGL::s_maxGlTextureUnits = VxOpenGL::kMaxTextureUnits;
std::map<void*, std::unique_ptr<VxOpenGL::ContextVars>> VxOpenGL::s_contextVarsMap;
std::pair<void*, VxOpenGL::ContextVars*> VxOpenGL::s_lastContextVars(nullptr, nullptr);
const VxRect<long> VxOpenGL::s_noTiles(10000, 10000, -10000, -10000);
// Entry 0 stays empty so that name 0 never names a tiled texture.
std::vector<boost::shared_ptr<VxOpenGLTexture>> VxOpenGL::s_textures(1);

namespace {

long s_lastReplayCount = 0;
bool s_lastStencilPass = false;
bool s_cullTiles = true;
bool s_warmMarking = true;
bool s_arrayPassScissor = true;

// What the replay of the current primitive knows of each tiled unit's visible part: the
// primitive's triangles clipped to the view volume, in clip space with the unit's texture
// coordinates. Units whose primitive cannot be reasoned about (points, lines, outlines,
// projective texture matrices) are not culled.
struct UnitCull
{
    bool valid = false;
    std::vector<VxTileCulling::Polygon> polygons;
};
struct PrimitiveCull
{
    UnitCull units[VxOpenGL::kMaxTextureUnits];
    int viewport[4] = {0, 0, 0, 0};
    // The scissor box in force for the tile passes below the unit being enumerated.
    VxRect<long> scissor;
    // While on, no tile pass has been drawn yet: the next one is drawn whole.
    bool firstPass = false;
    // Whether the primitive is drawn into the frame rather than for a pick.
    bool rendering = true;
    bool scissorOn = false;
};
PrimitiveCull s_cull;

// The triangles of the next array draw, when its caller gave them.
struct ArrayTriangles
{
    const float* positions = nullptr;
    const float* coords = nullptr;
    const uint32_t* indices = nullptr;
    long indexCount = 0;
    uint32_t firstVertex = 0;
    long vertexCount = 0;
};
ArrayTriangles s_arrayTriangles;

// Builds the clipped triangles of unit u for the recorded primitive; false when this unit
// cannot be culled.
bool BuildUnitPolygons(const VxOpenGL::ContextVars& vars, unsigned long n, long u,
                       const double mvp[16], UnitCull& cull)
{
    cull.polygons.clear();
    if (n == 0 || vars.m_operations[0].m_type != VxOpenGL::DrawOperation::kBegin)
        return false;
    GLdouble tm[16];
    ::glGetDoublev(GL_TEXTURE_MATRIX, tm);
    if (tm[3] != 0.0 || tm[7] != 0.0 || tm[15] != 1.0)
        return false;
    static thread_local VxTileCulling::Polygon vertices;
    static thread_local std::vector<std::array<size_t, 3>> triangles;
    vertices.clear();
    bool haveCoord = false;
    double s = 0, t = 0;
    for (unsigned long i = 1; i < n; ++i) {
        const VxOpenGL::DrawOperation& op = vars.m_operations[i];
        if (op.m_type == VxOpenGL::DrawOperation::kTexCoord && long(op.m_params[0].u) == u) {
            const double rs = op.m_params[1].f, rt = op.m_params[2].f;
            s = tm[0] * rs + tm[4] * rt + tm[12];
            t = tm[1] * rs + tm[5] * rt + tm[13];
            haveCoord = true;
        } else if (op.m_type == VxOpenGL::DrawOperation::kVertex) {
            if (!haveCoord)
                return false;
            const double x = op.m_params[0].f, y = op.m_params[1].f, z = op.m_params[2].f;
            vertices.push_back({mvp[0] * x + mvp[4] * y + mvp[8] * z + mvp[12],
                                mvp[1] * x + mvp[5] * y + mvp[9] * z + mvp[13],
                                mvp[2] * x + mvp[6] * y + mvp[10] * z + mvp[14],
                                mvp[3] * x + mvp[7] * y + mvp[11] * z + mvp[15], s, t});
        }
    }
    if (!VxTileCulling::Triangulate(vars.m_operations[0].m_params[0].u, vertices.size(), triangles))
        return false;
    for (const auto& tri : triangles) {
        VxTileCulling::Polygon polygon = {vertices[tri[0]], vertices[tri[1]], vertices[tri[2]]};
        VxTileCulling::ClipToViewSides(polygon);
        if (!polygon.empty())
            cull.polygons.push_back(std::move(polygon));
    }
    return true;
}

// What the tile passes of an array draw of triangles need from the triangles its caller gave:
// the triangles that can show in the view, and for each culled unit the range of tiles each
// triangle's coordinates reach, one texel wider as a filtered fragment reads. A pass then
// draws only the triangles that reach its tile in every culled unit: any other triangle
// would read some unit's transparent border over its whole surface.
struct ArraySubsets
{
    bool on = false;
    std::vector<uint32_t> visible;
    // The vertices in clip space, and per triangle whether it crosses a side of the view:
    // only such a triangle's coordinates are clipped to what the view shows.
    std::vector<double> clip;
    std::vector<uint8_t> crossing;
    std::vector<std::array<int32_t, 4>> reach[VxOpenGL::kMaxTextureUnits];
    // Each vertex's coordinates through each culled unit's texture matrix.
    std::vector<double> st[VxOpenGL::kMaxTextureUnits];
    // The triangles left after the units enumerated so far chose their tiles.
    std::vector<uint32_t> kept[VxOpenGL::kMaxTextureUnits];
    const std::vector<uint32_t>* current = nullptr;
    std::vector<uint32_t> indices;
};
ArraySubsets s_subsets;

// Where the triangle with these clip-space corners lies against the view's four sides, with
// room for the GL's own rounding of the corners: wholly beyond one of them (-1), wholly
// inside them all (0), or across one (1).
int AgainstViewSides(const double* a, const double* b, const double* c)
{
    const double* corners[3] = {a, b, c};
    bool inside = true;
    for (int axis = 0; axis < 2; ++axis)
        for (double sign : {1.0, -1.0}) {
            bool beyond = true;
            for (const double* p : corners) {
                const double d = sign * p[axis] - p[3];
                const double room = 1e-5 * (std::abs(p[axis]) + std::abs(p[3]));
                beyond = beyond && d > room;
                inside = inside && d < -room;
            }
            if (beyond)
                return -1;
        }
    return inside ? 0 : 1;
}

// The triangles of the given array that can show in the view; false when an index lies
// outside the given vertices.
bool FindVisibleTriangles(const ArrayTriangles& array, const double mvp[16],
                          std::vector<uint32_t>& visible)
{
    visible.clear();
    std::vector<double>& clip = s_subsets.clip;
    clip.resize(size_t(std::max(array.vertexCount, 0L)) * 4);
    s_subsets.crossing.resize(size_t(std::max(array.indexCount / 3, 0L)));
    for (long v = 0; v < array.vertexCount; ++v) {
        const float* p = array.positions + size_t(v) * 3;
        const double x = p[0], y = p[1], z = p[2];
        double* c = clip.data() + size_t(v) * 4;
        c[0] = mvp[0] * x + mvp[4] * y + mvp[8] * z + mvp[12];
        c[1] = mvp[1] * x + mvp[5] * y + mvp[9] * z + mvp[13];
        c[2] = mvp[2] * x + mvp[6] * y + mvp[10] * z + mvp[14];
        c[3] = mvp[3] * x + mvp[7] * y + mvp[11] * z + mvp[15];
    }
    for (long k = 0; k + 2 < array.indexCount; k += 3) {
        const uint32_t* t = array.indices + k;
        for (int j = 0; j < 3; ++j)
            if (t[j] < array.firstVertex || long(t[j] - array.firstVertex) >= array.vertexCount)
                return false;
        const double* a = clip.data() + size_t(t[0] - array.firstVertex) * 4;
        const double* b = clip.data() + size_t(t[1] - array.firstVertex) * 4;
        const double* c = clip.data() + size_t(t[2] - array.firstVertex) * 4;
        const int side = AgainstViewSides(a, b, c);
        if (side >= 0)
            visible.push_back(uint32_t(k / 3));
        s_subsets.crossing[size_t(k / 3)] = side > 0;
    }
    return true;
}

// The tiles of the texture's current level each visible triangle's coordinates reach through
// the current texture matrix, and the coordinate box of them all; false when the matrix is
// projective.
bool FindTileReach(const ArrayTriangles& array, const std::vector<uint32_t>& visible,
                   VxOpenGLTexture* texture, std::vector<std::array<int32_t, 4>>& reach,
                   std::vector<double>& st, VxRect<double>& shown, bool& anyShown)
{
    GLdouble tm[16];
    ::glGetDoublev(GL_TEXTURE_MATRIX, tm);
    if (tm[3] != 0.0 || tm[7] != 0.0 || tm[15] != 1.0)
        return false;
    st.resize(size_t(std::max(array.vertexCount, 0L)) * 2);
    for (long v = 0; v < array.vertexCount; ++v) {
        const float* c = array.coords + size_t(v) * 2;
        const double rs = c[0], rt = c[1];
        st[size_t(v) * 2] = tm[0] * rs + tm[4] * rt + tm[12];
        st[size_t(v) * 2 + 1] = tm[1] * rs + tm[5] * rt + tm[13];
    }
    const VxSize<double> level = texture->GetImageSize(-1);
    const double ds = 1.0 / std::max(level.width, 1.0), dt = 1.0 / std::max(level.height, 1.0);
    reach.resize(size_t(array.indexCount / 3));
    anyShown = false;
    static thread_local VxTileCulling::Polygon polygon;
    for (uint32_t k : visible) {
        const uint32_t* t = array.indices + size_t(k) * 3;
        double box[4] = {1e300, 1e300, -1e300, -1e300};
        if (!s_subsets.crossing[k]) {
            for (int j = 0; j < 3; ++j) {
                const double* p = st.data() + size_t(t[j] - array.firstVertex) * 2;
                box[0] = std::min(box[0], p[0]);
                box[1] = std::min(box[1], p[1]);
                box[2] = std::max(box[2], p[0]);
                box[3] = std::max(box[3], p[1]);
            }
        } else {
            // Across a side of the view: only the coordinates of the part inside it.
            polygon.clear();
            for (int j = 0; j < 3; ++j) {
                const size_t v = t[j] - array.firstVertex;
                const double* c = s_subsets.clip.data() + v * 4;
                polygon.push_back({c[0], c[1], c[2], c[3], st[v * 2], st[v * 2 + 1]});
            }
            VxTileCulling::ClipToViewSides(polygon);
            if (polygon.empty()) {
                reach[k] = {1, 1, 0, 0};
                continue;
            }
            for (const VxTileCulling::ClipVertex& p : polygon) {
                box[0] = std::min(box[0], p.s);
                box[1] = std::min(box[1], p.t);
                box[2] = std::max(box[2], p.s);
                box[3] = std::max(box[3], p.t);
            }
        }
        if (!anyShown)
            shown = VxRect<double>(box[0], box[1], box[2], box[3]);
        else
            shown = VxRect<double>(std::min(shown.left, box[0]), std::min(shown.top, box[1]),
                                   std::max(shown.right, box[2]), std::max(shown.bottom, box[3]));
        anyShown = true;
        const VxSize<long> a = texture->GetTileForCoords(box[0] - ds, box[1] - dt);
        const VxSize<long> b = texture->GetTileForCoords(box[2] + ds, box[3] + dt);
        reach[k] = {int32_t(a.width), int32_t(a.height), int32_t(b.width), int32_t(b.height)};
    }
    return true;
}

// Whether the recorded primitive is one triangle, or one quadrilateral whose corners all turn
// the same way on the screen, each at least half a pixel off the line through its neighbours:
// then no pixel gets two of its fragments, whichever diagonal the rasteriser splits it along
// and however it rounds the corners. Corners at or behind the eye count as not known.
bool CoversNoPixelTwice(const VxOpenGL::ContextVars& vars, unsigned long n, const double mvp[16],
                        const int viewport[4])
{
    if (n == 0 || vars.m_operations[0].m_type != VxOpenGL::DrawOperation::kBegin)
        return false;
    double corners[4][2];
    size_t count = 0;
    for (unsigned long i = 1; i < n; ++i) {
        const VxOpenGL::DrawOperation& op = vars.m_operations[i];
        if (op.m_type != VxOpenGL::DrawOperation::kVertex)
            continue;
        if (count == 4)
            return false;
        const double x = op.m_params[0].f, y = op.m_params[1].f, z = op.m_params[2].f;
        const double cx = mvp[0] * x + mvp[4] * y + mvp[8] * z + mvp[12];
        const double cy = mvp[1] * x + mvp[5] * y + mvp[9] * z + mvp[13];
        const double cw = mvp[3] * x + mvp[7] * y + mvp[11] * z + mvp[15];
        if (!(cw > 0) || !std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(cw))
            return false;
        corners[count][0] = (cx / cw + 1.0) * 0.5 * viewport[2];
        corners[count][1] = (cy / cw + 1.0) * 0.5 * viewport[3];
        ++count;
    }
    const unsigned long mode = vars.m_operations[0].m_params[0].u;
    const bool triangles = mode == GL_TRIANGLES || mode == GL_TRIANGLE_STRIP ||
                           mode == GL_TRIANGLE_FAN || mode == GL_POLYGON;
    if (count == 3 && triangles)
        return true;
    if (count != 4)
        return false;
    // The corners in order around the outline.
    size_t order[4] = {0, 1, 2, 3};
    if (mode == GL_TRIANGLE_STRIP || mode == GL_QUAD_STRIP) {
        order[2] = 3;
        order[3] = 2;
    } else if (mode != GL_QUADS && mode != GL_TRIANGLE_FAN && mode != GL_POLYGON) {
        return false;
    }
    int turn = 0;
    for (size_t k = 0; k < 4; ++k) {
        const double* a = corners[order[k]];
        const double* b = corners[order[(k + 1) % 4]];
        const double* c = corners[order[(k + 2) % 4]];
        const double cross = (b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0]);
        const double span = std::hypot(c[0] - a[0], c[1] - a[1]);
        // cross / span: how far b lies from the line through a and c.
        if (!(std::abs(cross) >= 0.5 * span) || span <= 0)
            return false;
        const int side = cross > 0 ? 1 : -1;
        if (turn != 0 && side != turn)
            return false;
        turn = side;
    }
    return true;
}

void SetEnabled(GLenum capability, bool on)
{
    if (on)
        ::glEnable(capability);
    else
        ::glDisable(capability);
}

// The parts of the fixed-function state a replay changes around its passes.
struct StencilState
{
    bool enabled = false;
    GLint func[2] = {GL_ALWAYS, GL_ALWAYS}, ref[2] = {}, mask[2] = {~0, ~0};
    GLint fail[2] = {GL_KEEP, GL_KEEP}, depthFail[2] = {GL_KEEP, GL_KEEP},
          depthPass[2] = {GL_KEEP, GL_KEEP};

    static StencilState Read()
    {
        StencilState s;
        s.enabled = ::glIsEnabled(GL_STENCIL_TEST);
        ::glGetIntegerv(GL_STENCIL_FUNC, &s.func[0]);
        ::glGetIntegerv(GL_STENCIL_REF, &s.ref[0]);
        ::glGetIntegerv(GL_STENCIL_VALUE_MASK, &s.mask[0]);
        ::glGetIntegerv(GL_STENCIL_FAIL, &s.fail[0]);
        ::glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &s.depthFail[0]);
        ::glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &s.depthPass[0]);
        ::glGetIntegerv(GL_STENCIL_BACK_FUNC, &s.func[1]);
        ::glGetIntegerv(GL_STENCIL_BACK_REF, &s.ref[1]);
        ::glGetIntegerv(GL_STENCIL_BACK_VALUE_MASK, &s.mask[1]);
        ::glGetIntegerv(GL_STENCIL_BACK_FAIL, &s.fail[1]);
        ::glGetIntegerv(GL_STENCIL_BACK_PASS_DEPTH_FAIL, &s.depthFail[1]);
        ::glGetIntegerv(GL_STENCIL_BACK_PASS_DEPTH_PASS, &s.depthPass[1]);
        return s;
    }
    void Write() const
    {
        SetEnabled(GL_STENCIL_TEST, enabled);
        const GLenum faces[2] = {GL_FRONT, GL_BACK};
        for (int f = 0; f < 2; ++f) {
            ::glStencilFuncSeparate(faces[f], static_cast<GLenum>(func[f]), ref[f],
                                    static_cast<GLuint>(mask[f]));
            ::glStencilOpSeparate(faces[f], static_cast<GLenum>(fail[f]),
                                  static_cast<GLenum>(depthFail[f]),
                                  static_cast<GLenum>(depthPass[f]));
        }
    }
};

struct ScissorState
{
    bool enabled = false;
    GLint box[4] = {};

    static ScissorState Read()
    {
        ScissorState s;
        s.enabled = ::glIsEnabled(GL_SCISSOR_TEST);
        ::glGetIntegerv(GL_SCISSOR_BOX, s.box);
        return s;
    }
    void Write() const
    {
        SetEnabled(GL_SCISSOR_TEST, enabled);
        ::glScissor(box[0], box[1], box[2], box[3]);
    }
};

struct BlendState
{
    bool enabled = false;
    GLint rgb = GL_FUNC_ADD, alpha = GL_FUNC_ADD;
    GLint srcRgb = GL_ONE, dstRgb = GL_ZERO, srcAlpha = GL_ONE, dstAlpha = GL_ZERO;

    static BlendState Read()
    {
        BlendState s;
        s.enabled = ::glIsEnabled(GL_BLEND);
        ::glGetIntegerv(GL_BLEND_EQUATION_RGB, &s.rgb);
        ::glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &s.alpha);
        ::glGetIntegerv(GL_BLEND_SRC_RGB, &s.srcRgb);
        ::glGetIntegerv(GL_BLEND_DST_RGB, &s.dstRgb);
        ::glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.srcAlpha);
        ::glGetIntegerv(GL_BLEND_DST_ALPHA, &s.dstAlpha);
        return s;
    }
    void Write() const
    {
        SetEnabled(GL_BLEND, enabled);
        ::glBlendEquationSeparate(static_cast<GLenum>(rgb), static_cast<GLenum>(alpha));
        ::glBlendFuncSeparate(static_cast<GLenum>(srcRgb), static_cast<GLenum>(dstRgb),
                              static_cast<GLenum>(srcAlpha), static_cast<GLenum>(dstAlpha));
    }
};

// Whether every fragment of the untextured primitive passes the alpha test: only for a
// primitive of one colour without lighting, whose alpha is the current colour's or 1, and only
// with room to spare over the reference for the framebuffer's rounding. An array draw has one
// colour without a colour array; a primitive between begin and end has one without colours of
// its own, and its units' alpha is that colour's or 1 unless some unit combines its own.
bool UntexturedAlphaPasses(const VxOpenGL::ContextVars& vars, unsigned long n, bool arrayDraw,
                           long units)
{
    if (::glIsEnabled(GL_LIGHTING))
        return false;
    if (arrayDraw) {
        if (::glIsEnabled(GL_COLOR_ARRAY))
            return false;
    } else {
        for (unsigned long i = 0; i < n; ++i)
            if (vars.m_operations[i].m_type == VxOpenGL::DrawOperation::kColor)
                return false;
        GLint active = GL_TEXTURE0;
        ::glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        bool combines = false;
        for (long u = 0; u < units && !combines; ++u) {
            if (!vars.m_textureUnitEnabled[u])
                continue;
            ::glActiveTexture(static_cast<GLenum>(GL_TEXTURE0_ARB + u));
            GLint mode = GL_MODULATE;
            ::glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
            combines = mode == GL_COMBINE;
        }
        ::glActiveTexture(static_cast<GLenum>(active));
        if (combines)
            return false;
    }
    GLint func = GL_ALWAYS;
    GLfloat ref = 0, colour[4] = {1, 1, 1, 1};
    ::glGetIntegerv(GL_ALPHA_TEST_FUNC, &func);
    ::glGetFloatv(GL_ALPHA_TEST_REF, &ref);
    ::glGetFloatv(GL_CURRENT_COLOR, colour);
    if (func == GL_ALWAYS)
        return true;
    const float alpha = std::clamp(colour[3], 0.0f, 1.0f);
    return (func == GL_GREATER || func == GL_GEQUAL) && alpha > ref + 2.0f / 255.0f;
}

// The coordinate box of tile (x, y) of the texture's current level, one texel wider on every
// side: a filtered fragment just outside the tile still reads its edge texels.
VxRect<double> TileTextureBox(VxOpenGLTexture* texture, long x, long y)
{
    const VxSize<double> level = texture->GetImageSize(-1);
    const VxSize<long> tile = VxOpenGLTexture::GetTileSize();
    const double w = std::max(level.width, 1.0), h = std::max(level.height, 1.0);
    return VxRect<double>(double(x * tile.width - 1) / w, double(y * tile.height - 1) / h,
                          double((x + 1) * tile.width + 1) / w,
                          double((y + 1) * tile.height + 1) / h);
}

// The most triangles a tile pass of an array draw finds the window box of.
constexpr size_t kScissoredTriangles = 64;

// The window rectangle that holds every fragment of the given triangles of the current array
// draw whose coordinates through unit u fall inside texBox; false when there is none.
bool KeptWindowBounds(const std::vector<uint32_t>& kept, long u, const VxRect<double>& texBox,
                      VxRect<long>& window)
{
    static thread_local std::vector<VxTileCulling::Polygon> polygons;
    const ArrayTriangles& array = s_arrayTriangles;
    const std::vector<double>& st = s_subsets.st[u];
    polygons.resize(kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        const uint32_t k = kept[i];
        const uint32_t* t = array.indices + size_t(k) * 3;
        VxTileCulling::Polygon& polygon = polygons[i];
        polygon.clear();
        for (int j = 0; j < 3; ++j) {
            const size_t v = t[j] - array.firstVertex;
            const double* c = s_subsets.clip.data() + v * 4;
            polygon.push_back({c[0], c[1], c[2], c[3], st[v * 2], st[v * 2 + 1]});
        }
        if (s_subsets.crossing[k])
            VxTileCulling::ClipToViewSides(polygon);
    }
    return VxTileCulling::WindowBounds(polygons, texBox, s_cull.viewport, window);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Operations and records

void VxOpenGL::DrawOperation::Do() const
{
    switch (m_type) {
    case kBegin:
        ::glBegin(static_cast<GLenum>(m_params[0].u));
        break;
    case kEnd:
        ::glEnd();
        break;
    case kTexCoord:
        ::glMultiTexCoord2f(GL_TEXTURE0_ARB + m_params[0].u, m_params[1].f, m_params[2].f);
        break;
    case kVertex:
        ::glVertex3f(m_params[0].f, m_params[1].f, m_params[2].f);
        break;
    case kColor:
        ::glColor4f(m_params[0].f, m_params[1].f, m_params[2].f, m_params[3].f);
        break;
    case kDrawElements:
        ::glDrawElements(static_cast<GLenum>(m_params[0].u), m_params[1].i,
                         static_cast<GLenum>(m_params[2].u), m_indices);
        break;
    case kDrawArrays:
        ::glDrawArrays(static_cast<GLenum>(m_params[0].u), m_params[1].i, m_params[2].i);
        break;
    }
}

VxOpenGL::ContextVars::ContextVars() : m_operations(50)
{
    for (auto& r : m_tileRanges)
        r = VxRect<long>(0, 0, 0, 0);
}

void VxOpenGL::ContextVars::ValidateEnoughDrawOperations()
{
    if (m_numOperations >= m_operations.size())
        m_operations.emplace_back();
}

void VxOpenGL::Record(ContextVars* vars, const DrawOperation& op)
{
    vars->ValidateEnoughDrawOperations();
    vars->m_operations[vars->m_numOperations] = op;
    ++vars->m_numOperations;
}

VxOpenGL::ContextVars* VxOpenGL::GetCurContextVars()
{
    void* current = VxGL::EglContext::CurrentHandle();
    // With no context current there is nothing to draw into; no record is handed out, so
    // that no later context inherits what was recorded meanwhile.
    if (!current)
        return nullptr;
    static std::once_flag s_unitsOnce;
    std::call_once(s_unitsOnce, [] {
        GLint units = 0;
        ::glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        s_maxGlTextureUnits = std::clamp<long>(units, 1, kMaxTextureUnits);
    });
    if (s_lastContextVars.first == current && s_lastContextVars.second)
        return s_lastContextVars.second;
    auto& slot = s_contextVarsMap[current];
    if (!slot)
        slot = std::make_unique<ContextVars>();
    s_lastContextVars = {current, slot.get()};
    return slot.get();
}

void VxOpenGL::ForgetContext(void* contextHandle)
{
    if (s_lastContextVars.first == contextHandle)
        s_lastContextVars = {nullptr, nullptr};
    s_contextVarsMap.erase(contextHandle);
}

long VxOpenGL::GetMaxTextureUnits()
{
    GetCurContextVars();
    return s_maxGlTextureUnits;
}

long VxOpenGL::GetLastReplayCount()
{
    return s_lastReplayCount;
}

void VxOpenGL::SetTileCulling(bool on)
{
    s_cullTiles = on;
}

void VxOpenGL::SetMarkingWarmUp(bool on)
{
    s_warmMarking = on;
}

void VxOpenGL::SetArrayPassScissor(bool on)
{
    s_arrayPassScissor = on;
}

bool VxOpenGL::GetLastStencilPass()
{
    return s_lastStencilPass;
}

bool VxOpenGL::HasTiledTexture(ContextVars* vars, int unit)
{
    return GetTextureObject(vars->m_boundTextures[unit]) != nullptr;
}

void VxOpenGL::MapThroughTextureMatrix(double s, double t, double* ms, double* mt)
{
    GLdouble m[16];
    ::glGetDoublev(GL_TEXTURE_MATRIX, m);
    *ms = m[0] * s + m[4] * t + m[12];
    *mt = m[1] * s + m[5] * t + m[13];
}

// ---------------------------------------------------------------------------------------------
// Recording wrappers

void VxOpenGL::glActiveTextureARB(unsigned long unit)
{
    ContextVars* vars = GetCurContextVars();
    if (!vars)
        return;
    const long index = static_cast<long>(unit) - GL_TEXTURE0_ARB;
    // A unit beyond the tables (or the renderer) is refused rather than indexing past them.
    if (index < 0 || index >= s_maxGlTextureUnits)
        return;
    vars->m_curTextureUnit = index;
    ::glActiveTexture(static_cast<GLenum>(unit));
}

void VxOpenGL::glBindTexture(unsigned long /*target*/, unsigned long name)
{
    if (ContextVars* vars = GetCurContextVars())
        vars->m_boundTextures[vars->m_curTextureUnit] = name;
}

void VxOpenGL::glBegin(unsigned long mode)
{
    ContextVars* vars = GetCurContextVars();
    if (!vars)
        return;
    vars->m_firstVertexDone = false;
    for (long u = 0; u < s_maxGlTextureUnits; ++u) {
        vars->m_tileRanges[u] = s_noTiles;
        vars->m_texCoordRecorded[u] = false;
    }
    ::glActiveTexture(static_cast<GLenum>(GL_TEXTURE0_ARB + vars->m_curTextureUnit));
    vars->m_numOperations = 0;
    DrawOperation op;
    op.m_type = DrawOperation::kBegin;
    op.m_params[0].u = static_cast<uint32_t>(mode);
    Record(vars, op);
}

void VxOpenGL::glMultiTexCoord2dARB(unsigned long unit, double s, double t)
{
    ContextVars* vars = GetCurContextVars();
    const long index = static_cast<long>(unit) - GL_TEXTURE0_ARB;
    if (index < 0 || index >= (vars ? s_maxGlTextureUnits : kMaxTextureUnits))
        return;
    if (!vars || vars->m_numOperations == 0) {
        ::glMultiTexCoord2f(static_cast<GLenum>(unit), static_cast<float>(s),
                            static_cast<float>(t));
        return;
    }
    DrawOperation op;
    op.m_type = DrawOperation::kTexCoord;
    op.m_params[0].u = static_cast<uint32_t>(index);
    op.m_params[1].f = static_cast<float>(s);
    op.m_params[2].f = static_cast<float>(t);
    Record(vars, op);
    vars->m_texCoordRecorded[index] = true;
    if (!vars->m_textureUnitEnabled[index])
        return;
    VxOpenGLTexture* texture = GetTextureObject(vars->m_boundTextures[index]);
    if (!texture)
        return;
    if (index != vars->m_curTextureUnit)
        ::glActiveTexture(static_cast<GLenum>(unit));
    double ms = 0, mt = 0;
    MapThroughTextureMatrix(s, t, &ms, &mt);
    if (index != vars->m_curTextureUnit)
        ::glActiveTexture(static_cast<GLenum>(GL_TEXTURE0_ARB + vars->m_curTextureUnit));
    const VxSize<long> tile = texture->GetTileForCoords(ms, mt);
    VxRect<long>& range = vars->m_tileRanges[index];
    range.left = std::min(range.left, tile.width);
    range.top = std::min(range.top, tile.height);
    range.right = std::max(range.right, tile.width);
    range.bottom = std::max(range.bottom, tile.height);
}

void VxOpenGL::glMultiTexCoord2fARB(unsigned long unit, float s, float t)
{
    glMultiTexCoord2dARB(unit, s, t);
}

void VxOpenGL::glTexCoord2f(float s, float t)
{
    glMultiTexCoord2dARB(GL_TEXTURE0_ARB, s, t);
}

void VxOpenGL::glVertex3f(float x, float y, float z)
{
    ContextVars* vars = GetCurContextVars();
    if (!vars)
        return;
    if (!vars->m_firstVertexDone) {
        for (long u = 0; u < s_maxGlTextureUnits; ++u) {
            if (!vars->m_textureUnitEnabled[u] || vars->m_texCoordRecorded[u] ||
                !HasTiledTexture(vars, static_cast<int>(u)))
                continue;
            ::glActiveTexture(static_cast<GLenum>(GL_TEXTURE0_ARB + u));
            GLfloat coords[4] = {0, 0, 0, 1};
            ::glGetFloatv(GL_CURRENT_TEXTURE_COORDS, coords);
            ::glActiveTexture(static_cast<GLenum>(GL_TEXTURE0_ARB + vars->m_curTextureUnit));
            glMultiTexCoord2dARB(GL_TEXTURE0_ARB + u, coords[0], coords[1]);
        }
        ::glActiveTexture(static_cast<GLenum>(GL_TEXTURE0_ARB + vars->m_curTextureUnit));
        vars->m_firstVertexDone = true;
    }
    DrawOperation op;
    op.m_type = DrawOperation::kVertex;
    op.m_params[0].f = x;
    op.m_params[1].f = y;
    op.m_params[2].f = z;
    Record(vars, op);
}

void VxOpenGL::glVertex3d(double x, double y, double z)
{
    glVertex3f(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

void VxOpenGL::glColor4f(float red, float green, float blue, float alpha)
{
    ContextVars* vars = GetCurContextVars();
    if (!vars || vars->m_numOperations == 0) {
        ::glColor4f(red, green, blue, alpha);
        return;
    }
    DrawOperation op;
    op.m_type = DrawOperation::kColor;
    op.m_params[0].f = red;
    op.m_params[1].f = green;
    op.m_params[2].f = blue;
    op.m_params[3].f = alpha;
    Record(vars, op);
}

void VxOpenGL::glColor3f(float red, float green, float blue)
{
    glColor4f(red, green, blue, 1.0f);
}

void VxOpenGL::glEnd()
{
    ContextVars* vars = GetCurContextVars();
    if (!vars)
        return;
    DrawOperation op;
    op.m_type = DrawOperation::kEnd;
    Record(vars, op);
    DrawHelper(-1);
    vars->m_numOperations = 0;
}

void VxOpenGL::SetArrayTriangles(const float* positions, const float* coords, long vertexCount,
                                 const uint32_t* indices, long indexCount, uint32_t firstVertex)
{
    s_arrayTriangles =
        ArrayTriangles{positions, coords, indices, indexCount, firstVertex, vertexCount};
}

namespace {

// The texture said to be transparent outside a rectangle of its full-size pixels.
struct ZeroAlphaOutside
{
    unsigned long name = 0;
    VxRect<long> pixels;
};
ZeroAlphaOutside s_zeroAlpha;
double s_alphaCullMargin = -1;
bool s_alphaCulling = true;

// Whether a texture environment keeps the alpha of its input zero when it is zero: when the
// unit's output alpha is that input times something. The unit's own texture alpha is that
// input for the unit said to be transparent (own), the previous unit's result for the later
// ones.
bool KeepsZeroAlpha(GLint unit, bool own)
{
    GLint mode = GL_MODULATE;
    ::glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    if (mode == GL_MODULATE)
        return true;
    if (mode != GL_COMBINE)
        return false;
    GLint combine = GL_MODULATE;
    ::glGetTexEnviv(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, &combine);
    if (combine != GL_MODULATE)
        return false;
    const GLenum sources[2] = {GL_SOURCE0_ALPHA, GL_SOURCE1_ALPHA};
    const GLenum operands[2] = {GL_OPERAND0_ALPHA, GL_OPERAND1_ALPHA};
    for (int i = 0; i < 2; ++i) {
        GLint source = 0, operand = 0;
        ::glGetTexEnviv(GL_TEXTURE_ENV, sources[i], &source);
        ::glGetTexEnviv(GL_TEXTURE_ENV, operands[i], &operand);
        if (operand != GL_SRC_ALPHA)
            continue;
        if (own && (source == GL_TEXTURE || source == GLint(GL_TEXTURE0 + unit)))
            return true;
        if (!own && source == GL_PREVIOUS)
            return true;
    }
    return false;
}

bool AnyTextureTargetEnabled()
{
    return ::glIsEnabled(GL_TEXTURE_1D) || ::glIsEnabled(GL_TEXTURE_2D) ||
           ::glIsEnabled(GL_TEXTURE_3D) || ::glIsEnabled(GL_TEXTURE_CUBE_MAP);
}

} // namespace

void VxOpenGL::SetZeroAlphaOutside(unsigned long name, const VxRect<long>& pixels)
{
    s_zeroAlpha = ZeroAlphaOutside{name, pixels};
}

void VxOpenGL::SetAlphaCulling(bool on)
{
    s_alphaCulling = on;
}

void VxOpenGL::OverrideAlphaCullMargin(double pixels)
{
    s_alphaCullMargin = pixels;
}

bool VxOpenGL::FindAlphaCull(AlphaCull& cull)
{
    ContextVars* vars = GetCurContextVars();
    return vars && FindAlphaCullUnit(vars, cull) >= 0;
}

long VxOpenGL::FindAlphaCullUnit(ContextVars* vars, AlphaCull& cull)
{
    if (!s_alphaCulling || s_zeroAlpha.name == 0)
        return -1;
    VxOpenGLTexture* texture = GetTextureObject(s_zeroAlpha.name);
    if (!texture || texture->GetLevelCount() == 0)
        return -1;
    // Fragments count for a pick even where they draw nothing, and a program makes its own
    // alpha.
    GLint renderMode = GL_RENDER, program = 0;
    ::glGetIntegerv(GL_RENDER_MODE, &renderMode);
    ::glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    if (renderMode != GL_RENDER || program != 0 || !::glIsEnabled(GL_ALPHA_TEST))
        return -1;
    GLint func = GL_ALWAYS;
    GLfloat ref = 0;
    ::glGetIntegerv(GL_ALPHA_TEST_FUNC, &func);
    ::glGetFloatv(GL_ALPHA_TEST_REF, &ref);
    if (!((func == GL_GREATER && ref >= 0.0f) || (func == GL_GEQUAL && ref > 0.0f)))
        return -1;

    GLint active = GL_TEXTURE0;
    ::glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    struct Restore
    {
        GLint unit;
        ~Restore() { ::glActiveTexture(static_cast<GLenum>(unit)); }
    } restore{active};
    long unit = -1;
    for (long u = 0; u < s_maxGlTextureUnits && unit < 0; ++u) {
        if (vars->m_boundTextures[u] != s_zeroAlpha.name)
            continue;
        ::glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + u));
        if (::glIsEnabled(GL_TEXTURE_2D))
            unit = u;
    }
    if (unit < 0)
        return -1;
    ::glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    if (::glIsEnabled(GL_TEXTURE_GEN_S) || ::glIsEnabled(GL_TEXTURE_GEN_T) ||
        !KeepsZeroAlpha(GLint(unit), true))
        return -1;
    GLdouble tm[16];
    ::glGetDoublev(GL_TEXTURE_MATRIX, tm);
    if (tm[3] != 0.0 || tm[7] != 0.0 || tm[15] != 1.0)
        return -1;
    for (long v = unit + 1; v < s_maxGlTextureUnits; ++v) {
        ::glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + v));
        if (AnyTextureTargetEnabled() && !KeepsZeroAlpha(GLint(v), false))
            return -1;
    }

    // A texel of level n stands for 2^n pixels of the full size and is reduced from a little
    // more; a filtered fragment reads the texels either side of its own. Four texels of the
    // coarsest level the draw may fall back to, and a few pixels, cover all of that.
    const int level = std::max({texture->GetPyramidLevel(), texture->GetFallbackLevel(), 0});
    const double margin =
        s_alphaCullMargin >= 0 ? s_alphaCullMargin : 4.0 * std::ldexp(1.0, level) + 4.0;
    const VxSize<double> size = texture->GetImageSize(0);
    if (size.width <= 0 || size.height <= 0)
        return -1;
    const VxRect<long>& r = s_zeroAlpha.pixels;
    const double inf = std::numeric_limits<double>::infinity();
    const double left = double(r.left) - margin, right = double(r.right) + margin;
    const double top = double(r.top) - margin, bottom = double(r.bottom) + margin;
    // Coordinates past the picture's edge read its edge texels.
    cull.low[0] = left <= 0 ? -inf : left / size.width;
    cull.high[0] = right >= size.width ? inf : right / size.width;
    cull.low[1] = top <= 0 ? -inf : top / size.height;
    cull.high[1] = bottom >= size.height ? inf : bottom / size.height;
    cull.m[0] = tm[0];
    cull.m[1] = tm[4];
    cull.m[2] = tm[12];
    cull.m[3] = tm[1];
    cull.m[4] = tm[5];
    cull.m[5] = tm[13];
    return unit;
}

void VxOpenGL::glDrawArrays(unsigned long mode, long first, long count)
{
    s_arrayTriangles = ArrayTriangles();
    ContextVars* vars = GetCurContextVars();
    if (!vars)
        return;
    vars->m_numOperations = 0;
    DrawOperation op;
    op.m_type = DrawOperation::kDrawArrays;
    op.m_params[0].u = static_cast<uint32_t>(mode);
    op.m_params[1].i = static_cast<int32_t>(first);
    op.m_params[2].i = static_cast<int32_t>(count);
    Record(vars, op);
    DrawHelper(-1);
    vars->m_numOperations = 0;
}

void VxOpenGL::glDrawElements(unsigned long mode, long count, unsigned long type,
                              const void* indices)
{
    // The caller's triangles describe this draw only, and only when they are this draw's;
    // whatever happens, none are left pointing at the caller's arrays.
    const ArrayTriangles given = std::exchange(s_arrayTriangles, ArrayTriangles());
    ContextVars* vars = GetCurContextVars();
    if (!vars)
        return;
    vars->m_numOperations = 0;
    DrawOperation op;
    op.m_type = DrawOperation::kDrawElements;
    op.m_params[0].u = static_cast<uint32_t>(mode);
    op.m_params[1].i = static_cast<int32_t>(count);
    op.m_params[2].u = static_cast<uint32_t>(type);
    op.m_indices = indices;
    Record(vars, op);
    struct Forget
    {
        ~Forget() { s_arrayTriangles = ArrayTriangles(); }
    } forget;
    if (mode == GL_TRIANGLES && given.indexCount == count)
        s_arrayTriangles = given;
    DrawHelper(-1);
    vars->m_numOperations = 0;
}

void VxOpenGL::glPushAttrib(unsigned long mask)
{
    if (GetCurContextVars())
        ::glPushAttrib(static_cast<GLbitfield>(mask));
}

void VxOpenGL::glPopAttrib()
{
    if (GetCurContextVars())
        ::glPopAttrib();
}

// ---------------------------------------------------------------------------------------------
// Replay

void VxOpenGL::DrawHelper(int unit)
{
    ContextVars* vars = GetCurContextVars();
    if (!vars)
        return;
    const unsigned long n = vars->m_numOperations;
    if (unit >= 0) {
        long u = unit;
        VxOpenGLTexture* texture = nullptr;
        for (; u < s_maxGlTextureUnits; ++u)
            if (vars->m_textureUnitEnabled[u] &&
                (texture = GetTextureObject(vars->m_boundTextures[u])))
                break;
        if (u >= s_maxGlTextureUnits) {
            if (s_subsets.on && !s_cull.firstPass) {
                // Only the triangles that reach every culled unit's tile, in their order.
                std::vector<uint32_t>& indices = s_subsets.indices;
                indices.clear();
                for (uint32_t k : *s_subsets.current) {
                    const uint32_t* t = s_arrayTriangles.indices + size_t(k) * 3;
                    indices.insert(indices.end(), t, t + 3);
                }
                if (!indices.empty()) {
                    GLint elements = 0;
                    ::glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elements);
                    ::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
                    ::glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()),
                                     GL_UNSIGNED_INT, indices.data());
                    ::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(elements));
                }
            } else {
                for (unsigned long i = 0; i < n; ++i)
                    vars->m_operations[i].Do();
            }
            ++s_lastReplayCount;
            s_cull.firstPass = false;
            return;
        }
        const VxRect<long> range = vars->m_tileRanges[u];
        const UnitCull& cull = s_cull.units[u];
        const VxRect<long> outer = s_cull.scissor;
        for (long x = range.left; x <= range.right; ++x) {
            for (long y = range.top; y <= range.bottom; ++y) {
                const bool first = s_cull.firstPass;
                const std::vector<uint32_t>* outerKept = s_subsets.current;
                if (cull.valid && s_subsets.on) {
                    // The triangles still kept that reach this tile, under the outer scissor box.
                    std::vector<uint32_t>& kept = s_subsets.kept[u];
                    kept.clear();
                    const auto& reach = s_subsets.reach[u];
                    for (uint32_t k : *outerKept) {
                        const std::array<int32_t, 4>& r = reach[k];
                        if (x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3])
                            kept.push_back(k);
                    }
                    if (kept.empty() && !first)
                        continue;
                    s_subsets.current = &kept;
                    // Of those triangles the pass only colours where the tile's coordinates
                    // land: a large triangle across a tile's edge would otherwise be
                    // rasterised whole in the pass of every tile it reaches. Many small
                    // triangles reach little past the tile, and finding their box would cost
                    // more than it saves. A pick counts every fragment, wherever it is.
                    VxRect<long> inner = outer;
                    if (!first && s_cull.rendering && s_arrayPassScissor &&
                        kept.size() <= kScissoredTriangles) {
                        // A pass that colours nothing hands the next tile the triangles it
                        // was given, not its own.
                        VxRect<long> box;
                        if (!KeptWindowBounds(kept, u, TileTextureBox(texture, x, y), box)) {
                            s_subsets.current = outerKept;
                            continue;
                        }
                        inner = VxRect<long>(
                            std::max(box.left, outer.left), std::max(box.top, outer.top),
                            std::min(box.right, outer.right), std::min(box.bottom, outer.bottom));
                        if (inner.left >= inner.right || inner.top >= inner.bottom) {
                            s_subsets.current = outerKept;
                            continue;
                        }
                        s_cull.scissor = inner;
                    }
                    ::glScissor(static_cast<GLint>(inner.left), static_cast<GLint>(inner.top),
                                static_cast<GLsizei>(inner.right - inner.left),
                                static_cast<GLsizei>(inner.bottom - inner.top));
                } else if (cull.valid && !first) {
                    // A tile's pass only colours where the tile's own coordinates land; the
                    // rest of the primitive reads the tile's transparent border.
                    VxRect<long> box;
                    if (!VxTileCulling::WindowBounds(cull.polygons, TileTextureBox(texture, x, y),
                                                     s_cull.viewport, box))
                        continue;
                    VxRect<long> inner(std::max(box.left, outer.left), std::max(box.top, outer.top),
                                       std::min(box.right, outer.right),
                                       std::min(box.bottom, outer.bottom));
                    if (inner.left >= inner.right || inner.top >= inner.bottom)
                        continue;
                    s_cull.scissor = inner;
                    ::glScissor(static_cast<GLint>(inner.left), static_cast<GLint>(inner.top),
                                static_cast<GLsizei>(inner.right - inner.left),
                                static_cast<GLsizei>(inner.bottom - inner.top));
                } else if (first && cull.valid) {
                    ::glScissor(static_cast<GLint>(outer.left), static_cast<GLint>(outer.top),
                                static_cast<GLsizei>(outer.right - outer.left),
                                static_cast<GLsizei>(outer.bottom - outer.top));
                }
                ::glActiveTexture(static_cast<GLenum>(GL_TEXTURE0_ARB + u));
                if (texture->ActivateTile(VxSize<long>(x, y)))
                    DrawHelper(static_cast<int>(u + 1));
                ::glActiveTexture(static_cast<GLenum>(GL_TEXTURE0_ARB + u));
                ::glMatrixMode(GL_TEXTURE);
                ::glPopMatrix();
                s_cull.scissor = outer;
                s_subsets.current = outerKept;
            }
        }
        return;
    }

    s_lastReplayCount = 0;
    s_lastStencilPass = false;
    // Visibility: primitives that miss the viewport leave the GL state untouched.
    bool hasArray = false, hasVertex = false;
    VxCube<double> box;
    for (unsigned long i = 0; i < n; ++i) {
        const DrawOperation& op = vars->m_operations[i];
        if (op.m_type == DrawOperation::kDrawArrays || op.m_type == DrawOperation::kDrawElements)
            hasArray = true;
        if (op.m_type != DrawOperation::kVertex)
            continue;
        const double x = op.m_params[0].f, y = op.m_params[1].f, z = op.m_params[2].f;
        if (!hasVertex) {
            box.left = box.right = x;
            box.top = box.bottom = y;
            box.back = box.front = z;
            hasVertex = true;
        } else {
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
            box.back = std::min(box.back, z);
            box.front = std::max(box.front, z);
        }
    }
    if (!hasArray && !(hasVertex && IsCubeVisible(box)))
        return;

    // Culling needs the primitive's vertices: array draws whose caller did not give their
    // triangles keep their whole ranges.
    const bool arrayTriangles = hasArray && n == 1 && s_arrayTriangles.indices &&
                                vars->m_operations[0].m_type == DrawOperation::kDrawElements &&
                                vars->m_operations[0].m_params[2].u == GL_UNSIGNED_INT;
    bool cullAny = false;
    double mvp[16];
    GLint polygonMode[2] = {GL_FILL, GL_FILL};
    if (s_cullTiles && (!hasArray || arrayTriangles)) {
        ::glGetIntegerv(GL_POLYGON_MODE, polygonMode);
        GLdouble mv[16], proj[16];
        ::glGetDoublev(GL_MODELVIEW_MATRIX, mv);
        ::glGetDoublev(GL_PROJECTION_MATRIX, proj);
        VxGLMath::Multiply(proj, mv, mvp);
        ::glGetIntegerv(GL_VIEWPORT, s_cull.viewport);
    }
    const bool canCull = s_cullTiles && (!hasArray || arrayTriangles) &&
                         polygonMode[0] == GL_FILL && polygonMode[1] == GL_FILL;

    // With depth writes, the passes a culled pass leaves out would still have written the
    // depth of fragments their tile does not colour, hiding what the primitive puts behind
    // them in later passes. The first pass is therefore drawn whole, from the start of every
    // unit's range, as the full draw's first pass: the depth buffer then holds the primitive's
    // nearest fragments, and what any later pass leaves out could not have changed it.
    // A primitive that covers no pixel twice has nothing of its own behind its fragments: each
    // pixel meets one depth in every pass. Under a depth function that lets a fragment through
    // again at the depth it wrote, the pass that colours a pixel then passes or fails there as
    // the full draw's first pass did, and the first pass is culled like the others, provided
    // every fragment lies on some tile of each culled unit (one outside them all would have
    // its depth written by the full draw alone).
    GLboolean depthMask = GL_FALSE;
    if (canCull)
        ::glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    bool firstWhole = canCull && depthMask && ::glIsEnabled(GL_DEPTH_TEST);
    bool coversOnce = false;
    if (firstWhole && !hasArray) {
        GLint depthFunc = GL_LESS;
        ::glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
        coversOnce = (depthFunc == GL_LEQUAL || depthFunc == GL_GEQUAL ||
                      depthFunc == GL_EQUAL || depthFunc == GL_ALWAYS) &&
                     CoversNoPixelTwice(*vars, n, mvp, s_cull.viewport);
    }
    bool severalTiles = false;
    s_subsets.on = false;
    VxOpenGLTexture* textures[kMaxTextureUnits] = {};
    VxRect<double> shown[kMaxTextureUnits];
    bool anyShown[kMaxTextureUnits] = {};
    for (long u = 0; u < s_maxGlTextureUnits; ++u) {
        s_cull.units[u].valid = false;
        if (!vars->m_textureUnitEnabled[u])
            continue;
        VxOpenGLTexture* texture = GetTextureObject(vars->m_boundTextures[u]);
        if (!texture)
            continue;
        textures[u] = texture;
        VxRect<long>& range = vars->m_tileRanges[u];
        texture->OptimizeRender(range);
        // An array's triangles are many: they are only clipped where there are tiles to leave
        // out.
        const bool oneTile = range.right == range.left && range.bottom == range.top;
        if (canCull && !(hasArray && oneTile)) {
            ::glActiveTexture(static_cast<GLenum>(GL_TEXTURE0_ARB + u));
            UnitCull& cull = s_cull.units[u];
            if (hasArray) {
                cull.polygons.clear();
                if (!s_subsets.on)
                    s_subsets.on = FindVisibleTriangles(s_arrayTriangles, mvp, s_subsets.visible);
                cull.valid = s_subsets.on && FindTileReach(s_arrayTriangles, s_subsets.visible,
                                                           texture, s_subsets.reach[u],
                                                           s_subsets.st[u], shown[u], anyShown[u]);
            } else {
                cull.valid = BuildUnitPolygons(*vars, n, u, mvp, cull);
                if (cull.valid)
                    anyShown[u] = VxTileCulling::TextureBounds(cull.polygons, shown[u]);
            }
            if (cull.valid) {
                cullAny = true;
                const VxRect<double>& box = shown[u];
                if (!anyShown[u] || box.left < 0 || box.top < 0 || box.right > 1 ||
                    box.bottom > 1)
                    coversOnce = false;
            }
        }
    }
    if (coversOnce)
        firstWhole = false;
    // A fragment a pass leaves out reads some unit's transparent border: under an alpha test
    // that rejects a zero alpha it would have been dropped before writing the depth, so the
    // first pass needs no more than the others. A pick, and a program making its own alpha,
    // keep it whole.
    if (firstWhole && ::glIsEnabled(GL_ALPHA_TEST)) {
        GLint func = GL_ALWAYS, renderMode = GL_RENDER, program = 0;
        GLfloat ref = 0;
        ::glGetIntegerv(GL_ALPHA_TEST_FUNC, &func);
        ::glGetFloatv(GL_ALPHA_TEST_REF, &ref);
        ::glGetIntegerv(GL_RENDER_MODE, &renderMode);
        ::glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        if (((func == GL_GREATER && ref >= 0.0f) || (func == GL_GEQUAL && ref > 0.0f)) &&
            renderMode == GL_RENDER && program == 0)
            firstWhole = false;
    }
    // Passes draw triangle subsets only where some unit has its tiles to choose them by.
    s_subsets.on = s_subsets.on && cullAny;
    s_subsets.current = &s_subsets.visible;
    for (long u = 0; u < s_maxGlTextureUnits; ++u) {
        VxOpenGLTexture* texture = textures[u];
        if (!texture)
            continue;
        VxRect<long>& range = vars->m_tileRanges[u];
        if (s_cull.units[u].valid) {
            // Only the tiles under the visible part of the primitive, one texel wider.
            if (!anyShown[u]) {
                range = s_noTiles;
            } else {
                const VxRect<double>& box = shown[u];
                const VxSize<double> level = texture->GetImageSize(-1);
                const double ds = 1.0 / std::max(level.width, 1.0),
                             dt = 1.0 / std::max(level.height, 1.0);
                const VxSize<long> a = texture->GetTileForCoords(box.left - ds, box.top - dt);
                const VxSize<long> b = texture->GetTileForCoords(box.right + ds, box.bottom + dt);
                range = VxRect<long>(firstWhole ? range.left : std::max(range.left, a.width),
                                     firstWhole ? range.top : std::max(range.top, a.height),
                                     std::min(range.right, b.width),
                                     std::min(range.bottom, b.height));
            }
        }
        texture->ReadAhead(range);
        if (range.right - range.left > 0 || range.bottom - range.top > 0)
            severalTiles = true;
    }
    if (canCull)
        ::glActiveTexture(static_cast<GLenum>(GL_TEXTURE0_ARB + vars->m_curTextureUnit));

    // The marking pass only matters where a fragment test could tell the tile passes apart
    // from one draw of the primitive; with alpha and stencil tests off every pixel the culled
    // tile passes touch is one the primitive covers anyway. A depth test that only lets
    // nearer (or only farther) fragments through needs no marking either: a pixel where the
    // primitive fails it before the passes fails it in every pass, since the passes only move
    // the depth buffer the way the test lets through.
    // The alpha test matters only where the untextured primitive could fail it: the marking
    // pass reads the current colour's alpha, or 1 where a unit replaces it; a primitive of one
    // colour without lighting has that one alpha over its whole surface.
    bool needStencil = severalTiles;
    if (severalTiles && cullAny) {
        GLint depthFunc = GL_LESS;
        ::glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
        const bool monotone = depthFunc == GL_LESS || depthFunc == GL_LEQUAL ||
                              depthFunc == GL_GREATER || depthFunc == GL_GEQUAL ||
                              depthFunc == GL_ALWAYS || depthFunc == GL_NEVER;
        needStencil = (::glIsEnabled(GL_DEPTH_TEST) && !monotone) ||
                      (::glIsEnabled(GL_ALPHA_TEST) &&
                       !UntexturedAlphaPasses(*vars, n, hasArray, s_maxGlTextureUnits)) ||
                      ::glIsEnabled(GL_STENCIL_TEST);
    }

    // What the passes change is read here and put back at the end by hand: pushing and
    // popping the attribute groups restores every unit's bindings and enables, and costs
    // more than the passes of a small primitive.
    const StencilState stencil = needStencil ? StencilState::Read() : StencilState();
    if (needStencil) {
        s_lastStencilPass = true;
        MarkStencil(*vars, n, true);
    }

    const ScissorState scissor = cullAny ? ScissorState::Read() : ScissorState();
    bool noPasses = false;
    if (cullAny) {
        // The tile passes narrow the caller's scissor box, or the viewport.
        if (scissor.enabled) {
            const GLint* box = scissor.box;
            s_cull.scissor =
                VxRect<long>(box[0], box[1], long(box[0]) + box[2], long(box[1]) + box[3]);
        } else {
            const int* v = s_cull.viewport;
            s_cull.scissor = VxRect<long>(v[0], v[1], long(v[0]) + v[2], long(v[1]) + v[3]);
        }
        ::glEnable(GL_SCISSOR_TEST);
        // Under an alpha test that drops a zero alpha, a fragment whose coordinates through
        // the unit of a texture said to be transparent outside a rectangle fall outside it
        // (with what filtering reaches) colours nothing: the passes are held to the window box
        // where the rectangle lands. A flat sub-layer's few large triangles reach across the
        // whole picture whatever part of it its alpha covers; many small triangles were left
        // out where they miss the rectangle and reach little past it, and finding their box
        // would cost more than it saves.
        AlphaCull alpha;
        const long a = FindAlphaCullUnit(vars, alpha);
        const VxRect<double> texBox(alpha.low[0], alpha.low[1], alpha.high[0], alpha.high[1]);
        const bool beyond = a >= 0 && anyShown[a] &&
                            (shown[a].left < texBox.left || shown[a].top < texBox.top ||
                             shown[a].right > texBox.right || shown[a].bottom > texBox.bottom);
        if (beyond && s_cull.units[a].valid &&
            (!s_subsets.on || s_subsets.visible.size() <= kScissoredTriangles)) {
            VxRect<long> box;
            const bool any = s_subsets.on
                                 ? KeptWindowBounds(s_subsets.visible, a, texBox, box)
                                 : VxTileCulling::WindowBounds(s_cull.units[a].polygons, texBox,
                                                               s_cull.viewport, box);
            const VxRect<long> outer = s_cull.scissor;
            if (any)
                s_cull.scissor = VxRect<long>(
                    std::max(box.left, outer.left), std::max(box.top, outer.top),
                    std::min(box.right, outer.right), std::min(box.bottom, outer.bottom));
            noPasses = !any || s_cull.scissor.left >= s_cull.scissor.right ||
                       s_cull.scissor.top >= s_cull.scissor.bottom;
        }
    }
    if (needStencil) {
        ::glEnable(GL_STENCIL_TEST);
        ::glStencilFunc(GL_EQUAL, 1, 1);
        ::glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    }
    s_cull.firstPass = firstWhole;
    if (cullAny) {
        GLint renderMode = GL_RENDER;
        ::glGetIntegerv(GL_RENDER_MODE, &renderMode);
        s_cull.rendering = renderMode == GL_RENDER;
    }
    const BlendState blend = BlendState::Read();
    ::glEnable(GL_BLEND);
    ::glBlendEquation(GL_FUNC_ADD);
    ::glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    if (!noPasses)
        DrawHelper(0);
    s_cull.firstPass = false;
    s_subsets.on = false;
    blend.Write();
    if (needStencil)
        stencil.Write();
    if (cullAny)
        scissor.Write();
    if (needStencil && s_warmMarking && !vars->m_markingWarmed) {
        vars->m_markingWarmed = true;
        WarmMarkingPass(*vars, n);
    }
    ::glActiveTexture(static_cast<GLenum>(GL_TEXTURE0_ARB + vars->m_curTextureUnit));
}

void VxOpenGL::MarkStencil(ContextVars& vars, unsigned long n, bool passing)
{
    GLint activeUnit = GL_TEXTURE0;
    ::glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    GLint bound[kMaxTextureUnits] = {};
    for (long u = 0; u < s_maxGlTextureUnits; ++u) {
        ::glActiveTexture(static_cast<GLenum>(GL_TEXTURE0_ARB + u));
        ::glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound[u]);
        ::glBindTexture(GL_TEXTURE_2D, 0);
    }
    GLboolean colourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLboolean depthMask = GL_TRUE;
    ::glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
    ::glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    const bool depthTest = ::glIsEnabled(GL_DEPTH_TEST);
    const bool alphaTest = ::glIsEnabled(GL_ALPHA_TEST);
    ::glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    ::glDepthMask(GL_FALSE);
    ::glEnable(GL_STENCIL_TEST);
    // Only the pixels the primitive covers are read by the tile passes, so only those are
    // reset: clearing the whole buffer for every primitive that spans tiles costs far more
    // than the primitive itself on large views. With the tests off every covered pixel is
    // reached.
    ::glDisable(GL_DEPTH_TEST);
    ::glDisable(GL_ALPHA_TEST);
    ::glStencilFunc(GL_ALWAYS, 0, 1);
    ::glStencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
    for (unsigned long i = 0; i < n; ++i)
        vars.m_operations[i].Do();
    SetEnabled(GL_DEPTH_TEST, depthTest);
    SetEnabled(GL_ALPHA_TEST, alphaTest);
    if (passing) {
        ::glStencilFunc(GL_ALWAYS, 1, 1);
        ::glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        for (unsigned long i = 0; i < n; ++i)
            vars.m_operations[i].Do();
    }
    for (long u = 0; u < s_maxGlTextureUnits; ++u) {
        ::glActiveTexture(static_cast<GLenum>(GL_TEXTURE0_ARB + u));
        ::glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound[u]));
    }
    ::glActiveTexture(static_cast<GLenum>(activeUnit));
    ::glColorMask(colourMask[0], colourMask[1], colourMask[2], colourMask[3]);
    ::glDepthMask(depthMask);
}

void VxOpenGL::WarmMarkingPass(ContextVars& vars, unsigned long n)
{
    // The software renderer builds its vertex code for the marking pass again once tile passes
    // have run (some state they leave, which no query shows, is part of what that code is made
    // for), on the next primitive's marking pass: on a pan, the frame after the first view.
    // Drawing the marking pass once more now, under an empty scissor box, has that code built
    // with this frame: no fragment is made, so neither colour nor stencil changes, and the
    // fragment state is the marking pass's own, whose code exists already.
    const StencilState stencil = StencilState::Read();
    const ScissorState scissor = ScissorState::Read();
    ::glEnable(GL_SCISSOR_TEST);
    ::glScissor(0, 0, 0, 0);
    MarkStencil(vars, n, false);
    stencil.Write();
    scissor.Write();
}

// ---------------------------------------------------------------------------------------------
// Render preparation

double VxOpenGL::PrepareForRender(const VxCube<double>& cube, const VxRect<double>& texRect,
                                  int bias)
{
    ContextVars* vars = GetCurContextVars();
    if (!vars)
        return 1.0;
    double result = 1.0;
    for (long u = 0; u < s_maxGlTextureUnits; ++u) {
        ::glActiveTexture(static_cast<GLenum>(GL_TEXTURE0_ARB + u));
        GLboolean enabled = GL_FALSE;
        ::glGetBooleanv(GL_TEXTURE_2D, &enabled);
        vars->m_textureUnitEnabled[u] = enabled == GL_TRUE;
        if (!vars->m_textureUnitEnabled[u])
            continue;
        VxOpenGLTexture* texture = GetTextureObject(vars->m_boundTextures[u]);
        if (!texture)
            continue;
        VxRect<double> mapped;
        MapThroughTextureMatrix(texRect.left, texRect.top, &mapped.left, &mapped.top);
        MapThroughTextureMatrix(texRect.right, texRect.bottom, &mapped.right, &mapped.bottom);
        result = std::max(result, texture->PrepareForRender(cube, mapped, bias));
    }
    ::glActiveTexture(static_cast<GLenum>(GL_TEXTURE0_ARB + vars->m_curTextureUnit));
    return result;
}

double VxOpenGL::PrepareForRenderFullTexture(const VxCube<double>& cube, int bias)
{
    return PrepareForRender(cube, VxRect<double>(0, 0, 1, 1), bias);
}

bool VxOpenGL::PrepareForArrayRender(const VxCube<double>& cube, const VxRect<double>& texRect)
{
    ContextVars* vars = GetCurContextVars();
    if (!vars)
        return false;
    const bool visible = IsCubeVisible(cube);
    for (long u = 0; u < s_maxGlTextureUnits; ++u) {
        VxOpenGLTexture* texture = GetTextureObject(vars->m_boundTextures[u]);
        if (!visible || !vars->m_textureUnitEnabled[u] || !texture) {
            vars->m_tileRanges[u] = s_noTiles;
            continue;
        }
        ::glActiveTexture(static_cast<GLenum>(GL_TEXTURE0_ARB + u));
        VxRect<double> m;
        MapThroughTextureMatrix(texRect.left, texRect.top, &m.left, &m.top);
        MapThroughTextureMatrix(texRect.right, texRect.bottom, &m.right, &m.bottom);
        const VxSize<long> a = texture->GetTileForCoords(m.left, m.top);
        const VxSize<long> b = texture->GetTileForCoords(m.left, m.bottom);
        const VxSize<long> c = texture->GetTileForCoords(m.right, m.top);
        const VxSize<long> d = texture->GetTileForCoords(m.right, m.bottom);
        vars->m_tileRanges[u] = VxRect<long>(std::min({a.width, b.width, c.width, d.width}),
                                             std::min({a.height, b.height, c.height, d.height}),
                                             std::max({a.width, b.width, c.width, d.width}),
                                             std::max({a.height, b.height, c.height, d.height}));
    }
    ::glActiveTexture(static_cast<GLenum>(GL_TEXTURE0_ARB + vars->m_curTextureUnit));
    return visible;
}

bool VxOpenGL::IsCubeVisible(const VxCube<double>& cube)
{
    GLint viewport[4];
    GLdouble mv[16], proj[16];
    ::glGetIntegerv(GL_VIEWPORT, viewport);
    ::glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    ::glGetDoublev(GL_PROJECTION_MATRIX, proj);
    VxRect<double> box(1e300, 1e300, -1e300, -1e300);
    for (int i = 0; i < 8; ++i) {
        const double x = (i & 1) ? cube.right : cube.left;
        const double y = (i & 2) ? cube.bottom : cube.top;
        const double z = (i & 4) ? cube.front : cube.back;
        double wx, wy, wz;
        if (!VxGLMath::Project(x, y, z, mv, proj, viewport, &wx, &wy, &wz))
            continue;
        box.left = std::min(box.left, wx);
        box.right = std::max(box.right, wx);
        box.top = std::min(box.top, wy);
        box.bottom = std::max(box.bottom, wy);
    }
    const VxRect<double> view(viewport[0], viewport[1], viewport[0] + viewport[2],
                              viewport[1] + viewport[3]);
    VxRect<double> meet;
    return meet.Intersect(box, view);
}

// ---------------------------------------------------------------------------------------------
// Texture names

void VxOpenGL::glGenTextures(long n, unsigned long* names)
{
    for (long i = 0; i < n; ++i) {
        size_t slot = 1;
        while (slot < s_textures.size() && s_textures[slot])
            ++slot;
        if (slot == s_textures.size())
            s_textures.emplace_back();
        s_textures[slot].reset(new VxOpenGLTexture());
        names[i] = slot;
    }
}

void VxOpenGL::glDeleteTextures(long n, const unsigned long* names)
{
    for (long i = 0; i < n; ++i) {
        // Names never handed out (0, beyond the table, or already free) are refused.
        if (names[i] == 0 || names[i] >= s_textures.size())
            continue;
        boost::shared_ptr<VxOpenGLTexture> gone;
        gone.swap(s_textures[names[i]]);
    }
}

void VxOpenGL::glTexParameteri(unsigned long /*target*/, unsigned long pname, long param)
{
    ContextVars* vars = GetCurContextVars();
    if (!vars)
        return;
    VxOpenGLTexture* texture = GetTextureObject(vars->m_boundTextures[vars->m_curTextureUnit]);
    if (!texture)
        return;
    texture->SetParameter(pname, param);
}

void VxOpenGL::InitTexture(const VxImage* image, bool grayAsAlpha, VxRect<long>* rect)
{
    ContextVars* vars = GetCurContextVars();
    if (!vars)
        return;
    if (VxOpenGLTexture* texture = GetTextureObject(vars->m_boundTextures[vars->m_curTextureUnit]))
        texture->InitTexture(image, grayAsAlpha, rect);
}

VxOpenGLTexture* VxOpenGL::GetTextureObject(unsigned long name)
{
    return name < s_textures.size() ? s_textures[name].get() : nullptr;
}

VxOpenGLTexture* VxOpenGL::GetEnvTexture(int unit)
{
    if (unit < 0 || unit >= kMaxTextureUnits)
        return nullptr;
    ContextVars* vars = GetCurContextVars();
    return vars ? GetTextureObject(vars->m_boundTextures[unit]) : nullptr;
}

void VxOpenGL::ReleaseAllTextures()
{
    std::vector<boost::shared_ptr<VxOpenGLTexture>> gone(1);
    gone.swap(s_textures);
    gone.clear();
}

unsigned long VxOpenGL::GetTexturesVecSize()
{
    return s_textures.size();
}

// ---------------------------------------------------------------------------------------------
// Uploads

void VxOpenGL::ImageModelToGLFormats(const ImageModel& model, unsigned long* internalFormat,
                                     unsigned long* format, unsigned long* type, bool alphaOnly)
{
    unsigned long i = GL_RGBA, f = GL_RGBA, t = GL_UNSIGNED_BYTE;
    const int alphaPos = model.GetAlphaPosInt();
    switch (model.GetColorSpace()) {
    case ImageModel::kGray:
        if (alphaOnly)
            i = f = GL_ALPHA;
        else if (alphaPos == -1)
            i = f = GL_LUMINANCE;
        else
            i = f = GL_LUMINANCE_ALPHA;
        break;
    case ImageModel::kRGB:
        if (alphaPos == -1) {
            i = f = GL_RGB;
        } else if (alphaPos == 0) {
            i = GL_RGBA;
            f = GL_BGRA;
            t = GL_UNSIGNED_INT_8_8_8_8;
        }
        break;
    default:
        break;
    }
    if (internalFormat)
        *internalFormat = i;
    if (format)
        *format = f;
    if (type)
        *type = t;
}

void VxOpenGL::LoadGlReadyImageToOpenGL(VxImage* image, unsigned long glName, bool alphaOnly,
                                        bool /*clientStorage*/)
{
    // Client storage (the driver reading our memory in place) is not offered by Mesa; every
    // upload copies, so the caller may free the image at once.
    if (!image)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    const int border = image->GetBorder();
    if (border > 0)
        image->FillPadding(false);
    unsigned long internalFormat, format, type;
    ImageModelToGLFormats(image->GetModel(), &internalFormat, &format, &type, alphaOnly);
    const int pixelBytes = image->GetModel().GetWidthInBytes(1);
    if (pixelBytes <= 0)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    const GLsizei w = image->GetWidth() + 2 * border;
    const GLsizei h = image->GetHeight() + 2 * border;
    ::glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(glName));
    GLint oldAlignment = 4;
    ::glGetIntegerv(GL_UNPACK_ALIGNMENT, &oldAlignment);
    ::glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const unsigned char* first = image->GetAlignedStart();
    // A texture that already has storage of this size and format (a tile's texture loaded
    // again, or one handed on from another tile) is filled in place: specifying it anew has
    // the driver allocate and clear fresh storage, which costs far more than the copy.
    GLint oldW = 0, oldH = 0, oldFormat = 0;
    if (border == 0) {
        ::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &oldW);
        ::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &oldH);
        ::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &oldFormat);
    }
    const bool inPlace = border == 0 && oldW == w && oldH == h &&
                         oldFormat == static_cast<GLint>(internalFormat);
    if (inPlace && image->GetStride() % pixelBytes == 0) {
        ::glPixelStorei(GL_UNPACK_ROW_LENGTH, image->GetStride() / pixelBytes);
        ::glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, static_cast<GLenum>(format),
                          static_cast<GLenum>(type), first);
        ::glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    } else if (image->GetStride() % pixelBytes == 0) {
        ::glPixelStorei(GL_UNPACK_ROW_LENGTH, image->GetStride() / pixelBytes);
        ::glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), w, h, border,
                       static_cast<GLenum>(format), static_cast<GLenum>(type), first);
        ::glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    } else {
        // A stride that is no whole number of pixels cannot be described to GL: rows go one by
        // one, or every row after the first would be read skewed.
        ::glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), w, h, border,
                       static_cast<GLenum>(format), static_cast<GLenum>(type), nullptr);
        for (GLsizei y = 0; y < h; ++y)
            ::glTexSubImage2D(GL_TEXTURE_2D, 0, -border, y - border, w, 1,
                              static_cast<GLenum>(format), static_cast<GLenum>(type),
                              first + static_cast<ptrdiff_t>(y) * image->GetStride());
    }
    ::glPixelStorei(GL_UNPACK_ALIGNMENT, oldAlignment);
}

void VxOpenGL::LoadGlReadyImagePartToOpenGL(const VxImage& image, unsigned long glName,
                                            bool alphaOnly, const VxRect<long>& rect)
{
    const int border = image.GetBorder();
    const VxRect<long> r(std::max<long>(rect.left, -border), std::max<long>(rect.top, -border),
                         std::min<long>(rect.right, image.GetWidth() + border),
                         std::min<long>(rect.bottom, image.GetHeight() + border));
    ::glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(glName));
    if (r.left >= r.right || r.top >= r.bottom)
        return;
    unsigned long internalFormat, format, type;
    ImageModelToGLFormats(image.GetModel(), &internalFormat, &format, &type, alphaOnly);
    const int pixelBytes = image.GetModel().GetWidthInBytes(1);
    if (pixelBytes <= 0)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    GLint oldAlignment = 4;
    ::glGetIntegerv(GL_UNPACK_ALIGNMENT, &oldAlignment);
    ::glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLsizei w = static_cast<GLsizei>(r.right - r.left);
    // The texel at (x, y) of a texture with a border is pixel (x, y) of the image.
    auto row = [&](long y) {
        return image.GetPixel(static_cast<int32_t>(r.left), static_cast<int32_t>(y));
    };
    if (image.GetStride() % pixelBytes == 0) {
        ::glPixelStorei(GL_UNPACK_ROW_LENGTH, image.GetStride() / pixelBytes);
        ::glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(r.left), static_cast<GLint>(r.top),
                          w, static_cast<GLsizei>(r.bottom - r.top), static_cast<GLenum>(format),
                          static_cast<GLenum>(type), row(r.top));
        ::glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    } else {
        for (long y = r.top; y < r.bottom; ++y)
            ::glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(r.left),
                              static_cast<GLint>(y), w, 1, static_cast<GLenum>(format),
                              static_cast<GLenum>(type), row(y));
    }
    ::glPixelStorei(GL_UNPACK_ALIGNMENT, oldAlignment);
}

void VxOpenGL::LoadImageToOpenGL(VxImage* image, unsigned long glName, bool alphaOnly,
                                 bool clientStorage)
{
    VxImage* prepared =
        VxSharedOpenGLContext::GetInstance()->PrepareImageForLoading(image, nullptr, alphaOnly);
    std::unique_ptr<VxImage> owned(prepared != image ? prepared : nullptr);
    LoadGlReadyImageToOpenGL(prepared, glName, alphaOnly, clientStorage && prepared == image);
}
