// The document window's pane as the user works in it: presses delivered to the pane's widget
// and drags read by the window's own tracker from its script, commands through the window's
// menu keys, and what the pane shows read back from its frame.

#include "DocumentWindowSupport.h"

#include "document/Action.h"
#include "document/VxEffect.h"
#include "tools/MoveResizeTool.h"
#include "ui/MouseTrackerMac.h"
#include "ui/VxOpenGLPane.h"

#include "platform/widgets/VxMouseTracking.h"
#include "platform/widgets/VxWindows.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>

using namespace apptest;
using VxWidgets::MouseTrackingStep;

namespace {

constexpr int kViews = 5;
constexpr double kW = 64, kH = 48;

// The picture's red and blue against the grey page, the checkers and the black outlines.
bool Coloured(const QColor& c)
{
    return std::abs(c.red() - c.blue()) > 150 && c.green() < 80;
}

// The bounding box of the picture's pixels in a frame; empty when none shows.
QRect PictureIn(const QImage& frame)
{
    QRect box;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (Coloured(frame.pixelColor(x, y)))
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

std::string Describe(const QRect& r)
{
    return "(" + std::to_string(r.left()) + ", " + std::to_string(r.top()) + ") " +
           std::to_string(r.width()) + " x " + std::to_string(r.height());
}

// The widget that holds a window's content, where window content coordinates start.
QWidget* Content(QWidget* inside)
{
    QWidget* content = inside;
    while (content->parentWidget() && !content->parentWidget()->isWindow())
        content = content->parentWidget();
    return content;
}

class DocumentPaneTest : public DocWindowTest
{
protected:
    void SetUp() override
    {
        DocWindowTest::SetUp();
        ToolManager::GetInstance()->AddTool(new MoveResizeTool(), true);
        // Drags follow the mouse in the pane's window: here the tracker's script.
        ToolPaneAdapter::SetTrackerFactory(&ToolPaneAdapter::WindowTracker);
        MouseTrackerMac::ClearScripts();

        // A document as large as its one picture, shown with a margin of page around it.
        m_document = Document(m_link, kViews);
        m_document->SetDimensions(kW, kH, 0);
        UpdateHint settings(nullptr, m_document, nullptr, UpdateHint::kLenticularSettingsSubType,
                            UpdateHint::kChanged);
        m_document->UpdateAllObservers(&settings);
        m_window = Open(m_document);
        ASSERT_NE(m_window, nullptr);
        m_app->GetWindowManager()->SetActiveDocWindow(m_window);
        m_window->OnActivate();
        AddLayers(m_document, 1);
        m_layer = dynamic_cast<VxLayer*>(m_document->GetGraphicalObject(0));
        ASSERT_NE(m_layer, nullptr);
        m_document->GetSelection()->SetNewSelection(m_layer);
        Run(m_window, "fL2D");
        Run(m_window, "zooF");
        Run(m_window, "zooO");
        m_document->ClearSelection();
        Notice();
    }
    void TearDown() override
    {
        MouseTrackerMac::ClearScripts();
        ToolPaneAdapter::SetTrackerFactory(nullptr);
        for (LenticularImageWnd* window : m_open)
            delete window;
        m_open.clear();
        // Undo steps point at the document's objects and its selection.
        m_link.UnLink();
        DocWindowTest::TearDown();
    }

    // What a selection change tells the windows.
    void Notice()
    {
        UpdateHint hint(nullptr, m_document->GetSelection(), nullptr, UpdateHint::kSelectionSubType,
                        UpdateHint::kChanged);
        m_document->UpdateAllObservers(&hint);
    }
    QWidget* PaneWidget() const
    {
        return VxWidgets::ControlWidget(m_window->GetWinControlByID(LenticularImageWnd::kPaneId));
    }
    // The frame the pane shows now, drawn afresh.
    QImage Frame()
    {
        m_window->GetPane()->RedrawPane();
        return PaneWidget()->grab().toImage();
    }
    // The frame the pane shows once the window has drawn what it was asked to.
    QImage Settled()
    {
        VxEvents::RunEventLoopFor(0.05);
        return PaneWidget()->grab().toImage();
    }
    // A press of the left button on the pane at a point of its frame, with the drag that
    // follows going by the given offsets from it and released at the last.
    void Drag(QPoint from, std::vector<QPoint> offsets)
    {
        std::vector<MouseTrackingStep> script;
        for (size_t i = 0; i < offsets.size(); ++i) {
            const QPoint p = PaneWidget()->mapTo(Content(PaneWidget()), from + offsets[i]);
            script.push_back({i + 1 < offsets.size() ? VxWidgets::kMouseTrackingMouseDragged
                                                     : VxWidgets::kMouseTrackingMouseUp,
                              VxWidgets::Point{p.x(), p.y()}, 0});
        }
        MouseTrackerMac::ScriptNextTrack(std::move(script));
        const QPointF at(from);
        QWidget* pane = PaneWidget();
        QMouseEvent press(QEvent::MouseButtonPress, at, pane->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pane, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, pane->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pane, &release);
    }
    // A menu key of the window, as the keyboard delivers it: the menus' enabling first.
    void Key(Qt::Key key, const QString& text)
    {
        QWidget* widget = VxWidgets::WindowWidget(m_window->GetWinRef());
        ASSERT_NE(widget, nullptr);
        QKeyEvent override(QEvent::ShortcutOverride, key, Qt::ControlModifier, text);
        QApplication::sendEvent(widget, &override);
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier, text);
        QApplication::sendEvent(widget, &press);
    }
    void UseMenuKeys()
    {
        VxWidgets::AttachMenuBar(m_window->GetWinRef());
        VxWidgets::WindowWidget(m_window->GetWinRef())->activateWindow();
    }
    static uint32_t ActiveTool() { return uint32_t(ToolManager::GetInstance()->GetActiveTool()); }

    TElementLink<LenticularImage> m_link;
    LenticularImage* m_document = nullptr;
    LenticularImageWnd* m_window = nullptr;
    VxLayer* m_layer = nullptr;
};

TEST_F(DocumentPaneTest, TheMoveToolDragsWhatIsSelectedFromAnywhereInsideThePicture)
{
    struct Case
    {
        const char* what;
        // Prepares the selection; answers the view the drag is made at.
        std::function<int()> select;
        // Where in the picture the press lands, as fractions of its width and height.
        double fx, fy;
    };
    VxEffect* move = nullptr;
    const Case cases[] = {
        {"nothing selected: the press picks the layer and moves it at once", [] { return 2; }, 0.5,
         0.5},
        {"the layer selected, pressed off-centre",
         [this] {
             m_document->GetSelection()->SetNewSelection(m_layer);
             Notice();
             return 2;
         },
         0.3, 0.7},
        {"a translation's last key point selected, at its view",
         [&, this]() {
             m_document->GetSelection()->SetNewSelection(m_layer);
             Notice();
             Run(m_window, "tRan");
             move = dynamic_cast<VxTranslationEffect*>(
                 m_document->GetSelection()->GetGraphicalObject(0));
             EXPECT_NE(move, nullptr) << "the new translation is selected";
             if (!move)
                 return 0;
             m_document->TurnAllKeyPointsOff();
             move->GetKeyPoint(1)->m_selected = true;
             Notice();
             return kViews - 1;
         },
         0.5, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_document->ClearSelection();
        Notice();
        ToolManager::GetInstance()->SetActiveToolByCommand(Command("mVrs"), false);
        const int view = c.select();
        ASSERT_EQ(ActiveTool(), MoveResizeTool::kToolID);
        m_window->SetDisplayedFrame(view);
        const QRect before = PictureIn(Frame());
        ASSERT_GT(before.width(), 40) << "the picture shows: " << Describe(before);
        const Action* top = m_document->GetTopAction();

        const QPoint press(before.left() + int(c.fx * before.width()),
                           before.top() + int(c.fy * before.height()));
        Drag(press, {{4, 2}, {15, 8}, {24, 12}});

        EXPECT_EQ(m_document->GetNumSelectedObjects(), 1);
        const QRect after = PictureIn(Frame());
        // The selection's outline covers the picture's edge while it is selected.
        const QPoint shift = after.center() - before.center();
        EXPECT_NEAR(shift.x(), 24, 1) << Describe(before) << " to " << Describe(after);
        EXPECT_NEAR(shift.y(), 12, 1) << Describe(before) << " to " << Describe(after);
        EXPECT_NEAR(after.width(), before.width(), 2) << "moved, not resized";
        EXPECT_NEAR(after.height(), before.height(), 2) << "moved, not resized";
        EXPECT_NE(m_document->GetTopAction(), top) << "the drag is an undo step";
        EXPECT_TRUE(m_document->GetNeedsSave());
        if (move) {
            m_window->SetDisplayedFrame(0);
            EXPECT_EQ(PictureIn(Frame()), before) << "the first key point stayed";
            continue;
        }
        Run(m_window, "undo");
        EXPECT_EQ(m_document->GetTopAction(), top) << "one undo takes the drag back";
        const QRect undone = PictureIn(Frame());
        EXPECT_NEAR(undone.center().x(), before.center().x(), 1) << "undo puts the picture back";
        EXPECT_NEAR(undone.center().y(), before.center().y(), 1) << "undo puts the picture back";
    }
}

TEST_F(DocumentPaneTest, ACornerSquareResizesAndTheBodyAroundItMoves)
{
    ToolManager::GetInstance()->SetActiveToolByCommand(Command("mVrs"), false);
    m_document->GetSelection()->SetNewSelection(m_layer);
    Notice();
    const QRect before = PictureIn(Frame());
    ASSERT_GT(before.width(), 40);
    // Inside the bottom-right handle's square, off its outline: the picture grows from the
    // top-left corner, which stays.
    const QPoint corner = before.bottomRight() + QPoint(-2, -2);
    Drag(corner, {{10, 0}, {20, 10}});
    const QRect after = PictureIn(Frame());
    EXPECT_NEAR(after.left(), before.left(), 1) << Describe(before) << " to " << Describe(after);
    EXPECT_NEAR(after.top(), before.top(), 1) << Describe(before) << " to " << Describe(after);
    EXPECT_NEAR(after.width() - before.width(), 20, 2)
        << Describe(before) << " to " << Describe(after);
    EXPECT_NEAR(after.height() - before.height(), 10, 2)
        << Describe(before) << " to " << Describe(after);
}

TEST_F(DocumentPaneTest, ShowRulersFromItsKeyShowsThemInEitherModeAndHidesThemAgain)
{
    UseMenuKeys();
    // The frame the pane settles on after a command: the window draws it when it gets to it.
    auto settlesOn = [this](const std::function<bool(const QImage&)>& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        QImage frame = Settled();
        while (!wanted(frame) && std::chrono::steady_clock::now() < deadline)
            frame = Settled();
        return frame;
    };
    for (const uint32_t mode : {VxEvents::FourCharCode("vIew"), VxEvents::FourCharCode("mOdc")}) {
        SCOPED_TRACE(mode == VxEvents::FourCharCode("vIew") ? "view mode" : "model mode");
        VxEvents::HICommand command;
        command.commandID = mode;
        m_window->ProcessCommand(command);
        const QImage plain = Frame();
        Key(Qt::Key_R, "r");
        const QImage ruled = settlesOn([&](const QImage& f) { return f != plain; });
        EXPECT_NE(ruled, plain) << "the rulers show";
        EXPECT_EQ(PictureIn(ruled), PictureIn(plain)) << "the picture stays where it was";
        Key(Qt::Key_R, "r");
        EXPECT_EQ(settlesOn([&](const QImage& f) { return f == plain; }), plain)
            << "the rulers go again";
    }
}

TEST_F(DocumentPaneTest, RulersLieAlongThePanesTopAndLeftEdgesWhereverThePageIs)
{
    // The rulers' bands: so many rows at the top, at most so many columns at the left.
    constexpr int kTop = 16, kLeft = 40;
    struct Case
    {
        const char* what;
        int zoomIns;
    };
    const Case cases[] = {
        {"the page fitted to the pane", 0},
        {"zoomed in: the picture runs past every edge of the pane", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run(m_window, "zooF");
        for (int i = 0; i < c.zoomIns; ++i)
            Run(m_window, "zooI");
        const QImage plain = Frame();
        ASSERT_GT(PictureIn(plain).width(), 40) << "the picture shows";
        if (c.zoomIns > 0) {
            ASSERT_EQ(PictureIn(plain), plain.rect()) << "the picture fills the pane";
        }
        m_window->GetPane()->ToggleRulersVisibility();
        const QImage ruled = Frame();
        m_window->GetPane()->ToggleRulersVisibility();

        // The left band ends in a dark line down the pane; the top one in a line across.
        auto dark = [&](int x, int y) { return ruled.pixelColor(x, y).value() < 40; };
        int edge = -1;
        for (int x = 0; x < kLeft; ++x) {
            bool line = true;
            for (int y = kTop; y < ruled.height() && line; ++y)
                line = dark(x, y);
            if (line)
                edge = x;
        }
        ASSERT_GT(edge, 0) << "a ruler down the left";
        // Nothing of the picture shows in the bands, and each has marks all along.
        int pictureInBands = 0;
        std::vector<int> marksAcross, marksDown;
        for (int y = 0; y < ruled.height(); ++y)
            for (int x = 0; x < ruled.width(); ++x) {
                if (y >= kTop && x > edge)
                    continue;
                pictureInBands += Coloured(ruled.pixelColor(x, y));
                if (y < kTop - 1 && x > edge && dark(x, y) &&
                    (marksAcross.empty() || x > marksAcross.back() + 4))
                    marksAcross.push_back(x);
                if (x < edge && y >= kTop && dark(x, y) &&
                    (marksDown.empty() || y > marksDown.back() + 4))
                    marksDown.push_back(y);
            }
        EXPECT_EQ(pictureInBands, 0) << "the bands cover the pane's edges";
        EXPECT_GE(marksAcross.size(), 4u) << "marks along the top";
        EXPECT_GE(marksDown.size(), 3u) << "marks down the left";
        if (!marksAcross.empty()) {
            EXPECT_GT(marksAcross.back(), ruled.width() * 3 / 4) << "marks all along the top";
        }
        if (!marksDown.empty()) {
            EXPECT_GT(marksDown.back(), ruled.height() * 3 / 4) << "marks all down the left";
        }

        // Below and right of them the frame is the one without rulers.
        int changed = 0;
        for (int y = kTop; y < ruled.height(); ++y)
            for (int x = edge + 1; x < ruled.width(); ++x)
                changed += ruled.pixel(x, y) != plain.pixel(x, y);
        EXPECT_EQ(changed, 0) << "pixels of the frame changed below and right of the rulers";
        EXPECT_EQ(Frame(), plain) << "hidden again, the rulers leave nothing";
    }
}

TEST_F(DocumentPaneTest, ASelectionNoticeShowsTheViewTheSelectionWasFramedAt)
{
    UseMenuKeys();
    ToolManager::GetInstance()->SetActiveToolByCommand(Command("mVrs"), false);
    m_window->SetDisplayedFrame(3);
    const QRect atThree = PictureIn(Frame());
    Drag(atThree.center(), {{6, 0}, {12, 6}});
    ASSERT_EQ(m_document->GetNumSelectedObjects(), 1) << "the layer was picked and moved";
    const QRect moved = PictureIn(Frame());
    ASSERT_NE(moved, atThree);

    // The user looks at another view, and then takes the move back from the Edit menu's key:
    // the pane goes to the view the move was made at, where the picture goes back.
    m_window->SetDisplayedFrame(1);
    Frame();
    Key(Qt::Key_Z, "z");
    EXPECT_EQ(m_window->GetDisplayedFrame(), 3);
    const QRect undone = PictureIn(Frame());
    EXPECT_NEAR(undone.center().x(), atThree.center().x(), 1);
    EXPECT_NEAR(undone.center().y(), atThree.center().y(), 1);

    // A notice of the selection the pane frames now keeps the view the user chose, even after
    // a tool that does not frame the selection took over.
    ToolManager::GetInstance()->SetActiveToolByCommand(Command("hAnd"), false);
    m_window->SetDisplayedFrame(1);
    Notice();
    EXPECT_EQ(m_window->GetDisplayedFrame(), 1);
}

} // namespace
