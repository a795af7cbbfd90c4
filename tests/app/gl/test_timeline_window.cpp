// The Timeline window in the running application: it follows the active document, renames
// through its list, keeps its selection in step with the document's, paints its views cells
// from the offscreen renders and sits in the Window menu under F5.

#include "AppTestSupport.h"
#include "ArtefactFolder.h"
#include "PlayingWindow.h"
#include "TimelineFixture.h"

#include "app/TimelineList.h"
#include "app/TimelineWnd.h"
#include "foundation/VxMessageIds.h"
#include "platform/widgets/VxListView.h"
#include "ui/MouseTrackerMac.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QImage>
#include <QMouseEvent>
#include <QTreeView>
#include <QWidget>

using namespace apptest;
using namespace timelinetest;

namespace {

class TimelineWindowTest : public RunningAppTest
{
protected:
    void SetUp() override
    {
        RunningAppTest::SetUp();
        UIServices::SetUIServices(new ScriptedDialogs(&m_calls));
        Preferences::GetInstance().SetColor(L"Pref_SegmentColor", VxRGBColor(65535, 0, 0));
        m_window = new TimelineWnd(); // the window manager owns it from Create on
        m_window->Create();
    }
    void TearDown() override
    {
        m_windows.clear();
        m_app->GetWindowManager()->AdjustToolWindows();
        m_link.UnLink();
        RunningAppTest::TearDown();
    }

    // Three layers front to back, the first two with effects.
    void BuildDocument()
    {
        m_doc = NewDocument(m_link);
        AddSkyTreeGround(*m_doc);
        m_doc->SetNeedsSave(false);
    }

    QImage Grab()
    {
        QWidget* widget = VxWidgets::WindowWidget(m_window->GetWinRef());
        widget->resize(widget->size()); // lay out before the grab
        return widget->grab().toImage().convertToFormat(QImage::Format_RGBA8888);
    }

    VxWidgets::ListView* List() const { return m_window->GetListView(); }
    std::vector<VxWidgets::ListItemID> Rows(VxWidgets::ListItemID parent = VxWidgets::kListNoItem)
    {
        return List()->GetItems(parent);
    }

