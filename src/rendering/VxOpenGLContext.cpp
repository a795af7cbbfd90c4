/*
 * Gives a GL context its own framebuffer, its matrices, picking through GL's selection mode,
 * conversions between window and data coordinates, and simple shapes. Preparing a projection ends
 * in ProjectionMatrixChanged, which saves the plain matrix and, in selection mode, loads one
 * narrowed to the pick area; StartPicking therefore has to come before the projection is prepared.
 * The conversions read matrices and viewport back from GL and do the rest on the CPU. PushMatrices
 * and PopMatrices keep the saved projection in step with GL's stacks. The guards at the end
 * restore context and matrices, and record which thread holds the rendering lock.
 */
#include "rendering/VxOpenGLContext.h"

#include "foundation/CallbackFunctors.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "image/VxImage.h"
#include "platform/gl/VxEglContext.h"
#include "rendering/VxGL.h"
#include "rendering/VxGLMath.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxSharedOpenGLContext.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

// One mutex shared by all guard objects, so a single thread at a time holds the rendering lock.
VxMutex VxOpenGLMutex::sm_glMutex;

namespace {

// The clear colour until preferences exist: 49151 of 65535 in every channel.
constexpr double kBackgroundGray = 49151.0 / 65535.0;

// Writes element (r, c) to index c * 4 + r, the layout glMultMatrixd reads: element (0, 3), the x
// translation, lands at out[12].
void ColumnOrder(const VxMatrix4x4& m, double out[16])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[c * 4 + r] = m.Get(r, c);
}

// The inverse of ColumnOrder, for matrices read back with glGetDoublev: m[12] returns to element
// (0, 3).
VxMatrix4x4 RowOrder(const double m[16])
{
    VxMatrix4x4 result;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            result.Set(r, c, m[c * 4 + r]);
    return result;
}

// Asks GL itself instead of keeping a flag, so a context has to be current; StartPicking and
// EndPickingBasic switch the mode.
bool InSelectionMode()
{
    GLint mode = GL_RENDER;
    glGetIntegerv(GL_RENDER_MODE, &mode);
    return mode == GL_SELECT;
}

VxPoint3d<double> Sub(const VxPoint3d<double>& a, const VxPoint3d<double>& b)
{
    return VxPoint3d<double>(a.x - b.x, a.y - b.y, a.z - b.z);
}

