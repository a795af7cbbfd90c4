// Drawing of scene objects: the base Draw and DrawShadow, the tiled offscreen render, and the
// resolution and image-model inquiries over a subtree.

#include "document/GraphicalObject.h"
#include "document/VxSelection.h"
#include "foundation/VxException.h"
#include "foundation/VxMatrix3x3.h"
#include "foundation/VxRGBColor.h"
#include "image/VxColorProfile.h"
#include "image/VxImage.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGLContext.h"
#include "rendering/VxSharedOpenGLContext.h"
#include "serialization/Preferences.h"

#include <algorithm>
#include <cmath>

namespace {

// Compares exactly. A matrix that is off by a rounding error merely costs Draw a push and a pop,
// whereas a tolerance would lose small moves.
bool IsIdentity(const VxMatrix4x4& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m.Get(r, c) != (r == c ? 1.0 : 0.0))
                return false;
    return true;
}

// glMultMatrixd reads its sixteen numbers column by column, hence the transpose. The parameter is
// a copy, so the caller's matrix keeps its order.
void MultiplyModelView(VxMatrix4x4 m)
{
    m.Transpose();
    glMatrixMode(GL_MODELVIEW);
    glMultMatrixd(m.Data());
}

// The camera looks with y up while scene y runs down, and read-backs come top row first:
// mirrored in clip space, the tile's upper rows hold the scene's upper rows. The tile
// chosen by the projection stays the same.
void FlipProjectionVertically()
{
    // The mirror has to act after the projection, so the current matrix is read, the scale is
    // loaded first and the old matrix is multiplied in on its right. A point at clip y 0.5 ends at
    // -0.5. The projection must be complete before this call, and the modelview mode is current
    // after it.
    GLdouble projection[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glScaled(1.0, -1.0, 1.0);
    glMultMatrixd(projection);
    glMatrixMode(GL_MODELVIEW);
}

} // namespace

