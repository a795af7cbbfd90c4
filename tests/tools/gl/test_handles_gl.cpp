// The move and resize handles drawn by Mesa into an offscreen frame.

#include "document/DocTestSupport.h"
#include "rendering/RenderingTestSupport.h"
#include "tools/MoveResizeHandles.h"

#include <vector>

using namespace doctest;

namespace {

// Draws the handles of a selected box into an offscreen frame and reads pixels back to see where
// they landed. The fixture selects one node and paints the frame white, so a dark pixel comes from
// a handle. The box spans x 20 to 120 and y 10 to 60, and the probed points follow from those
// sides. View mode is a bit on the context, which a test sets before drawing.
constexpr long kWidth = 200;
constexpr long kHeight = 100;
constexpr long kViewModeFlag = 2;

class HandleDrawTest : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        m_frame = std::make_unique<RenderTest::Offscreen>(kWidth, kHeight);
        m_root = std::make_unique<Root>();
        m_node = new Node(Cube(20, 10, 0, 120, 60, 0));
        m_root->Adopt(m_node);
        m_root->GetSelection()->SetNewSelection(m_node);
        m_root->GetSelection()->m_workingView = 0;
        m_root->GetSelection()->Regenerate(true);
        Clear();
    }
    void TearDown() override
    {
        m_root->GetSelection()->ClearGraphicalObjects();
        m_root.reset();
        m_frame.reset();
        DocumentTest::TearDown();
    }
    VxOpenGLContext* Context() { return m_frame->context.get(); }
    void Clear()
    {
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Pixel (x, y) counted from the top left, as the pixel projection draws.
    bool Dark(int x, int y)
    {
        unsigned char rgba[4] = {};
        // glReadPixels counts rows from the bottom, so y 10 reads row 100 - 1 - 10 = 89.
        glReadPixels(x, int(kHeight) - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return rgba[0] < 128;
    }
    // Searches the 3 x 3 block so that a line may land one pixel off. The point must lie at least
    // one pixel inside the frame, as reads beyond it are undefined.
    bool DarkNear(int x, int y)
    {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (Dark(x + dx, y + dy))
                    return true;
        return false;
    }

    std::unique_ptr<RenderTest::Offscreen> m_frame;
    std::unique_ptr<Root> m_root;
    Node* m_node = nullptr;
};

TEST_F(HandleDrawTest, TheBodyOutlinesTheSelectionInViewModeOnly)
{
    BodyHandle body(m_root->GetSelection());
    body.Draw(Context(), 0);
    glFinish();
    EXPECT_FALSE(DarkNear(70, 10)) << "drawn outside view mode";

    Context()->SetModeBit(kViewModeFlag, true);
    body.Draw(Context(), 0);
    glFinish();
    EXPECT_TRUE(DarkNear(70, 10));
    EXPECT_TRUE(DarkNear(70, 60));
    EXPECT_TRUE(DarkNear(20, 35));
    EXPECT_TRUE(DarkNear(120, 35));
    EXPECT_FALSE(DarkNear(70, 35));
    EXPECT_FALSE(DarkNear(160, 80));
}

TEST_F(HandleDrawTest, BoundsSquaresSitAtCornersAndEdgeMiddles)
{
    Context()->SetModeBit(kViewModeFlag, true);
    // From the box's centre (70, 35) the expected point is x = 70 + 50h, y = 35 + 25v, so (-1, 0)
    // gives (20, 35).
    struct Case
    {
        int h;
        int v;
        int x;
        int y;
    } cases[] = {{1, 1, 120, 60}, {-1, 0, 20, 35}, {0, -1, 70, 10}};
    for (const Case& c : cases) {
        Clear();
        BoundsHandle handle(m_root->GetSelection(), c.h, c.v);
        handle.Draw(Context(), 0);
        glFinish();
        // A square outline four pixels about the point: its sides dark, its middle not.
        EXPECT_TRUE(DarkNear(c.x + 4, c.y)) << c.h << "," << c.v;
        EXPECT_TRUE(DarkNear(c.x - 4, c.y)) << c.h << "," << c.v;
        EXPECT_FALSE(Dark(c.x, c.y)) << c.h << "," << c.v;
        EXPECT_FALSE(DarkNear(c.x + 12, c.y + 12)) << c.h << "," << c.v;
    }
}

TEST_F(HandleDrawTest, DepthArrowsScaleWithTheOwnerAndLeaveTheStateAsFound)
{
    // Expected scale is width / 16.6, at most 0.9, divided by the zoom. Width 30 would give 1.81
    // and is capped; width 10 gives 0.602, a line of 2.11. Zoom 0 counts as 1.
    struct Case
    {
        double width;
        double zoom;
        double line;
    } cases[] = {{10, 1, 3.5 * 10 / 16.6},
                 {30, 1, 3.5 * 0.9},
                 {10, 2, 3.5 * 10 / 16.6 / 2},
                 {10, 0, 3.5 * 10 / 16.6}};
    for (const Case& c : cases)
        EXPECT_NEAR(3.5 * DepthHandle::ArrowScale(c.width, c.zoom), c.line, 1e-12) << c.width;

    DepthHandle depth(m_root->GetSelection(), true);
    depth.Draw(Context(), 0);
    glFinish();
    EXPECT_TRUE(depth.WasDrawn());
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    // GL keeps an error until it is read, so one raised earlier in the test would show here too.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
