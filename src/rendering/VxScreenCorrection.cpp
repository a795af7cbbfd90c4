#include "rendering/VxScreenCorrection.h"

#include "image/VxColorProfileManager.h"
#include "image/VxImage.h"
#include "rendering/VxGL.h"
#include "rendering/VxOpenGL.h"
#include "rendering/VxSharedOpenGLContext.h"

#include <cstring>
#include <vector>

namespace VxScreenCorrection {

namespace {

int s_profileConverMode = -1;

} // namespace

Method ChooseMethod(const char* extensions)
{
    if (!extensions)
        return kCpu;
    if (std::strstr(extensions, "GL_NV_texture_shader3"))
        return kNvTextureShader;
    if (std::strstr(extensions, "GL_ATI_text_fragment_shader"))
        return kAtiFragmentShader;
    return kCpu;
}

int GetChosenMethod()
{
    return s_profileConverMode;
}

void DrawImageOverViewport(const VxImage& image)
{
    const long width = image.GetSize().width;
    const long height = image.GetSize().height;
    if (width <= 0 || height <= 0)
        return;
    unsigned long internalFormat = 0, format = 0, type = 0;
    VxOpenGL::ImageModelToGLFormats(image.GetModel(), &internalFormat, &format, &type, false);
    const size_t rowBytes = static_cast<size_t>(image.GetModel().GetWidthInBytes64(width));
    // GL takes the lowest row first.
    std::vector<unsigned char> rows(rowBytes * static_cast<size_t>(height));
    for (long y = 0; y < height; ++y)
        std::memcpy(&rows[static_cast<size_t>(height - 1 - y) * rowBytes],
                    image.GetRow(static_cast<int32_t>(y)), rowBytes);

    // (-1, -1) in clip space is the viewport's lower-left corner under any projection once
    // both matrices are the identity.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glRasterPos2f(-1.0f, -1.0f);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glDrawPixels(static_cast<GLsizei>(width), static_cast<GLsizei>(height),
                 static_cast<GLenum>(format), static_cast<GLenum>(type), rows.data());
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

bool CorrectFrame(const boost::shared_ptr<VxColorProfile>& render,
                  const boost::shared_ptr<VxColorProfile>& screen)
{
    if (s_profileConverMode < 0) {
        s_profileConverMode = kCpu;
        s_profileConverMode =
            ChooseMethod(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
    }
    // Without a render profile (a view with no document) the frame has no colours of known
    // meaning to convert: it is shown as drawn.
    if (!render || !screen || render == screen)
        return false;
    // The graphics-card methods are not built: their extensions exist on no renderer that
    // this program meets, so every correction takes the CPU path.
    boost::shared_ptr<VxImage> image =
        VxSharedOpenGLContext::GetInstance()->GetContextImage(screen, {}, true, false);
    DrawImageOverViewport(*image);
    return true;
}

bool UpdateContextImageForScreen()
{
    return CorrectFrame(VxSharedOpenGLContext::GetInstance()->GetRenderProfile(),
                        VxColorProfileManager::GetInstance()->GetScreenProfile());
}

} // namespace VxScreenCorrection