    TimelineWnd* m_window = nullptr;
    TElementLink<LenticularImage> m_link;
    LenticularImage* m_doc = nullptr;
};

TEST_F(TimelineWindowTest, HiddenAndEmptyWithoutALenticularDocument)
{
    m_app->GetWindowManager()->AdjustToolWindows();
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_TRUE(Rows().empty());
    EXPECT_FALSE(m_window->Data2WindowControls());

    BuildDocument();
    AddWindow(m_doc);
    m_app->GetWindowManager()->AdjustToolWindows();
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(m_window->GetShownDocument(), m_doc);
    ASSERT_EQ(Rows().size(), 3u);
    EXPECT_EQ(List()->GetItemText(Rows()[0], TimelineList::kName), L"Sky");
    const VxWidgets::ListItemID tree = Rows()[1];
    ASSERT_EQ(Rows(tree).size(), 2u);
    EXPECT_EQ(List()->GetItemText(Rows(tree)[0], TimelineList::kName), L"Move");
    EXPECT_TRUE(Rows(Rows()[2]).empty());

    // The document window goes: the timeline empties and hides.
    m_windows.clear();
    m_app->GetWindowManager()->AdjustToolWindows();
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_TRUE(Rows().empty());
}

TEST_F(TimelineWindowTest, RenamingInTheListGoesThroughTheBlankCheck)
{
    BuildDocument();
    AddWindow(m_doc);
    m_app->GetWindowManager()->AdjustToolWindows();
    const VxWidgets::ListItemID sky = Rows()[0];

    EXPECT_FALSE(List()->SetItemText(sky, TimelineList::kName, L"   "));
    EXPECT_EQ(List()->GetItemText(sky, TimelineList::kName), L"Sky");
    ASSERT_EQ(Calls("OK").size(), 1u);
    EXPECT_EQ(Calls("OK")[0].messageId, CANT_ENTER_BLANK_NAME_MSG);
    EXPECT_FALSE(m_doc->GetNeedsSave());

    EXPECT_TRUE(List()->SetItemText(sky, TimelineList::kName, L" a "));
    EXPECT_EQ(List()->GetItemText(sky, TimelineList::kName), L" a ");
    EXPECT_TRUE(m_doc->GetNeedsSave());
}

TEST_F(TimelineWindowTest, SelectionFollowsBothWays)
{
    BuildDocument();
    AddWindow(m_doc);
    m_app->GetWindowManager()->AdjustToolWindows();
    // Chosen in the list: the document's selection takes the layer.
    List()->SetSelectedItems({Rows()[2]});
    ASSERT_EQ(m_doc->GetNumSelectedObjects(), 1);
    auto* ground = m_doc->GetGraphicalObject(2);
    EXPECT_TRUE(ground->m_selected);

    // Chosen elsewhere: the list follows the notice without echoing it back.
    auto* sky = m_doc->GetGraphicalObject(0);
    m_doc->ClearSelection();
    m_doc->AddToSelection(sky);
    UpdateHint hint(nullptr, m_doc->GetSelection(), nullptr, UpdateHint::kSelectionSubType,
                    UpdateHint::kChanged);
    m_doc->UpdateAllObservers(&hint);
    const std::vector<VxWidgets::ListItemID> rows = List()->GetSelectedItems();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(TimelineList::ObjectOf(rows[0]), sky);
    EXPECT_EQ(m_doc->GetNumSelectedObjects(), 1);
    EXPECT_TRUE(sky->m_selected);
    EXPECT_FALSE(ground->m_selected);
}

TEST_F(TimelineWindowTest, HeaderClicksShowTheViewUnderThem)
{
    BuildDocument();
    auto window = std::make_unique<PlayingWindow>(m_doc);
    window->Create();
    PlayingWindow* shown = window.get();
    m_windows.push_back(std::move(window));
    m_app->GetWindowManager()->SetActiveDocWindow(shown);
    m_app->GetWindowManager()->AdjustToolWindows();
    QTreeView* list = List()->GetQTreeView();
    QHeaderView* header = list->header();
    const int left = List()->GetColumnLeft(TimelineList::kViews);
    const double cw = List()->GetColumnWidth(TimelineList::kViews) / 10.0;
    auto send = [](QWidget* target, QEvent::Type type, QPointF at) {
        QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    };

    // Over view 3 in the header: view index 2.
    send(header->viewport(), QEvent::MouseButtonPress, QPointF(left + 2.5 * cw, 5));
    EXPECT_EQ(shown->m_shown, std::vector<int32_t>{2});
    // Below the header a single press shows no view: it is the row's own (it picks the bar
    // there and drags it, released where it was pressed).
    const VxRect<long> cell = m_window->GetViewsCellRect(m_doc->GetGraphicalObject(0));
    const VxWidgets::Point at{static_cast<int32_t>(cell.left + 6.5 * (cell.right - cell.left) / 10),
                              static_cast<int32_t>(cell.top + 10)};
    MouseTrackerMac::ScriptNextTrack({{VxWidgets::kMouseTrackingMouseUp, at, 0}});
    send(list->viewport(), QEvent::MouseButtonPress, QPointF(left + 6.5 * cw, 10));
    send(list->viewport(), QEvent::MouseButtonRelease, QPointF(left + 6.5 * cw, 10));
    EXPECT_EQ(shown->m_shown, std::vector<int32_t>{2});
    // A double click there shows the view under it too.
    MouseTrackerMac::ScriptNextTrack({{VxWidgets::kMouseTrackingMouseUp, at, 0}});
    send(list->viewport(), QEvent::MouseButtonDblClick, QPointF(left + 6.5 * cw, 10));
    EXPECT_EQ(shown->m_shown, (std::vector<int32_t>{2, 6}));
    EXPECT_FALSE(MouseTrackerMac::HasScripts());
    // Left of the views column nothing is shown.
    send(header->viewport(), QEvent::MouseButtonPress, QPointF(left - 5, 5));
    EXPECT_EQ(shown->m_shown.size(), 2u);

    // The mark of the shown view, for the record.
    const fs::path out = vxtest::ArtefactFolder() / "timeline-header-offscreen.png";
    Grab().save(QString::fromStdString(out.string()));
}

TEST_F(TimelineWindowTest, WindowMenuItemHasF5)
{
    VxWidgets::Menu* menu = WindowManager::GetWindowMenuRef();
    ASSERT_NE(menu, nullptr);
    uint16_t found = 0;
    for (uint16_t i = 1; i <= menu->CountItems(); ++i)
        if (menu->GetItemText(i) == L"Timeline")
            found = i;
    ASSERT_NE(found, 0);
    EXPECT_EQ(menu->GetItemShortcutText(found), L"F5");
}

TEST_F(TimelineWindowTest, ViewsCellsArePaintedFromTheirRenders)
{
    BuildDocument();
    AddWindow(m_doc);
    m_app->GetWindowManager()->AdjustToolWindows();
    List()->OpenAll();
    const long before = m_window->GetRenderer().GetRenderCount();
    const QImage shot = Grab();
    EXPECT_GT(m_window->GetRenderer().GetRenderCount(), before);

    // The Sky row's bar covers every view in red: a pixel above the thumbnail of view 0.
    const VxWidgets::Rect cell = List()->GetItemRect(Rows()[0], TimelineList::kViews);
    ASSERT_GT(cell.Width(), 0);
    const QPoint inList = List()->GetQTreeView()->viewport()->mapTo(
        VxWidgets::WindowWidget(m_window->GetWinRef()), QPoint(cell.left, cell.top));
    const QColor colour = shot.pixelColor(inList.x() + cell.Width() / 20, inList.y() + 4);
    EXPECT_EQ(colour, QColor(255, 0, 0)) << colour.name().toStdString();

    // The picture for the record: every row open, in the default colours.
    const fs::path out = vxtest::ArtefactFolder() / "timeline-offscreen.png";
    Preferences::GetInstance().SetColor(L"Pref_SegmentColor",
                                        TimelineCellRenderer::kDefaultSegmentColor);
    VxWidgets::SetWindowContentBounds(m_window->GetWinRef(), VxWidgets::Rect{100, 100, 832, 400});
    m_window->ResizeWindow();
    Grab().save(QString::fromStdString(out.string()));
}

} // namespace