double Dot(const VxPoint3d<double>& a, const VxPoint3d<double>& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The context made current for a scope, the one current before it current again after.
class ContextPushed
{
public:
    explicit ContextPushed(VxOpenGLContext& context)
    {
        VxSharedOpenGLContext::GetInstance()->PushContext();
        context.SetCurrent();
    }
    ~ContextPushed() { VxSharedOpenGLContext::GetInstance()->PopContext(); }
    // A copy would pop the context stack a second time.
    ContextPushed(const ContextPushed&) = delete;
    ContextPushed& operator=(const ContextPushed&) = delete;
};

// A projection (column order) in force for a scope, the current one back after it; nothing
// changes without one.
class ProjectionStandIn
{
public:
    explicit ProjectionStandIn(const double* projection) : m_active(projection != nullptr)
    {
        if (!m_active)
            return;
        // The caller's matrix mode is kept and set again, so matrix calls inside the scope still
        // reach the stack the caller had chosen. The destructor needs the same context current,
        // since it pops that context's projection stack.
        glGetIntegerv(GL_MATRIX_MODE, &m_mode);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadMatrixd(projection);
        glMatrixMode(static_cast<GLenum>(m_mode));
    }
    ~ProjectionStandIn()
    {
        if (!m_active)
            return;
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(static_cast<GLenum>(m_mode));
    }
    ProjectionStandIn(const ProjectionStandIn&) = delete;
    ProjectionStandIn& operator=(const ProjectionStandIn&) = delete;

private:
    bool m_active;
    GLint m_mode = GL_MODELVIEW;
};

// Brings the previously current context back on every path out of a scope.
class CurrentRestorer
{
public:
    // Notes the handle at construction, so it has to be declared before anything that makes
    // another context current.
    CurrentRestorer() : m_previous(VxGL::EglContext::CurrentHandle()) {}
    ~CurrentRestorer() { VxGL::EglContext::MakeHandleCurrent(m_previous); }

private:
    void* m_previous;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Life and target

VxOpenGLContext::VxOpenGLContext(bool /*offscreen*/)
{
    // Views and offscreen renders alike draw into framebuffer objects, so both kinds are made
    // the same way.
    std::string error;
    m_context = VxGL::EglContext::Create(&error);
    if (!m_context) {
        ParamParser params;
        // Widens the message byte by byte, which is enough for ASCII text.
        params.AddVar(L"ERROR", std::wstring(error.begin(), error.end()));
        throw ErrorException(VX_LOC, OPENGL_EXTENSION_ERR, params);
    }
    // Construction needs the new context current for the state calls below, yet leaves the
    // caller's context current, also when it throws.
    CurrentRestorer restore;
    if (!m_context->MakeCurrent())
        throw ErrorException(VX_LOC, OPENGL_EXTENSION_ERR);
    glClearColor(static_cast<GLfloat>(kBackgroundGray), static_cast<GLfloat>(kBackgroundGray),
                 static_cast<GLfloat>(kBackgroundGray), 0.0f);
    glClearDepth(1.0);
    // With GL_LEQUAL a later fragment at equal depth still passes; GL's default, GL_LESS, would
    // reject geometry drawn again over itself.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_ALPHA_TEST);
    // Fragments with an alpha of exactly zero are dropped before the depth write, so fully
    // transparent texels do not hide what lies behind them.
    glAlphaFunc(GL_GREATER, 0.0f);
    // A new context's projection is the identity; saving it gives the saved matrix a valid value
    // before any projection is prepared.
    glGetDoublev(GL_PROJECTION_MATRIX, m_savedProjection.data());
}

VxOpenGLContext::~VxOpenGLContext()
{
    // Comes first, while the handle still exists: a later context may be given the same handle
    // value and must not inherit this one's record.
    VxOpenGL::ForgetContext(m_context->Handle());
    if (m_pbuffer) {
        // A framebuffer object belongs to its context alone; it is deleted there.
        void* previous = VxGL::EglContext::CurrentHandle();
        if (m_context->MakeCurrent()) {
            m_pbuffer.reset();
        } else {
            m_pbuffer.release(); // goes with the context below
        }
        // If this context was the current one, its handle is about to die, so no context is made
        // current instead.
        VxGL::EglContext::MakeHandleCurrent(previous == m_context->Handle() ? nullptr : previous);
    }
    m_context.reset();
}

void* VxOpenGLContext::GetHandle() const
{
    return m_context->Handle();
}

void VxOpenGLContext::SetCurrent()
{
    if (!TrySetCurrent())
        throw ErrorException(VX_LOC, OPENGL_EXTENSION_ERR);
}

// Reports failure by its result, which lets destructors use it. The framebuffer is bound again
// even when the context was already current, because other code may have bound a different one;
// without a framebuffer the binding is left alone.
bool VxOpenGLContext::TrySetCurrent()
{
    if (!m_context->IsCurrent() && !m_context->MakeCurrent())
        return false;
    if (m_pbuffer)
        glBindFramebuffer(GL_FRAMEBUFFER, m_pbuffer->Id());
    return true;
}

// Replaces the drawing target. False for a size that is not positive or exceeds int or GL's
// renderbuffer limit, and when creation fails; the old target then stays in use. The context is
// left current, and failing to make it current throws.
bool VxOpenGLContext::SetPBuffer(const VxSize<long>& size)
{
    if (size.width <= 0 || size.height <= 0 || size.width > std::numeric_limits<int>::max() ||
        size.height > std::numeric_limits<int>::max())
        return false;
    // The limit query and the framebuffer calls below act on the current context.
    SetCurrent();
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    if (size.width > maxSize || size.height > maxSize)
        return false;
    std::string error;
    auto fresh = VxGL::Framebuffer::Create(static_cast<int>(size.width),
                                           static_cast<int>(size.height), &error);
    if (!fresh) {
        // The failed attempt may have changed the binding, so the old target is bound again.
        if (m_pbuffer)
            glBindFramebuffer(GL_FRAMEBUFFER, m_pbuffer->Id());
        return false;
    }
    // The old framebuffer is given up only once the new one exists, and with its own context
    // current.
    m_pbuffer = std::move(fresh);
    glBindFramebuffer(GL_FRAMEBUFFER, m_pbuffer->Id());
    return true;
}

VxSize<long> VxOpenGLContext::GetPBufferSize() const
{
    return m_pbuffer ? VxSize<long>(m_pbuffer->Width(), m_pbuffer->Height()) : VxSize<long>(0, 0);
}

boost::shared_ptr<VxImage> VxOpenGLContext::ReadPBuffer() const
{
    if (!m_pbuffer)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    // Reading back leaves the caller's context current, whatever was current before.
    CurrentRestorer restore;
    if (!m_context->IsCurrent() && !m_context->MakeCurrent())
        throw ErrorException(VX_LOC, OPENGL_EXTENSION_ERR);
    const int w = m_pbuffer->Width(), h = m_pbuffer->Height();
    boost::shared_ptr<VxImage> image(new VxImage(VxSize<long>(w, h), ImageModel::ms_RGBA, 0));
    // Read straight into the image (a view is read back every frame: no second buffer), then
    // turn GL's bottom-up rows over in place.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_pbuffer->Id());
    GLint alignment = 4, rowLength = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The row length counts pixels of 4 bytes: a stride of 1024 bytes gives 256. With an alignment
    // of 1, each row GL writes then starts exactly at an image row, padding included.
    glPixelStorei(GL_PACK_ROW_LENGTH, image->GetStride() / 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image->GetRow(0));
    // Pack settings belong to the context and would otherwise change later reads by other code.
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
    glBindFramebuffer(GL_FRAMEBUFFER, m_pbuffer->Id());
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    std::vector<unsigned char> spare(rowBytes);
    // Swaps rows from both ends towards the middle. With h = 5, rows 0 and 4 and rows 1 and 3
    // change places and row 2 stays; one spare row is all the extra memory needed.
    for (int y = 0; y < h / 2; ++y) {
        unsigned char* a = image->GetRow(y);
        unsigned char* b = image->GetRow(h - 1 - y);
        std::memcpy(spare.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, spare.data(), rowBytes);
    }
    return image;
}

void VxOpenGLContext::SetModeBit(long flag, bool on)
{
    // Accepts a single bit up to bit 31 and ignores anything else: for 0x30, 0x30 & 0x2F is 0x20,
    // not zero, so the call does nothing.
    if (flag <= 0 || (flag & (flag - 1)) != 0 || flag > 0x80000000L)
        return;
    if (on)
        m_modeFlags |= static_cast<uint32_t>(flag);
    else
        m_modeFlags &= ~static_cast<uint32_t>(flag);
}

bool VxOpenGLContext::IsModeBitSet(long flag) const
{
    // A mask of several bits counts as set only when all of them are; zero and negative flags give
    // false.
    return flag > 0 && (m_modeFlags & static_cast<uint32_t>(flag)) == static_cast<uint32_t>(flag);
}

// ---------------------------------------------------------------------------------------------
// Matrices

void VxOpenGLContext::PrepareProjectionMatrix(VxRect<double> dataRect, VxSize<double> zoom,
                                              VxSize<double> offset, double nearZ, double farZ,
                                              double aspect, double cameraMovement,
                                              bool perspective)
{
    const double d = m_cameraDistance;
    // nearZ and farZ are z positions in data space, while GL wants distances from the camera: with
    // the camera at 1000, z values of 100 and -100 become 900 and 1100. A perspective view needs
    // nearZ below the camera distance, or the near distance is not positive.
    const double n = d - nearZ;
    const double f = d - farZ;
    // glFrustum takes its bounds on the near plane, whereas the rectangle is measured at z = 0.
    // The ratio of the two distances shrinks it to match: near 900 and camera 1000 give 0.9.
    const double s = perspective ? (d - nearZ) / d : 1.0;
    const double hw = (dataRect.right - dataRect.left) * s / zoom.width * 0.5;
    const double hh = (dataRect.bottom - dataRect.top) * s / zoom.height * 0.5;
    double w, h;
    // Widens one direction to reach the viewport's aspect, so the whole rectangle stays in view:
    // half sizes of 50 by 50 with an aspect of 2 become 100 by 50.
    if (aspect > hw / hh) {
        h = hh;
        w = hh * aspect;
    } else {
        w = hw;
        h = hw / aspect;
    }
    // PrepareModelViewMatrix moves the scene by -cameraMovement; shifting the window by the same
    // amount, scaled to the near plane, cancels that at z = 0. Points there stay put while nearer
    // and farther ones shift in perspective, so both calls need the same cameraMovement.
    const double cx = offset.width * s / zoom.width - cameraMovement * s;
    const double cy = s * offset.height / zoom.height;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (perspective)
        glFrustum(cx - w, cx + w, cy - h, cy + h, n, f);
    else
        glOrtho(cx - w, cx + w, cy - h, cy + h, n, f);
    glMatrixMode(GL_MODELVIEW);
    ProjectionMatrixChanged();
}

void VxOpenGLContext::PrepareProjectionMatrix(VxRect<double> dataRect, VxRect<double> fullRect,
                                              VxRect<long> tileRect, double nearZ, double farZ,
                                              double cameraMovement, bool perspective)
{
    const double tw = static_cast<double>(tileRect.right - tileRect.left);
    const double th = static_cast<double>(tileRect.bottom - tileRect.top);
    const double fw = fullRect.right - fullRect.left, fh = fullRect.bottom - fullRect.top;
    const double aw = dataRect.right - dataRect.left, ah = dataRect.bottom - dataRect.top;
    const VxSize<double> zoom(fw / tw, fh / th);
    // The offset moves the window's centre to the tile's. Take a full width of 800, a tile from 0
    // to 400, data 200 wide, a parallel projection and no camera movement: zoom is 2 and offset is
    // -200 / 4 * 2 = -100. The other overload then gets a centre of -50 and, when the aspect
    // matches, a half width of 50, so the tile shows data from -100 to 0.
    const VxSize<double> offset(
        ((tileRect.left - fullRect.left) - (fw - tw) * 0.5) / (fw / aw) * (fw / tw),
        ((tileRect.top - fullRect.top) - (fh - th) * 0.5) / (fh / ah) * (fh / th));
    PrepareProjectionMatrix(dataRect, zoom, offset, nearZ, farZ, tw / th, cameraMovement,
                            perspective);
}

void VxOpenGLContext::PrepareModelViewMatrix(double cameraMovement, VxMatrix4x4* model)
{
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslated(-cameraMovement, 0, 0);
    // The look-at from (0, 0, d) towards the origin with Y up.
    glTranslated(0, 0, -m_cameraDistance);
    // Multiplied last and therefore applied to points first, before the camera's translation.
    if (model)
        glMultMatrixd(model->Data());
}

// Makes one unit one pixel, with y running down from the viewport's top edge, and keeps z in the
// data's scale between zNear and zFar. It replaces both matrices and the saved projection, so
// callers who need the old ones bracket it with PushMatrices and PopMatrices.
void VxOpenGLContext::PrepareMatricesForPixelDrawing(double zNear, double zFar)
{
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    const double d = m_cameraDistance;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-vp[2] / 2.0, vp[2] / 2.0, -vp[3] / 2.0, vp[3] / 2.0, d - zNear, d - zFar);
    glMatrixMode(GL_MODELVIEW);
    // Puts back the matrix mode it finds, so the calls below still act on the model view.
    ProjectionMatrixChanged();
    glLoadIdentity();
    glTranslated(0, 0, -d);
    glScaled(1, -1, 1);
    // Acts on points first. For a viewport of 800 by 600 at (0, 0), the point (0, 0) moves to
    // (-400, -300), and the scale above turns it to (-400, 300), the upper left corner.
    glTranslated(-vp[0] - vp[2] / 2.0, -vp[1] - vp[3] / 2.0, 0);
}

void VxOpenGLContext::ProjectionMatrixChanged()
{
    // Saved before the pick area is applied, so it is the plain projection. Calling this again
    // without loading a plain projection first would save the narrowed one while picking.
    glGetDoublev(GL_PROJECTION_MATRIX, m_savedProjection.data());
    if (!InSelectionMode())
        return;
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    GLint mode;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double w = m_pickSize[0], h = m_pickSize[1];
    // Builds the pick matrix: with a viewport of 800 by 600, a pick at (200, 150) and a size of 4,
    // the translation is (100, 75) and the scale (200, 150). The picked point's normalized x of
    // -0.5 becomes -0.5 * 200 + 100 = 0, the centre. The point counts y from the bottom, as GL
    // does. A size that is not positive leaves the view unrestricted.
    if (w > 0 && h > 0) {
        glTranslated((vp[2] - 2.0 * (m_pickPoint[0] - vp[0])) / w,
                     (vp[3] - 2.0 * (m_pickPoint[1] - vp[1])) / h, 0);
        glScaled(vp[2] / w, vp[3] / h, 1.0);
    }
    // The pick matrix goes on the left, acting after the projection, which is why the identity was
    // loaded and the plain matrix multiplied back in.
    glMultMatrixd(m_savedProjection.data());
    glMatrixMode(static_cast<GLenum>(mode));
}

void VxOpenGLContext::PushMatrices()
{
    GLint mode;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glMatrixMode(static_cast<GLenum>(mode));
    // Saved after the mode has been put back, so the attribute stack holds the caller's matrix
    // mode.
    VxOpenGL::glPushAttrib(GL_TRANSFORM_BIT);
    m_projectionStack.push_back(m_savedProjection);
}

void VxOpenGLContext::PopMatrices()
{
    // An unbalanced pop would underflow GL's stacks; it is refused.
    if (m_projectionStack.empty())
        return;
    m_savedProjection = m_projectionStack.back();
    m_projectionStack.pop_back();
    // Undone before the mode is read below: this brings back the mode PushMatrices saved, which
    // then survives the two matrix pops.
    VxOpenGL::glPopAttrib();
    GLint mode;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(static_cast<GLenum>(mode));
}

// Fills 16 values for each matrix, in column order, and 4 for the viewport, leaving the caller's
// context current. While picking, the projection is the narrowed one; methods that need the plain
// one take m_savedProjection instead.
void VxOpenGLContext::GetOpenGLDisplayState(double* modelView, double* projection, long* viewport,
                                            VxMatrix4x4* extra)
{
    VxSharedOpenGLContext* shared = VxSharedOpenGLContext::GetInstance();
    shared->PushContext();
    try {
        SetCurrent();
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        for (int i = 0; i < 4; ++i)
            viewport[i] = vp[i];
        if (extra) {
            GLint mode;
            glGetIntegerv(GL_MATRIX_MODE, &mode);
            glMatrixMode(GL_MODELVIEW);
            // The product with extra is formed on GL's own stack and popped again, so the current
            // model view stays as it was.
            glPushMatrix();
            double m[16];
            ColumnOrder(*extra, m);
            glMultMatrixd(m);
            glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
            glPopMatrix();
            glMatrixMode(static_cast<GLenum>(mode));
        } else {
            glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
        }
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
    } catch (...) {
        // Keeps the context stack balanced when SetCurrent throws.
        shared->PopContext();
        throw;
    }
    shared->PopContext();
}

// ---------------------------------------------------------------------------------------------
// Picking

void VxOpenGLContext::StartPicking(const VxPoint<long>& windowPoint, const VxSize<double>& size)
{
    // GL demands a selection buffer before it enters selection mode, and ignores glInitNames
    // outside that mode, so this order matters. The pick point and size take effect when a
    // projection is next prepared. The context has to be current already.
    glSelectBuffer(kSelectionBufferSize, m_selectionBuffer);
    glRenderMode(GL_SELECT);
    glInitNames();
    m_pickPoint[0] = static_cast<int32_t>(windowPoint.x);
    m_pickPoint[1] = static_cast<int32_t>(windowPoint.y);
    m_pickSize[0] = size.width;
    m_pickSize[1] = size.height;
}

// A hit record is a name count, two depth values and the names, bottom of the name stack first.
// The last name, the innermost, is taken: from 2, zmin, zmax, 7, 12 the id is 12 and the next
// record starts at index 5. Hits without names add nothing.
void VxOpenGLContext::ReadHitRecords(const uint32_t* buffer, size_t bufferSize, int hits,
                                     std::vector<unsigned long>& ids)
{
    size_t pos = 0;
    for (int i = 0; i < hits; ++i) {
        if (pos + 3 > bufferSize)
            return;
        const size_t names = buffer[pos];
        pos += 3;
        // Compared by subtraction so that a huge count cannot overflow; pos is at most bufferSize
        // here. A record cut off by the buffer's end stops the reading.
        if (names > bufferSize - pos)
            return;
        if (names > 0)
            ids.push_back(buffer[pos + names - 1]);
        pos += names;
    }
}

void VxOpenGLContext::EndPickingBasic(std::vector<unsigned long>& ids)
{
    // Leaving selection mode returns the hit count, or -1 when the buffer overflowed; the reading
    // loop then runs zero times and no id is reported.
    const GLint hits = glRenderMode(GL_RENDER);
    ReadHitRecords(m_selectionBuffer, kSelectionBufferSize, hits, ids);
}

unsigned long VxOpenGLContext::ChooseSingle(const std::vector<unsigned long>& ids,
                                            PickingValueBaseFunctor* functor)
{
    double best = -2147483648.0;
    unsigned long choice = 0;
    for (unsigned long id : ids) {
        const double value = functor ? (*functor)(static_cast<uint32_t>(id)) : 0.0;
        // The highest value wins and a tie goes to the later hit: values 1, 3, 3 pick the third
        // id. Without a functor every value is 0, so the last hit is chosen; with no hits the
        // result is 0.
        if (value >= best) {
            best = value;
            choice = id;
        }
    }
    return choice;
}

void VxOpenGLContext::FilterMultiple(const std::vector<unsigned long>& hits,
                                     std::vector<unsigned long>& ids,
                                     PickingValueBaseFunctor* functor)
{
    for (unsigned long id : hits) {
        const double value = functor ? (*functor)(static_cast<uint32_t>(id)) : 0.0;
        // An infinite value is the functor's way to reject a hit. Accepted ids are appended to
        // whatever the list already holds, and without a functor all are accepted.
        if (value != std::numeric_limits<double>::infinity())
            ids.push_back(id);
    }
}

void VxOpenGLContext::EndPickingMultiple(std::vector<unsigned long>& ids,
                                         PickingValueBaseFunctor* functor)
{
    std::vector<unsigned long> hits;
    EndPickingBasic(hits);
    FilterMultiple(hits, ids, functor);
}

unsigned long VxOpenGLContext::EndPickingSingle(PickingValueBaseFunctor* functor)
{
    std::vector<unsigned long> hits;
    EndPickingBasic(hits);
    return ChooseSingle(hits, functor);
}

// ---------------------------------------------------------------------------------------------
// Conversions

void VxOpenGLContext::Context2DataRay(const VxPoint<double>& p, VxPoint3d<double>& nearPoint,
                                      VxPoint3d<double>& farPoint, VxMatrix4x4* extra)
{
    double mv[16], proj[16];
    long vpl[4];
    GetOpenGLDisplayState(mv, proj, vpl, extra);
    const int vp[4] = {int(vpl[0]), int(vpl[1]), int(vpl[2]), int(vpl[3])};
    // Context points count y from the top and GL from the bottom: in a viewport 600 high, 150
    // becomes 450. Depths 0 and 1 below give the ray's ends on the near and far planes.
    const double wx = p.x, wy = vp[3] - p.y;
    VxGLMath::UnProject(wx, wy, 0.0, mv, proj, vp, &nearPoint.x, &nearPoint.y, &nearPoint.z);
    VxGLMath::UnProject(wx, wy, 1.0, mv, proj, vp, &farPoint.x, &farPoint.y, &farPoint.z);
}

VxPoint3d<double> VxOpenGLContext::Context2Data(VxPoint<double>& p, VxPoint3d<double>& planePoint,
                                                VxPoint3d<double>& normal, VxMatrix4x4* extra)
{
    VxPoint3d<double> n, f;
    Context2DataRay(p, n, f, extra);
    if (n == f)
        return VxPoint3d<double>(0, 0, 0);
    const VxPoint3d<double> dir = Sub(f, n);
    const double denom = Dot(dir, normal);
    // A ray parallel to the plane has no single crossing; the origin is returned, as for a ray
    // without direction.
    if (denom == 0.0)
        return VxPoint3d<double>(0, 0, 0);
    // For a ray from z = 10 to z = -10 and a plane at z = 5 with normal (0, 0, 1), t is -5 / -20 =
    // 0.25, which gives z = 5. The normal's length cancels out, and t is not limited to the
    // stretch between the near and far planes.
    const double t = Dot(Sub(planePoint, n), normal) / denom;
    return VxPoint3d<double>(n.x + t * dir.x, n.y + t * dir.y, n.z + t * dir.z);
}

VxPoint3d<double> VxOpenGLContext::Context2Data(VxPoint<double>& p, VxPoint3d<double>& planePoint,
                                                VxMatrix4x4* extra)
{
    VxPoint3d<double> normal = GetCurrentCameraNorm(nullptr);
    return Context2Data(p, planePoint, normal, extra);
}

VxPoint3d<double> VxOpenGLContext::Context2Data(VxPoint<double>& p, VxMatrix4x4* extra)
{
    VxPoint3d<double> origin(0, 0, 0);
    return Context2Data(p, origin, extra);
}

bool VxOpenGLContext::Project(const VxPoint3d<double>& p, VxPoint3d<double>& window,
                              bool savedProjection)
{
    double mv[16], proj[16];
    long vpl[4];
    GetOpenGLDisplayState(mv, proj, vpl, nullptr);
    const int vp[4] = {int(vpl[0]), int(vpl[1]), int(vpl[2]), int(vpl[3])};
    // The saved projection gives the position in the unrestricted view even while a pick has
    // narrowed GL's own.
    const double* usedProj = savedProjection ? m_savedProjection.data() : proj;
    return VxGLMath::Project(p.x, p.y, p.z, mv, usedProj, vp, &window.x, &window.y, &window.z);
}

VxPoint3d<double> VxOpenGLContext::Data2ContextScale3D(VxPoint3d<double> size,
                                                       VxPoint3d<double> centre, VxMatrix4x4* extra)
{
    double mv[16], proj[16];
    long vpl[4];
    GetOpenGLDisplayState(mv, proj, vpl, extra);
    const int vp[4] = {int(vpl[0]), int(vpl[1]), int(vpl[2]), int(vpl[3])};
    // While picking, the unrestricted projection measures sizes.
    const double* usedProj = InSelectionMode() ? m_savedProjection.data() : proj;
    VxPoint3d<double> a, b;
    // Projects two opposite corners of the box and returns their difference, so components carry a
    // sign and z is a difference of depth values. Under a rotation this measures the diagonal, not
    // the box's outline.
    VxGLMath::Project(centre.x - size.x / 2, centre.y - size.y / 2, centre.z - size.z / 2, mv,
                      usedProj, vp, &a.x, &a.y, &a.z);
    VxGLMath::Project(centre.x + size.x / 2, centre.y + size.y / 2, centre.z + size.z / 2, mv,
                      usedProj, vp, &b.x, &b.y, &b.z);
    return Sub(b, a);
}

VxPoint3d<double> VxOpenGLContext::Context2DataScale(VxSize<double> pixels, VxPoint3d<double> at,
                                                     VxMatrix4x4* extra)
{
    // Declared before standIn and so destroyed after it: the projection has to be popped while
    // this context is still current.
    ContextPushed pushed(*this);
    // While picking, the unrestricted projection stands in for the whole measure, the way
    // back from the screen included: the pick's projection magnifies a pixel or two to the
    // whole viewport, and pixels measured through it are a few hundredths of a pixel.
    ProjectionStandIn standIn(InSelectionMode() ? m_savedProjection.data() : nullptr);
    double mv[16], proj[16];
    long vpl[4];
    GetOpenGLDisplayState(mv, proj, vpl, extra);
    const int vp[4] = {int(vpl[0]), int(vpl[1]), int(vpl[2]), int(vpl[3])};
    VxPoint3d<double> w;
    VxGLMath::Project(at.x, at.y, at.z, mv, proj, vp, &w.x, &w.y, &w.z);
    VxPoint3d<double> norm = GetCurrentCameraNorm(nullptr);
    VxPoint<double> c1(w.x - pixels.width / 2, w.y - pixels.height / 2);
    VxPoint<double> c2(w.x + pixels.width / 2, w.y + pixels.height / 2);
    // Both corners are cut with the same plane through the given point, so the difference measures
    // the pixels at that point's depth.
    const VxPoint3d<double> d1 = Context2Data(c1, at, norm, extra);
    const VxPoint3d<double> d2 = Context2Data(c2, at, norm, extra);
    return Sub(d2, d1);
}

VxPoint3d<double> VxOpenGLContext::GetCurrentCameraNorm(VxMatrix4x4* extra)
{
    double mv[16], proj[16];
    long vp[4];
    GetOpenGLDisplayState(mv, proj, vp, nullptr);
    VxMatrix4x4 m = RowOrder(mv);
    if (extra)
        m.MultBy(*extra, true);
    // A model view that cannot be inverted has no camera direction; the zero vector says so.
    if (!m.Inverse())
        return VxPoint3d<double>(0, 0, 0);
    // Takes the eye's z axis, which points towards the viewer, back into data space. Subtracting
    // the transformed origin removes the translation.
    VxPoint3d<double> n = Sub(m * VxPoint3d<double>(0, 0, 1), m * VxPoint3d<double>(0, 0, 0));
    return n.Normalize();
}

VxPoint3d<double>
VxOpenGLContext::GetCurrentBestNorm(const std::vector<VxPoint3d<double>>& candidates,
                                    VxMatrix4x4* extra)
{
    double mv[16], proj[16];
    long vp[4];
    GetOpenGLDisplayState(mv, proj, vp, nullptr);
    VxMatrix4x4 m = RowOrder(mv);
    if (extra)
        m.MultBy(*extra, true);
    VxPoint3d<double> result(0, 0, 0);
    // Starts below the lowest possible score, 0, so that even a candidate lying flat in the view
    // plane can be chosen.
    double best = -1.0;
    const VxPoint3d<double> zero = m * VxPoint3d<double>(0, 0, 0);
    for (const auto& c : candidates) {
        const VxPoint3d<double> e = Sub(m * c, zero);
        const double len = e.Length();
        if (len == 0.0)
            continue;
        // The share of the transformed direction that runs along the view axis, sign ignored: (3,
        // 0, 4) scores 4 / 5 = 0.8. The earlier candidate wins a tie, and the result is the
        // candidate as given, not the transformed one.
        const double score = std::fabs(e.z) / len;
        if (score > best) {
            best = score;
            result = c;
        }
    }
    return result;
}

VxPoint3d<double> VxOpenGLContext::GetCurrentBestNorm(VxMatrix4x4* extra)
{
    return GetCurrentBestNorm(
        {VxPoint3d<double>(1, 0, 0), VxPoint3d<double>(0, 1, 0), VxPoint3d<double>(0, 0, 1)},
        extra);
}

// ---------------------------------------------------------------------------------------------
// Drawing

void VxOpenGLContext::DrawArc(const VxPoint3d<double>& centre, const VxSize<double>& radii,
                              double startAngle, double endAngle, int segments)
{
    // Counted steps: an accumulated angle could stop advancing (equal angles, a step lost in
    // rounding) and never reach the end.
    if (segments <= 0 || !std::isfinite(startAngle) || !std::isfinite(endAngle))
        return;
    const double step = (endAngle - startAngle) / segments;
    // A falling angle mirrors y, which suits coordinates that grow downwards: from pi to pi / 2
    // the arc runs from the left point to the one with the smallest y.
    const double ySign = step > 0 ? 1.0 : -1.0;
    for (int i = 0; i <= segments; ++i) {
        // The last step uses the end angle itself, so rounding cannot leave a gap to the next
        // vertex. Equal angles give one vertex.
        const double a = i == segments ? endAngle : startAngle + step * i;
        VxOpenGL::glVertex3d(centre.x + std::cos(a) * radii.width,
                             centre.y + ySign * std::sin(a) * radii.height, centre.z);
        if (step == 0.0)
            break;
    }
}

void VxOpenGLContext::DrawRoundedRect(const VxRect<double>& rect, VxSize<double> corner, int n)
{
    // Corners are cut to half the side so that neighbouring arcs cannot overlap: a corner of 8 on
    // a width of 10 becomes 5.
    const double cw = std::min(corner.width, (rect.right - rect.left) / 2);
    const double ch = std::min(corner.height, (rect.bottom - rect.top) / 2);
    const VxSize<double> radii(cw, ch);
    VxOpenGL::glBegin(GL_POLYGON);
    // The four explicit vertices are where the arcs begin. If n is not positive the arcs add
    // nothing and these remain, which with a zero corner is the plain rectangle. The outline goes
    // round in one direction and stays convex, as GL_POLYGON requires.
    VxOpenGL::glVertex3d(rect.left, rect.top + ch, 0);
    DrawArc(VxPoint3d<double>(rect.left + cw, rect.top + ch, 0), radii, M_PI, M_PI / 2, n);
    VxOpenGL::glVertex3d(rect.right - cw, rect.top, 0);
    DrawArc(VxPoint3d<double>(rect.right - cw, rect.top + ch, 0), radii, M_PI / 2, 0, n);
    VxOpenGL::glVertex3d(rect.right, rect.bottom - ch, 0);
    DrawArc(VxPoint3d<double>(rect.right - cw, rect.bottom - ch, 0), radii, 0, -M_PI / 2, n);
    VxOpenGL::glVertex3d(rect.left + cw, rect.bottom, 0);
    DrawArc(VxPoint3d<double>(rect.left + cw, rect.bottom - ch, 0), radii, -M_PI / 2, -M_PI, n);
    VxOpenGL::glEnd();
}

void VxOpenGLContext::DrawLine(const VxPoint3d<double>& from, const VxPoint3d<double>& to,
                               int width)
{
    // Set before glBegin, since GL refuses it inside a primitive. The width remains in force
    // afterwards; zero or less keeps the current one.
    if (width > 0)
        glLineWidth(static_cast<GLfloat>(width));
    VxOpenGL::glBegin(GL_LINES);
    VxOpenGL::glVertex3d(from.x, from.y, from.z);
    VxOpenGL::glVertex3d(to.x, to.y, to.z);
    VxOpenGL::glEnd();
}

void VxOpenGLContext::DrawRectangle(const VxRect<double>& r, double z)
{
    DrawLine(VxPoint3d<double>(r.left, r.top, z), VxPoint3d<double>(r.left, r.bottom, z), -1);
    DrawLine(VxPoint3d<double>(r.left, r.bottom, z), VxPoint3d<double>(r.right, r.bottom, z), -1);
    DrawLine(VxPoint3d<double>(r.right, r.bottom, z), VxPoint3d<double>(r.right, r.top, z), -1);
    DrawLine(VxPoint3d<double>(r.right, r.top, z), VxPoint3d<double>(r.left, r.top, z), -1);
}

void VxOpenGLContext::DrawCube(const VxCube<double>& c)
{
    for (double z : {c.back, c.front}) {
        DrawLine(VxPoint3d<double>(c.left, c.top, z), VxPoint3d<double>(c.left, c.bottom, z), 5);
        DrawLine(VxPoint3d<double>(c.left, c.bottom, z), VxPoint3d<double>(c.right, c.bottom, z),
                 5);
        DrawLine(VxPoint3d<double>(c.right, c.bottom, z), VxPoint3d<double>(c.right, c.top, z), 5);
        DrawLine(VxPoint3d<double>(c.right, c.top, z), VxPoint3d<double>(c.left, c.top, z), 5);
    }
    for (double x : {c.left, c.right})
        for (double y : {c.top, c.bottom})
            DrawLine(VxPoint3d<double>(x, y, c.back), VxPoint3d<double>(x, y, c.front), 5);
    // The edges take the caller's colour; afterwards the current colour is white and the line
    // width 5.
    VxOpenGL::glColor3f(1, 1, 1);
}

void VxOpenGLContext::DrawBackgroundBoxes(const VxRect<double>& rect, double boxSize, double z)
{
    double mv[16], proj[16];
    GLint vp[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    glGetIntegerv(GL_VIEWPORT, vp);
    double x, y, zNear = 0, zFar = 0;
    // Finds the z values of the near and far planes in data space, which the pixel matrices need
    // as their range; x and y are discarded.
    VxGLMath::UnProject(vp[0], vp[1], 0.0, mv, proj, vp, &x, &y, &zNear);
    VxGLMath::UnProject(vp[0], vp[1], 1.0, mv, proj, vp, &x, &y, &zFar);
    VxPoint3d<double> p1, p2;
    VxGLMath::Project(rect.left, rect.top, 0, mv, proj, vp, &p1.x, &p1.y, &p1.z);
    VxGLMath::Project(rect.right, rect.bottom, 0, mv, proj, vp, &p2.x, &p2.y, &p2.z);
    // mv[5] is the y scale of the model view. When it is negative, the projected y, counted from
    // the bottom, is turned to the pixel matrices' count from the top: at a height of 600, 450
    // becomes 150.
    if (mv[5] < 0) {
        p1.y = vp[3] - p1.y;
        p2.y = vp[3] - p2.y;
    }
    // The corners had to be projected first, because the next call replaces both matrices.
    PushMatrices();
    PrepareMatricesForPixelDrawing(zNear, zFar);
    // One copy of the picture spans two boxes: 200 pixels with a box size of 10 give texture
    // coordinates from 0 to 10, and GL_REPEAT below fills the rest.
    const double w = p2.x - p1.x, h = p2.y - p1.y, period = 2 * boxSize;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    VxOpenGL::glActiveTextureARB(GL_TEXTURE0_ARB);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D,
                  static_cast<GLuint>(VxSharedOpenGLContext::GetInstance()->LoadBackgroundImage()));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    const VxCube<double> none;
    VxOpenGL::PrepareForRenderFullTexture(none, 0);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2d(0, 0);
    glVertex3d(p1.x, p1.y, z);
    glTexCoord2d(w / period, 0);
    glVertex3d(p2.x, p1.y, z);
    glTexCoord2d(w / period, h / period);
    glVertex3d(p2.x, p2.y, z);
    glTexCoord2d(0, h / period);
    glVertex3d(p1.x, p2.y, z);
    glEnd();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    VxOpenGL::PrepareForRenderFullTexture(none, 0);
    glColor4f(0, 0, 0, 1);
    glLineWidth(1);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    // Set one pixel outside the filled area so that the outline does not cover it; DrawRectangle
    // keeps the line width chosen above.
    DrawRectangle(VxRect<double>(p1.x - 1, p1.y - 1, p2.x + 1, p2.y + 1), 0.99);
    // Attributes are popped before PopMatrices, which pops an attribute entry of its own; the two
    // come off in reverse order.
    glPopAttrib();
    PopMatrices();
}

void VxOpenGLContext::DrawPixelRectAroundDataCenter(VxPoint3d<double> centre, int k)
{
    double mv[16], proj[16];
    long vpl[4];
    GetOpenGLDisplayState(mv, proj, vpl, nullptr);
    const int vp[4] = {int(vpl[0]), int(vpl[1]), int(vpl[2]), int(vpl[3])};
    const double* usedProj = InSelectionMode() ? m_savedProjection.data() : proj;
    VxPoint3d<double> w;
    VxGLMath::Project(centre.x, centre.y, centre.z, mv, usedProj, vp, &w.x, &w.y, &w.z);
    // Offsets the corners in window space and takes them back at the centre's own depth, so the
    // square measures 2 * k pixels a side whatever the zoom: 6 for k = 3. Both directions use the
    // same projection, or the size would be off while picking.
    const double corners[4][2] = {
        {w.x + k, w.y + k}, {w.x + k, w.y - k}, {w.x - k, w.y - k}, {w.x - k, w.y + k}};
    VxOpenGL::glBegin(GL_QUADS);
    for (const auto& c : corners) {
        VxPoint3d<double> d;
        VxGLMath::UnProject(c[0], c[1], w.z, mv, usedProj, vp, &d.x, &d.y, &d.z);
        VxOpenGL::glVertex3d(d.x, d.y, d.z);
    }
    VxOpenGL::glEnd();
}

void VxOpenGLContext::NormalizeCircleVectors(const VxPoint3d<double>& centre, VxPoint3d<double>& a,
                                             VxPoint3d<double>& b, int r)
{
    double mv[16], proj[16];
    long vp[4];
    GetOpenGLDisplayState(mv, proj, vp, nullptr);
    const VxMatrix4x4 m = RowOrder(mv);
    const VxPoint3d<double> zero = m * VxPoint3d<double>(0, 0, 0);
    for (VxPoint3d<double>* v : {&a, &b}) {
        // Length under the model view without its translation; dividing by it makes both vectors
        // equally long as the camera sees them, even if the model view scales the axes
        // differently.
        const double len = Sub(m * *v, zero).Length();
        if (len > 0) {
            v->x /= len;
            v->y /= len;
            v->z /= len;
        }
    }
    const VxPoint3d<double> sa = Data2ContextScale3D(a, centre, nullptr);
    const VxPoint3d<double> sb = Data2ContextScale3D(b, centre, nullptr);
    const double l = std::max(std::hypot(sa.x, sa.y), std::hypot(sb.x, sb.y));
    // If neither vector shows any extent on the screen, they keep that unit length.
    if (l <= 0)
        return;
    // One factor for both vectors keeps the circle's foreshortening: if the longer one projects to
    // 4 pixels and r is 20, both grow by 5.
    const double f = r / l;
    for (VxPoint3d<double>* v : {&a, &b}) {
        v->x *= f;
        v->y *= f;
        v->z *= f;
    }
}

void VxOpenGLContext::DrawPixelCircleAroundDataCenter(const VxPoint3d<double>& centre,
                                                      VxPoint3d<double> a, VxPoint3d<double> b,
                                                      int r)
{
    NormalizeCircleVectors(centre, a, b, r);
    // The step count grows with the radius, so an edge stays under two pixels long: r = 10 gives
    // 40 steps of 9 degrees. The last vertex repeats the first.
    const int m = 4 * r;
    VxOpenGL::glBegin(GL_POLYGON);
    for (int i = 0; i <= m; ++i) {
        const double t = 2 * M_PI * i / m;
        VxOpenGL::glVertex3d(centre.x + std::sin(t) * a.x + std::cos(t) * b.x,
                             centre.y + std::sin(t) * a.y + std::cos(t) * b.y,
                             centre.z + std::sin(t) * a.z + std::cos(t) * b.z);
    }
    VxOpenGL::glEnd();
}

// ---------------------------------------------------------------------------------------------
// Guards

VxOpenGLContextStateSaver::VxOpenGLContextStateSaver(VxOpenGLContext* context) : m_context(context)
{
    VxSharedOpenGLContext::GetInstance()->PushContext();
    try {
        m_context->SetCurrent();
        m_context->PushMatrices();
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the push is undone
        // here.
        VxSharedOpenGLContext::GetInstance()->PopContext();
        throw;
    }
}

VxOpenGLContextStateSaver::~VxOpenGLContextStateSaver()
{
    // A context that cannot come back on this thread keeps its matrices; the previous
    // context is restored all the same.
    if (m_context->TrySetCurrent())
        m_context->PopMatrices();
    VxSharedOpenGLContext::GetInstance()->PopContext();
}

namespace {

// The thread that holds the rendering lock through VxOpenGLMutex; only that thread sets or
// clears it, others only compare.
std::atomic<std::thread::id> s_glMutexOwner{std::thread::id()};

} // namespace

VxOpenGLMutex::VxOpenGLMutex()
{
    // A nested guard on one thread is refused: its destructor would clear the owner while the
    // outer guard still held the lock.
    if (IsHeldByThisThread())
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    sm_glMutex.Lock();
    s_glMutexOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    m_locked = true;
}

VxOpenGLMutex::~VxOpenGLMutex()
{
    if (m_locked) {
        // Cleared before unlocking; afterwards it could wipe out the id the next holder has just
        // stored.
        s_glMutexOwner.store(std::thread::id(), std::memory_order_relaxed);
        sm_glMutex.UnLock();
    }
}

bool VxOpenGLMutex::IsHeldByThisThread()
{
    // Relaxed order is enough: a thread finds its own id here only if it stored it itself, and it
    // sees its own writes in order.
    return s_glMutexOwner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

bool VxOpenGLMutex::ChecksHolders()
{
#ifdef VX_CHECK_RENDERING_LOCK
    return true;
#else
    return false;
#endif
}

// In builds with VX_CHECK_RENDERING_LOCK, names the operation and aborts if the calling thread
// does not hold the lock; elsewhere it does nothing, and ChecksHolders tells the two apart.
void VxOpenGLMutex::CheckHeld(const char* operation)
{
#ifdef VX_CHECK_RENDERING_LOCK
    if (!IsHeldByThisThread()) {
        std::fprintf(stderr, "%s called without the rendering lock held\n", operation);
        std::abort();
    }
#else
    (void)operation;
#endif
}
