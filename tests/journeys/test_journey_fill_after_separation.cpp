// A photo separated with the brush, the disc brought forward in depth, and the hole it left in
// the background filled: the user picks the background in the Layers window and chooses a
// Layer-menu fill, with the disc shown or hidden, with a selection round the hole or none. A
// fill chosen before any depth finds nothing hidden: it says so and leaves the disc in front.
// And the separation itself shows the busy cursor while the user waits for it.

#include "PhotoSession.h"

#include "app/LayersListWindow.h"
#include "app/MattingWindow.h"
#include "platform/widgets/VxListView.h"
#include "foundation/VxMessageIds.h"
#include "document/VxSelection.h"
#include "foundation/Observer.h"
#include "platform/widgets/VxMenus.h"
#include "ui/PlatformUtils.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTreeView>

using namespace apptest;
using namespace journey;

namespace {

const DiscPhoto kPhoto;

// The window's content widget, where the window's own coordinates start.
QWidget* Content(QWidget* inside)
{
    QWidget* content = inside;
    while (content->parentWidget() && !content->parentWidget()->isWindow())
        content = content->parentWidget();
    return content;
}

// The cursor on screen each time the layer's labels change, which the separation tells while
// it works.
class CursorAtLabelChange : public Observer
{
public:
    void ObservableUpdated(Observable*, UpdateHint* hint) override
    {
        if (!hint || hint->m_subType != UpdateHint::kLabelImageSubType)
            return;
        const QCursor* cursor = QGuiApplication::overrideCursor();
        shapes.push_back(cursor ? cursor->shape() : Qt::ArrowCursor);
    }
    std::vector<Qt::CursorShape> shapes;
};

class FillAfterSeparation : public PhotoSessionFixture
{
protected:
    FillAfterSeparation() : PhotoSessionFixture(kPhoto) {}

    void NewFromPhoto()
    {
        ASSERT_TRUE(kPhoto.WriteTiff(m_root / "pictures" / "disc.tif"));
        Preferences::GetInstance().SetFeatureValueT<FileLocation>(
            L"Pref_Nav_1003_Folder", FileLocation((m_root / "pictures").wstring()));
        ChooseInNextDialog(L"disc.tif");
        VxEvents::SendEvent(::CreateCommandEvent(Code("n2T3")), m_app->GetEventTarget());
        ASSERT_TRUE(FindWindows()) << "step: the new document opens with its layering window";
        ASSERT_EQ(ActiveTool(), CoarseMattingTool::kToolID) << "step: the separation brush";
    }

    // A stroke over points of the photo: a press on the layering pane where the window system
    // delivers it; the program's tracker reads the rest of the drag from its script.
    void Stroke(const std::vector<QPointF>& picturePoints)
    {
        QWidget* pane =
            VxWidgets::ControlWidget(m_layering->GetWinControlByID(MattingWindow::kPaneId));
        const std::vector<QPointF> points = WindowPoints(picturePoints);
        ScriptDrag(points);
        const QPoint first(int(std::lround(points[0].x())), int(std::lround(points[0].y())));
        PressAt(pane, pane->mapFrom(Content(pane), first));
    }

    void Separate()
    {
        m_layer->GetSelection()->ClearGraphicalObjects();
        const double cx = kPhoto.cx, cy = kPhoto.cy;
        Stroke({{cx - 8, cy}, {cx - 4, cy - 3}, {cx, cy}, {cx + 4, cy + 3}, {cx + 8, cy}});
        ASSERT_FALSE(MouseTrackerMac::HasScripts()) << "step: the stroke reached the brush";
        ASSERT_EQ(m_layer->GetNumberOfGraphicalObjects(), 2) << "step: the disc is separated";
        ASSERT_EQ(Alpha(0, int(kPhoto.cx), int(kPhoto.cy)), 0)
            << "step: the background has a hole where the disc was";
    }