void GraphicalObject::Draw(VxOpenGLContext* context, int view)
{
    const VxMatrix4x4 m = GetLocationMatrix(view);
    // The modelview stack has a limited depth, so levels that do not move anything take no entry
    // on it.
    const bool pushed = !IsIdentity(m);
    if (pushed) {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        MultiplyModelView(m);
    }
    std::vector<GraphicalObject*> children;
    GetChildren(children);
    // Last child first, so the first child is drawn over its siblings where depth does not decide.
    // The parent tests the visible flag; the object on which Draw is called directly is drawn even
    // when its own flag is off.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (*it && (*it)->m_visible)
            (*it)->Draw(context, view);
    if (pushed) {
        // A child may have left another matrix mode current, and the pop must hit the stack that
        // was pushed.
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
}

void GraphicalObject::DrawShadow(VxOpenGLContext* context, double floorHeight, int view,
                                 bool drawDepthLine)
{
    const VxRGBColor color = Preferences::GetInstance().GetFeatureValueT<VxRGBColor>(
        L"Pref_ShadowsColor", VxRGBColor(65535, 65535, 0));
    // Channels run from 0 to 65535 and become 0.0 to 1.0. For a selected object they are doubled
    // and capped: 0.3 becomes 0.6, and 0.7 becomes 1.0.
    double rgb[3] = {color.red / 65535.0, color.green / 65535.0, color.blue / 65535.0};
    if (m_selected)
        for (double& c : rgb)
            c = std::min(1.0, c * 2.0);
    glColor4d(rgb[0], rgb[1], rgb[2], 0.7);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    const VxCube<double> c = GetRelativeBoundingCube(view);
    // Without a selection owner there is no floor to draw on, so this object adds nothing, but its
    // children are still visited.
    if (VxSelectionOwner* owner = GetSelectionOwner()) {
        const VxCube<double> o = owner->GetRelativeBoundingCube(view);
        // The floor lies at the owner's height, counted from 0: an owner cube from 10 to 110 gives
        // y 100. Scene y runs down, so the larger value is the lower edge.
        const double y = o.bottom - o.top;
        glLineWidth(2.0f);
        glBegin(GL_QUADS);
        // The margin of 0.05 on both sides gives a flat object, whose back and front are equal, a
        // strip 0.1 deep instead of a quad without area.
        glVertex3d(c.left, y, c.back - 0.05);
        glVertex3d(c.right, y, c.back - 0.05);
        glVertex3d(c.right, y, c.front + 0.05);
        glVertex3d(c.left, y, c.front + 0.05);
        glEnd();
        if (drawDepthLine && m_selected) {
            const double z = c.GetCenterPoint().z;
            glLineWidth(2.0f);
            // The pattern alternates single bits and the factor 3 stretches each one, which gives
            // dashes and gaps of three pixels.
            glLineStipple(3, 0xAAAA);
            glColor3d(1.0, 1.0, 0.27);
            glEnable(GL_LINE_STIPPLE);
            glBegin(GL_LINES);
            glVertex3d(o.left - 6.0, y, z);
            glVertex3d(o.right + 6.0, y, z);
            glEnd();
            glDisable(GL_LINE_STIPPLE);
        }
    }
    // The current colour is GL state that outlives this call, so it goes back to white to keep the
    // shadow colour from tinting later drawing.
    glColor3d(1.0, 1.0, 1.0);

    std::vector<GraphicalObject*> children;
    GetChildren(children);
    for (GraphicalObject* child : children)
        if (child)
            child->DrawShadow(context, floorHeight, view, drawDepthLine);
}

void GraphicalObject::DrawOffscreen(VxOpenGLContext* context, VxSize<long> tileSize, VxImage& image,
                                    VxRect<long>* rect, int view, double cameraMovement,
                                    double cameraDistance, GraphicalObject* reference,
                                    VxMatrix4x4* matrix)
{
    static const wchar_t* const kWhere = L"GraphicalObject::DrawOffscreen";
    const long imageWidth = image.GetWidth();
    const long imageHeight = image.GetHeight();
    const VxRect<long> r = rect ? *rect : VxRect<long>(0, 0, imageWidth, imageHeight);
    // Everything is checked before the image is cleared: a refused call leaves it as it was.
    if (!context || r.left < 0 || r.top < 0 || r.right > imageWidth || r.bottom > imageHeight ||
        r.left >= r.right || r.top >= r.bottom)
        throw ErrorException(kWhere, LOGICAL_ERROR);
    const VxSize<long> buffer = context->GetPBufferSize();
    // The tile size is a divisor further down, so it must be positive. The buffer must hold a
    // whole tile, because each tile is drawn and read back in one piece.
    if (tileSize.width <= 0 || tileSize.height <= 0 || buffer.width < tileSize.width ||
        buffer.height < tileSize.height)
        throw ErrorException(kWhere, LOGICAL_ERROR);

    const ImageModel::ColorSpace space = image.GetModel().GetColorSpace();
    // Other colour spaces need one pass in mode 0. A CMYK image is rendered twice, and each pass
    // fills channels that the other leaves alone.
    std::vector<int> modes{0};
    if (space == ImageModel::kCMYK)
        modes = {1, 2};

    const VxCube<double> c = GetRelativeBoundingCube(-1);
    VxRect<double> b(c.left, c.top, c.right, c.bottom);
    VxMatrix4x4 m;
    // b is the frame the picture is laid out in and m leads into that frame's coordinates. The
    // product starts at the container, not at this object, because the cube c already includes the
    // object's own location.
    if (reference) {
        const VxCube<double> rc = reference->GetRelativeBoundingCube(-1);
        b = VxRect<double>(rc.left, rc.top, rc.right, rc.bottom);
        m = GetMatrixBetweenLevels(reference, GetContainer(), -1);
    }
    // A given matrix replaces the product worked out above, but the frame still comes from the
    // reference.
    if (matrix)
        m = *matrix;

    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    bool first = true;
    for (double x : {c.left, c.right})
        for (double y : {c.top, c.bottom})
            for (double z : {c.back, c.front}) {
                const VxPoint3d<double> p = m * VxPoint3d<double>(x, y, z);
                xmin = first ? p.x : std::min(xmin, p.x);
                xmax = first ? p.x : std::max(xmax, p.x);
                ymin = first ? p.y : std::min(ymin, p.y);
                ymax = first ? p.y : std::max(ymax, p.y);
                first = false;
            }
    // The pixel rectangle divides by the mapped extent.
    if (!(xmax > xmin) || !(ymax > ymin))
        throw ErrorException(kWhere, LOGICAL_ERROR);

    const double w = b.right - b.left;
    const double h = b.bottom - b.top;
    // One scene unit takes imageWidth / (xmax - xmin) pixels, counted from xmin. With w 200, xmin
    // 50, xmax 150 and an image 400 pixels wide, the right edge is (200 - 50) * 400 / 100 = 600.
    // The height follows the same rule.
    const VxRect<double> pixels(0.0, 0.0, (w - xmin) * double(imageWidth) / (xmax - xmin),
                                (h - ymin) * double(imageHeight) / (ymax - ymin));
    const long rw = r.right - r.left;
    const long rh = r.bottom - r.top;
    // Rounds up so that a remainder gets its own tile: 1000 pixels in tiles of 256 give 1255 / 256
    // = 4.
    const long tilesX = (rw + tileSize.width - 1) / tileSize.width;
    const long tilesY = (rh + tileSize.height - 1) / tileSize.height;

    // Clears the whole image, not just the rectangle r, and does so once before both passes, so
    // the second pass keeps what the first wrote.
    image.Clear(0);

    VxSharedOpenGLContext* shared = VxSharedOpenGLContext::GetInstance();
    VxMatrix4x4 modelView;
    // A point goes through m first and is then shifted by half the frame, which brings the centre
    // of a frame that starts at 0 to the origin. The transpose at the end gives the order GL
    // reads.
    modelView.Translate(-w / 2, -h / 2, 0, true);
    modelView.MultBy(m, true);
    modelView.Transpose();

    for (int mode : modes)
        for (long j = 0; j < tilesY; ++j)
            for (long i = 0; i < tilesX; ++i) {
                // The lock lives for one tile. Current context, render model, matrices and
                // viewport are therefore set again in every turn, and nothing may rely on GL state
                // left by the tile before.
                VxOpenGLMutex lock;
                shared->SetRenderModel(image.GetModel().GetColorProfile(), mode);
                const long left = r.left + i * tileSize.width;
                const long top = r.top + j * tileSize.height;
                // The last column and row are cut at the rectangle: with r from 0 to 1000 and
                // tiles of 256, the fourth tile runs from 768 to 1000 and is 232 wide.
                const VxRect<long> q(left, top, std::min(left + tileSize.width, r.right),
                                     std::min(top + tileSize.height, r.bottom));
                const long qw = q.right - q.left;
                const long qh = q.bottom - q.top;
                if (qw <= 0 || qh <= 0)
                    continue;
                context->SetCurrent();
                context->SetCameraDistance(cameraDistance);
                context->PrepareProjectionMatrix(b, pixels, q, cameraDistance - 1.0,
                                                 -10.0 * cameraDistance, cameraMovement, true);
                FlipProjectionVertically();
                // PrepareModelViewMatrix gets a pointer it could write through, so each tile
                // starts from a fresh copy.
                VxMatrix4x4 v = modelView;
                context->PrepareModelViewMatrix(cameraMovement, &v);
                glViewport(0, 0, static_cast<GLsizei>(qw), static_cast<GLsizei>(qh));
                // Alpha is 0 in both cases, so pixels that nothing covers stay transparent; the
                // colour is white for RGB and zero for CMYK. Other spaces use the clear colour
                // already set.
                if (space == ImageModel::kRGB)
                    glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
                else if (space == ImageModel::kCMYK)
                    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
                glClearDepth(1.0);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                // Draw applies this object's own location itself, so the modelview matrix above
                // must only hold what comes from the container upwards.
                Draw(context, view);
                glFlush();

                const boost::shared_ptr<VxColorProfile> profile = shared->GetRenderProfile();
                boost::shared_ptr<VxImage> readBack = shared->GetContextImage(
                    profile, boost::shared_ptr<VxColorProfile>(), true, false);
                // The viewport starts at the buffer's corner, so the tile occupies the first qw by
                // qh pixels and the rest of the read-back is left out.
                VxImage source(*readBack, VxRect<long>(0, 0, qw, qh));
                VxImage target(image, q);
                const int renderMode = shared->GetRenderMode();
                if (profile && profile->GetColorSpace() == ImageModel::kCMYK && renderMode != 0) {
                    if (renderMode == 1) {
                        // The pairs passed are (1, 0), (2, 1) and (3, 2). Mode 1 thus supplies
                        // three channels, plus one more when the image has alpha, and mode 2
                        // supplies the remaining one.
                        for (int s = 0; s < 3; ++s)
                            target.CopyChannel(&source, s + 1, s);
                        if (image.GetModel().HasAlpha())
                            target.CopyChannel(&source, 0, 4);
                    } else {
                        target.CopyChannel(&source, 4, 3);
                    }
                } else {
                    source.TransformTo(&target, VxMatrix3x3(), VxRect<long>(0, 0, qw, qh), 0, true,
                                       true);
                }
            }
}

VxSize<double> GraphicalObject::GetCurrentResolution(VxMatrix4x4* matrix) const
{
    const VxSize<double> size = GetOrigPixelSize();
    // The exact comparison works because -1 is a mark that is assigned, not a computed size.
    if (size.width == -1 || size.height == -1)
        return size;
    const VxMatrix4x4 m = matrix ? *matrix : GetMatrixBetweenLevels(nullptr, this, -1);
    const VxCube<double> s = GetRelativeCubeInSelfCoordinates(-1);
    // Pixels are divided by the mapped lengths of the top and left edges, so a rotation does not
    // alter the result. For 600 pixels across an own width of 2, scaled by 1.5, the edge measures
    // 3 and the resolution is 200 per unit. Neither edge may map to zero length.
    const VxPoint3d<double> a = m * VxPoint3d<double>(s.left, s.top, 0);
    const VxPoint3d<double> b = m * VxPoint3d<double>(s.right, s.top, 0);
    const VxPoint3d<double> c = m * VxPoint3d<double>(s.left, s.bottom, 0);
    const auto distance = [](const VxPoint3d<double>& p, const VxPoint3d<double>& q) {
        return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) +
                         (p.z - q.z) * (p.z - q.z));
    };
    return VxSize<double>(size.width / distance(b, a), size.height / distance(c, a));
}

