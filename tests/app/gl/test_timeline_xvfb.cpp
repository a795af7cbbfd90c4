// On a real X server only (scripts/xvfb-timeline.sh sets VX_TIMELINE_SHOTS to a folder): a
// row of the timeline dragged with the real pointer onto another row reorders the layers, and
// the timeline, the player and the information window are photographed for people to look at.

#include "AppTestSupport.h"
#include "PlayingWindow.h"
#include "TimelineFixture.h"

#include "app/LenticularImageInfoWnd.h"
#include "app/PlayerControlsToolBarWnd.h"
#include "app/TimelineList.h"
#include "app/TimelineWnd.h"
#include "platform/widgets/VxListView.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTreeView>

#include <cstdlib>
#include <string>

using namespace apptest;
using namespace timelinetest;

namespace {

class TimelineOnScreenTest : public RunningAppTest
{
protected:
    // GoogleTest runs this after a skip and after a fatal failure in SetUp too, so m_app is tested
    // before use. The windows go first, the tool windows then adjust to having no document, and
    // only after that is the link to the document let go.
    void TearDown() override
    {
        m_windows.clear();
        if (m_app)
            m_app->GetWindowManager()->AdjustToolWindows();
        m_link.UnLink();
        RunningAppTest::TearDown();
    }
    TElementLink<LenticularImage> m_link;
};

// Puts a space after each name, the last one included, so the expected strings end in a space:
// three layers give "Sky Tree Ground ".
std::wstring Order(LenticularImage& document)
{
    std::wstring names;
    for (int i = 0; i < document.GetNumberOfGraphicalObjects(); ++i)
        names += document.GetGraphicalObject(i)->GetName() + L" ";
    return names;
}

TEST_F(TimelineOnScreenTest, RowDraggedWithTheRealPointerReordersTheLayers)
{
    const char* folder = std::getenv("VX_TIMELINE_SHOTS");
    if (!folder || QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs an X server and VX_TIMELINE_SHOTS";

    auto* timeline = new TimelineWnd(); // the window manager owns them from Create on
    timeline->Create();
    auto* player = new PlayerControlsToolBarWnd();
    player->Create();
    auto* info = new LenticularImageInfoWnd();
    info->Create();

    LenticularImage* doc = NewDocument(m_link);
    VxLayer* ground = AddSkyTreeGround(*doc);
    GraphicalObject* sky = doc->GetGraphicalObject(0);
    VxEffect* glow = AddEffect(ground, new VxOpacityEffect(), L"Dim");
    AddKeyPoint(glow, 1);
    AddKeyPoint(glow, 5);
    ground->m_visible = false; // both eyes in the picture

    auto window = std::make_unique<PlayingWindow>(doc);
    window->Create();
    PlayingWindow* shown = window.get();
    m_windows.push_back(std::move(window));
    shown->m_frame = 3;
    m_app->GetWindowManager()->SetActiveDocWindow(shown);
    m_app->GetWindowManager()->AdjustToolWindows();
    VxWidgets::SetWindowContentBounds(timeline->GetWinRef(), VxWidgets::Rect{60, 80, 792, 420});
    timeline->ResizeWindow();
    // Side by side, so that no window covers another in the pictures.
    VxWidgets::MoveWindowStructure(player->GetWinRef(), 840, 80);
    VxWidgets::MoveWindowStructure(info->GetWinRef(), 840, 260);
    // The X server shows windows in its own time. This waits at most 100 turns of 0.02 s, about
    // two seconds, and goes on as soon as the timeline is visible.
    for (int i = 0; i < 100 && !VxWidgets::IsWindowVisible(timeline->GetWinRef()); ++i)
        VxEvents::RunEventLoopFor(0.02);
    VxWidgets::ListView* list = timeline->GetListView();
    list->OpenAll();
    VxEvents::RunEventLoopFor(0.7);

    // Reads the pixels from the screen instead of asking the widget to draw itself, so the events
    // pumped beforehand must have finished the painting. A picture that can't be saved fails the
    // test without stopping the ones after it.
    auto shoot = [&](UIWindow* window, const char* name) {
        QWidget* widget = VxWidgets::WindowWidget(window->GetWinRef());
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(widget->winId());
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(folder) + "/" + name)) << name;
    };
    shoot(timeline, "timeline-xvfb.png");
    shoot(player, "player-controls-xvfb.png");
    shoot(info, "lenticular-image-info-xvfb.png");

    // Sky's name dragged down onto Ground's: Sky lands just below it.
    auto centre = [&](GraphicalObject* row) {
        // Item rectangles are in viewport coordinates while xdotool moves the pointer on the
        // screen, hence the mapping to global.
        const VxWidgets::Rect r = list->GetItemRect(TimelineList::ItemOf(row), TimelineList::kName);
        return list->GetQTreeView()->viewport()->mapToGlobal(
            QRect(r.left, r.top, r.Width(), r.Height()).center());
    };
    const QPoint from = centre(sky);
    const QPoint to = centre(ground);
    // The first 12 pixels take the pointer past the distance at which Qt starts a drag; the stop 6
    // pixels above the target gives one more move over the row before the release. The closing &
    // matters: this thread has to run the event loop while the pointer moves, and waiting for the
    // command would leave the drag unhandled until it was over.
    const std::string drag =
        "xdotool mousemove " + std::to_string(from.x()) + " " + std::to_string(from.y()) +
        " sleep 0.3 mousedown 1 sleep 0.3 mousemove " + std::to_string(from.x()) + " " +
        std::to_string(from.y() + 12) + " sleep 0.3 mousemove " + std::to_string(to.x()) + " " +
        std::to_string(to.y() - 6) + " sleep 0.3 mousemove " + std::to_string(to.x()) + " " +
        std::to_string(to.y()) + " sleep 0.5 mouseup 1 &";
    // Zero only means that the shell started the background command; whether the drag worked shows
    // in the order below.
    ASSERT_EQ(std::system(drag.c_str()), 0);
    // The script's pauses add up to 1.7 s. The wait ends at the first change of order, or after
    // about 6 s.
    for (int i = 0; i < 60 && Order(*doc) == L"Sky Tree Ground "; ++i)
        VxEvents::RunEventLoopFor(0.1);
    VxEvents::RunEventLoopFor(0.5);
    EXPECT_EQ(Order(*doc), L"Tree Ground Sky ");
    EXPECT_EQ(doc->GetUndoActionString(), L"Undo move objects");
    list->OpenAll();
    VxEvents::RunEventLoopFor(0.7);
    shoot(timeline, "timeline-after-drag-xvfb.png");
}

} // namespace