    // Depth mode, and a sideways drag on the disc with the depth move tool: the view is turned
    // about the vertical, so the drag moves along the depth.
    void BringTheDiscForward()
    {
        ASSERT_TRUE(ClickButton(m_layering, MattingWindow::kDepthButtonId)) << "step: depth mode";
        ASSERT_EQ(ActiveTool(), DepthMoveTool::kToolID) << "step: depth mode, depth move tool";
        Work(1);
        const double disc = MeanDepth(1);
        ASSERT_TRUE(
            Drag({{kPhoto.cx, kPhoto.cy}, {kPhoto.cx - 5, kPhoto.cy}, {kPhoto.cx - 10, kPhoto.cy}}))
            << "step: drag the disc in depth";
        ASSERT_GT(MeanDepth(1) - disc, 0.1) << "step: the disc comes forward";
    }

    // ---- the Layers window

    LayersListWindow* Layers() { return dynamic_cast<LayersListWindow*>(m_app->GetLayersWindow()); }
    QRect Cell(GraphicalObject* subLayer, int column)
    {
        const VxWidgets::Rect r =
            Layers()->GetListView()->GetItemRect(LayersListWindow::ItemOf(subLayer), column);
        return QRect(r.left, r.top, r.Width(), r.Height());
    }
    void ClickCell(GraphicalObject* subLayer, int column)
    {
        PressAt(Layers()->GetListView()->GetQTreeView()->viewport(),
                Cell(subLayer, column).center());
    }

    // ---- the menus

    // Chooses the menu item as the user does: the bar's enabling runs first, and a disabled
    // item does nothing. False when the item is missing or disabled.
    bool Choose(const char (&code)[5])
    {
        uint16_t item = 0;
        VxWidgets::Menu* menu =
            VxWidgets::MenuBar::Instance().FindMenuWithCommand(Code(code), &item);
        if (!menu)
            return false;
        VxWidgets::MenuBar::Instance().UpdateEnabling();
        menu->UpdateEnabling();
        if (!menu->IsItemEnabled(item))
            return false;
        menu->ChooseItem(item);
        return true;
    }

    unsigned char Alpha(int i, int x, int y)
    {
        return *m_layer->GetDepthObject(i)->GetAlpha().GetConstRef()->GetPixel(x, y);
    }
    // Done, and the document window's pane as it is drawn then.
    QImage DoneAndGrab()
    {
        EXPECT_TRUE(ClickButton(m_layering, MattingWindow::kDoneButtonId)) << "step: done";
        EXPECT_TRUE(
            vxtest::PumpUntil([&] { return m_app->GetDocumentWindows().size() == 1; }, 20))
            << "step: done closes the layering window";
        m_layering = nullptr;
        m_app->GetWindowManager()->SetActiveDocWindow(m_docWindow);
        m_docWindow->GetPane()->RedrawPane();
        return VxWidgets::ControlWidget(
                   m_docWindow->GetWinControlByID(LenticularImageWnd::kPaneId))
            ->grab()
            .toImage();
    }

    void ExpectTheDiscInFront(const QImage& frame)
    {
        auto near = [](const QColor& p, const uint8_t (&c)[3]) {
            return std::abs(p.red() - c[0]) < 30 && std::abs(p.green() - c[1]) < 30 &&
                   std::abs(p.blue() - c[2]) < 30;
        };
        int disc = 0, ground = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) {
                disc += near(frame.pixelColor(x, y), kPhoto.disc);
                ground += near(frame.pixelColor(x, y), kPhoto.ground);
            }
        ASSERT_GT(ground, 1000) << "the background shows";
        // The disc's share of the photo, give or take its soft edge.
        const double share =
            M_PI * kPhoto.radius * kPhoto.radius / (kPhoto.width * kPhoto.height);
        EXPECT_GT(disc, ground * share * 0.7)
            << disc << " disc and " << ground << " background pixels: the disc shows in front";
    }

    // Labels of the disc's own pixels: the label image is what a save keeps of the separation.
    int DiscLabels()
    {
        int n = 0;
        for (int y = 0; y < kPhoto.height; ++y)
            for (int x = 0; x < kPhoto.width; ++x)
                n += m_layer->GetMultiLabelImage().GetRow(y)[x].v == 2;
        return n;
    }

    // Background pixels that are not opaque.
    int Holes()
    {
        int holes = 0;
        for (int y = 0; y < kPhoto.height; ++y)
            for (int x = 0; x < kPhoto.width; ++x)
                holes += Alpha(0, x, y) != 255;
        return holes;
    }
};