void GraphicalObject::GetResolutions(std::vector<std::pair<VxSize<double>, GraphicalObject*>>& list,
                                     VxMatrix4x4* matrix) const
{
    // A hidden object ends the walk for its whole subtree; GetImageModels makes no such test and
    // lists hidden objects too.
    if (!m_visible)
        return;
    VxMatrix4x4 m;
    VxMatrix4x4* pass = nullptr;
    // A given matrix stands for the container's level, so the own location is multiplied in on the
    // right before it goes on to the children. With null, null is passed down and each object
    // works out its product to the root itself.
    if (matrix) {
        m = *matrix;
        m.MultBy(GetLocationMatrix(-1), true);
        pass = &m;
    }
    const VxSize<double> r = GetCurrentResolution(pass);
    if (r.width != -1 && r.height != -1)
        list.emplace_back(r, const_cast<GraphicalObject*>(this));
    // Layers, segments and effects hold their children outside the child list.
    std::vector<GraphicalObject*> children;
    GetChildren(children);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (*it)
            (*it)->GetResolutions(list, pass);
}

// Appends to list without clearing it: first the object itself, then its children from last to
// first, the order in which Draw visits them.
void GraphicalObject::GetImageModels(
    std::vector<std::pair<ImageModel, GraphicalObject*>>& list) const
{
    const ImageModel model = GetImageModel();
    if (model.GetColorSpace() != ImageModel::kNoSpace)
        list.emplace_back(model, const_cast<GraphicalObject*>(this));
    std::vector<GraphicalObject*> children;
    GetChildren(children);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (*it)
            (*it)->GetImageModels(list);
}
