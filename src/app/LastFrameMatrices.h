#pragma once
// The matrices a pane's last frame drew its scene through, so that the tools find on the screen
// what that frame showed where it showed it (a depth tool's handles, say).

class LastFrameMatrices
{
public:
    virtual ~LastFrameMatrices() = default;
    // False before the first frame.
    bool GetLastFrame(double modelView[16], double projection[16],
                      long viewport[4]) const;

protected:
    // Caught as a frame begins to draw its scene, before the decorations drawn after it leave
    // other matrices behind; a picking pass is no frame and leaves the last one.
    void CatchFrame();

private:
    bool m_haveLastFrame = false;
    double m_lastModelView[16] = {};
    double m_lastProjection[16] = {};
    long m_lastViewport[4] = {};
};