TEST_F(FillAfterSeparation, TheSeparationShowsTheBusyCursorWhileItWorks)
{
    NewFromPhoto();
    ASSERT_FALSE(HasFatalFailure());
    CursorAtLabelChange watch;
    watch.AddObserverToObservable(m_document);
    Separate();
    watch.RemoveObserverFromObservable(m_document);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(watch.shapes.empty()) << "the separation tells of its new labels";
    for (Qt::CursorShape shape : watch.shapes)
        EXPECT_EQ(shape, Qt::WaitCursor) << "the busy cursor while the separation works";
    const QCursor* after = QGuiApplication::overrideCursor();
    EXPECT_TRUE(!after || after->shape() != Qt::WaitCursor) << "not busy once it is done";
}

// The pointer moved over the layering pane, no button down, as the window system delivers it
// to the pane under it: the separation brush shows its round outline there, not the arrow.
TEST_F(FillAfterSeparation, TheSeparationBrushShowsItsOutlineOverThePane)
{
    NewFromPhoto();
    ASSERT_FALSE(HasFatalFailure());
    VxSetThemeCursor(0);
    QWidget* pane =
        VxWidgets::ControlWidget(m_layering->GetWinControlByID(MattingWindow::kPaneId));
    const QPointF over = pane->mapFrom(Content(pane), WindowPoints({{kPhoto.cx, kPhoto.cy}})[0]);
    QMouseEvent move(QEvent::MouseMove, over, pane->mapToGlobal(over), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pane, &move);
    EXPECT_EQ(VxGetCurCursorID().rfind(L"RoundBrush:", 0), 0u) << "the brush's cursor chosen";
    const QCursor* shown = QGuiApplication::overrideCursor();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->shape(), Qt::BitmapCursor) << "the outline shown, not a theme cursor";
}

struct FillCase
{
    const char* name;
    char command[5];
    bool hideTheDisc;
    bool selectRoundTheHole;
    // Every pixel of the hole filled, or some along its edge.
    bool whole;
};

class LayerMenuFill : public FillAfterSeparation, public testing::WithParamInterface<FillCase>
{};

TEST_P(LayerMenuFill, FillsTheHoleTheDiscLeftInTheBackground)
{
    const FillCase& c = GetParam();
    NewFromPhoto();
    ASSERT_FALSE(HasFatalFailure());
    Separate();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(Layers(), nullptr);
    GraphicalObject* background = m_layer->GetGraphicalObject(0);
    GraphicalObject* disc = m_layer->GetGraphicalObject(1);
    BringTheDiscForward();
    ASSERT_FALSE(HasFatalFailure());
    ClickCell(background, LayersListWindow::kName);
    ASSERT_EQ(m_layer->GetWorkingDepthObject(), m_layer->GetDepthObject(0))
        << "step: the background picked in the Layers window";
    const LayerPrint separated = Print(*m_layer);
    const int hole = Holes();
    ASSERT_GT(hole, 1000);

    if (c.hideTheDisc) {
        ClickCell(disc, LayersListWindow::kVisibility);
        ASSERT_FALSE(disc->m_visible) << "step: the disc hidden in the Layers window";
    }
    if (c.selectRoundTheHole) {
        boost::shared_ptr<VxImage> mask = m_layer->GetSelectionMask(true);
        for (int y = 0; y < kPhoto.height; ++y)
            for (int x = 0; x < kPhoto.width; ++x)
                *mask->GetPixel(x, y) = kPhoto.EdgeDistance(x, y) < 6 ? 255 : 0;
        m_layer->SetSelectionMask(mask);
    }
    const int32_t actions = m_document->GetActionStack().GetNumberOfActions();
    ASSERT_TRUE(Choose(c.command)) << "the item is there and enabled";
    ASSERT_EQ(m_document->GetActionStack().GetNumberOfActions(), actions + 1) << "one undo step";
    EXPECT_EQ(m_document->GetUndoActionString(), L"Undo Image Completion");
    if (c.whole) {
        EXPECT_EQ(Holes(), 0) << "of " << hole;
    } else {
        EXPECT_LT(Holes(), hole);
    }
    EXPECT_NE(Print(*m_layer).textures[0], separated.textures[0])
        << "the fill paints the hidden part";
    EXPECT_EQ(Print(*m_layer).alphas[1], separated.alphas[1]) << "the disc stays as it was";
    EXPECT_TRUE(Calls("Exception").empty());

    ASSERT_TRUE(Choose("undo"));
    EXPECT_EQ(Print(*m_layer).Text(), separated.Text()) << "undo gives the separation back";

    ASSERT_TRUE(Choose(c.command)) << "the fill chosen again after its undo";
    EXPECT_EQ(m_document->GetUndoActionString(), L"Undo Image Completion");
    if (c.whole) {
        EXPECT_EQ(Holes(), 0) << "the second fill fills again, of " << hole;
    } else {
        EXPECT_LT(Holes(), hole) << "the second fill fills again";
    }
    EXPECT_NE(Print(*m_layer).textures[0], separated.textures[0])
        << "the second fill paints the hidden part";
}

