/*
 * Copies GL's current matrices and viewport into members and hands them back once a frame has been
 * caught.
 */
#include "app/LastFrameMatrices.h"

#include "rendering/VxGL.h"

#include <algorithm>

bool LastFrameMatrices::GetLastFrame(double modelView[16], double projection[16],
                                     long viewport[4]) const
{
    if (!m_haveLastFrame)
        return false;
    std::copy(m_lastModelView, m_lastModelView + 16, modelView);
    std::copy(m_lastProjection, m_lastProjection + 16, projection);
    std::copy(m_lastViewport, m_lastViewport + 4, viewport);
    return true;
}

void LastFrameMatrices::CatchFrame()
{
    // Preset so that a query that writes nothing still counts as a drawn frame.
    GLint renderMode = GL_RENDER;
    glGetIntegerv(GL_RENDER_MODE, &renderMode);
    if (renderMode != GL_RENDER)
        return;
    glGetDoublev(GL_MODELVIEW_MATRIX, m_lastModelView);
    glGetDoublev(GL_PROJECTION_MATRIX, m_lastProjection);
    // GL fills GLint values, which may differ in size from the long members.
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    for (int i = 0; i < 4; ++i)
        m_lastViewport[i] = vp[i];
    m_haveLastFrame = true;
}