const FillCase kFillCases[] = {
    {"Automatically", "dIPa", false, false, true},
    {"AutomaticallyTheDiscHidden", "dIPa", true, false, true},
    {"AutomaticallyInsideASelectionRoundTheHole", "dIPa", false, true, true},
    {"ByGrowing", "dIPg", false, false, false},
};

INSTANTIATE_TEST_SUITE_P(FillAfterSeparation, LayerMenuFill, testing::ValuesIn(kFillCases),
                         [](const testing::TestParamInfo<FillCase>& info) {
                             return std::string(info.param.name);
                         });

// Done after the fill: the document window shows the disc in front of the filled background,
// whether the fill was made once or taken back and made again.
class DoneAfterTheFill : public FillAfterSeparation, public testing::WithParamInterface<bool>
{};

TEST_P(DoneAfterTheFill, ShowsTheDiscInFrontInTheDocumentWindow)
{
    NewFromPhoto();
    ASSERT_FALSE(HasFatalFailure());
    Separate();
    ASSERT_FALSE(HasFatalFailure());
    BringTheDiscForward();
    ASSERT_FALSE(HasFatalFailure());
    ClickCell(m_layer->GetGraphicalObject(0), LayersListWindow::kName);
    ASSERT_TRUE(Choose("dIPa")) << "step: fill";
    if (GetParam()) {
        ASSERT_TRUE(Choose("undo")) << "step: undo the fill";
        ASSERT_TRUE(Choose("dIPa")) << "step: fill again";
    }
    ASSERT_EQ(Holes(), 0) << "step: the background is filled";
    EXPECT_GT(DiscLabels(), 1000) << "the disc keeps its labels";
    ExpectTheDiscInFront(DoneAndGrab());
}

// Before any depth both sub-layers lie at one depth, where the background is drawn in front:
// its hole hides nothing, so the fill has nothing to fill. It says so, adds no undo step, and
// the disc still shows after Done.
TEST_F(FillAfterSeparation, AFillBeforeAnyDepthSaysThereIsNothingToFillAndTheDiscShows)
{
    NewFromPhoto();
    ASSERT_FALSE(HasFatalFailure());
    Separate();
    ASSERT_FALSE(HasFatalFailure());
    ClickCell(m_layer->GetGraphicalObject(0), LayersListWindow::kName);
    const LayerPrint separated = Print(*m_layer);
    const int hole = Holes();
    const int discLabels = DiscLabels();
    ASSERT_GT(discLabels, 1000);
    const int32_t actions = m_document->GetActionStack().GetNumberOfActions();
    ASSERT_TRUE(Choose("dIPa")) << "step: fill";
    const std::vector<DialogCall> notices = Calls("OK");
    ASSERT_EQ(notices.size(), 1u) << "the fill tells why nothing changed";
    EXPECT_EQ(notices[0].messageId, NOTHING_HIDDEN_TO_FILL_MSG);
    EXPECT_EQ(m_document->GetActionStack().GetNumberOfActions(), actions) << "no undo step";
    EXPECT_EQ(Holes(), hole) << "the background keeps its hole";
    EXPECT_EQ(Print(*m_layer).Text(), separated.Text()) << "nothing changes";
    EXPECT_EQ(DiscLabels(), discLabels) << "the disc keeps its labels";
    ExpectTheDiscInFront(DoneAndGrab());
}

INSTANTIATE_TEST_SUITE_P(FillAfterSeparation, DoneAfterTheFill, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "FilledUndoneAndFilledAgain"
                                                            : "FilledOnce");
                         });

} // namespace
