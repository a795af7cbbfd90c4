// The document window's commands on real documents with picture layers: fitting with its
// undo texts and its refusal of extents without size, effects, show or hide all, zooming at
// true size, undo groups left balanced, and a frame of the pane read back.

#include "DocumentWindowSupport.h"

#include "document/Action.h"
#include "document/VxEffect.h"
#include "foundation/VxMessageIds.h"
#include "platform/widgets/VxWindows.h"
#include "rendering/VxOpenGLContext.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

using namespace apptest;
using VxEvents::FourCharCode;

namespace {

// Passes no parameters for the message, so it suits ids whose text stands on its own. Expectations
// built with it follow the message table and not a copied literal.
tstring Text(int32_t id)
{
    return msgAndParams2tstring(id, nullptr);
}

// Gives null when the object at that index is not a VxLayer. Callers use the result unchecked, so
// the index has to name an existing layer.
VxLayer* Layer(LenticularImage* document, int index)
{
    return dynamic_cast<VxLayer*>(document->GetGraphicalObject(index));
}

// Replaces the selection instead of adding to it, so a test need not know what was selected
// before.
void Select(LenticularImage* document, std::initializer_list<GraphicalObject*> objects)
{
    document->ClearSelection();
    for (GraphicalObject* object : objects)
        document->AddToSelection(object);
}

// The layer's extent in the document at the view, from its cube's corners.
VxRect<double> Extent(LenticularImage* document, VxLayer* layer, int view)
{
    GraphicalObject* object = layer->GetActualObject(view);
    // Maps the object's own coordinates up to the document at this view. The layer's placement is
    // therefore part of the result, and a fit that only moves or scales the layer shows up in it.
    const VxMatrix4x4 m = GraphicalObject::GetMatrixBetweenLevels(document, object, view);
    const VxCube<double> c = object->GetRelativeCubeInSelfCoordinates(view);
    // Starts inside out, with left and top huge and right and bottom hugely negative, so the first
    // corner sets all four sides.
    VxRect<double> r(1e300, 1e300, -1e300, -1e300);
    // Takes the four corners, because a rotation can make any of them the outermost: a 4 x 2
    // picture turned by 90 degrees has an extent of 2 x 4. The cube's depth is left out, as z is
    // fixed at 0.
    for (double x : {c.left, c.right})
        for (double y : {c.top, c.bottom}) {
            const VxPoint3d<double> p = m * VxPoint3d<double>(x, y, 0.0);
            r.left = std::min(r.left, p.x);
            r.top = std::min(r.top, p.y);
            r.right = std::max(r.right, p.x);
            r.bottom = std::max(r.bottom, p.y);
        }
    return r;
}

} // namespace

class DocCommandsTest : public DocWindowTest
{
protected:
    void SetUp() override
    {
        DocWindowTest::SetUp();
        m_document = Document(m_link, 10);
        // Width 20, height 15, depth 2. Tests that need another page set their own dimensions.
        m_document->SetDimensions(20, 15, 2);
        m_window = Open(m_document);
        ASSERT_NE(m_window, nullptr);
    }
    void TearDown() override
    {
        // Let go before the element manager ends.
        m_link = TElementLink<LenticularImage>();
        DocWindowTest::TearDown();
    }
    void PhotographOnRealScreen();
    // Compared with a count taken just before the command, so steps already on the stack do not
    // matter.
    int Actions() { return m_document->GetActionStack().GetNumberOfActions(); }
    // Undo groups begun but not yet ended. It must be 0 after a command, or later actions would
    // fall into a group that was left open.
    int OpenGroups() { return m_document->GetActionStack().GetOpenMarkCount(); }

    // The fixture's hold on the document. m_document is a plain pointer to the same object and
    // must not be used once TearDown has reset the link.
    TElementLink<LenticularImage> m_link;
    LenticularImage* m_document = nullptr;
    LenticularImageWnd* m_window = nullptr;
};

TEST_F(DocCommandsTest, FitDocumentToLayerTakesTheLayersExtentAsOneUndoStep)
{
    AddLayers(m_document, 1);
    VxLayer* layer = Layer(m_document, 0);
    Select(m_document, {layer});
    // Extents depend on the view, so the test measures at the frame the window displays.
    const int view = int(m_window->GetDisplayedFrame());
    // Measured before the command runs, because the page is about to change and this is the size
    // it has to take.
    const VxRect<double> extent = Extent(m_document, layer, view);
    const VxCube<double> before = m_document->GetRelativeBoundingCube(0);
    const int actions = Actions();

    Run(m_window, "fD2L");
    EXPECT_EQ(Actions(), actions + 1);
    EXPECT_EQ(OpenGroups(), 0);
    const tstring name = Text(FIT_DOCUMENT_TO_LAYER_STR);
    // The undo text is the general word for undo, a space and the command's name. After the undo
    // the same name has to appear behind the word for redo.
    EXPECT_EQ(m_document->GetUndoActionString(), Text(UNDO) + L" " + name);
    const VxCube<double> fitted = m_document->GetRelativeBoundingCube(0);
    // Compares width and height only; where the page's corner ends up is not part of this check.
    EXPECT_NEAR(fitted.right - fitted.left, extent.right - extent.left, 1e-9);
    EXPECT_NEAR(fitted.bottom - fitted.top, extent.bottom - extent.top, 1e-9);
    EXPECT_GT(fitted.front - fitted.back, 0.0) << "the lens's depth for that width";

    m_document->Undo();
    const VxCube<double> undone = m_document->GetRelativeBoundingCube(0);
    EXPECT_NEAR(undone.right - undone.left, before.right - before.left, 1e-9);
    EXPECT_EQ(m_document->GetRedoActionString(), Text(REDO) + L" " + name);
}

TEST_F(DocCommandsTest, FitLayerToDocumentStretchesItOntoThePage)
{
    AddLayers(m_document, 1);
    VxLayer* layer = Layer(m_document, 0);
    Select(m_document, {layer});
    const int view = int(m_window->GetDisplayedFrame());
    const VxRect<double> before = Extent(m_document, layer, view);
    const VxCube<double> page = m_document->GetRelativeBoundingCube(view);

    Run(m_window, "fL2D");
    // Spelled out in English here and not looked up by id, so this line also pins the wording
    // itself.
    EXPECT_EQ(m_document->GetUndoActionString(), L"Undo Fit Layer to Document");
    EXPECT_EQ(OpenGroups(), 0);
    const VxRect<double> fitted = Extent(m_document, layer, view);
    // The four sides are checked one by one, which covers position as well as size. The layer is
    // stretched in both directions on its own, so its proportions may change.
    EXPECT_NEAR(fitted.left, page.left, 1e-9);
    EXPECT_NEAR(fitted.top, page.top, 1e-9);
    EXPECT_NEAR(fitted.right, page.right, 1e-9);
    EXPECT_NEAR(fitted.bottom, page.bottom, 1e-9);

    m_document->Undo();
    const VxRect<double> undone = Extent(m_document, layer, view);
    EXPECT_NEAR(undone.left, before.left, 1e-9);
    EXPECT_NEAR(undone.right, before.right, 1e-9);
    EXPECT_NEAR(undone.bottom, before.bottom, 1e-9);
}

// Fitting has to relate the page's size to the layer's, and a layer of width 0 would make that
// ratio infinite. Both fit commands must leave such a layer and the page alone.
TEST_F(DocCommandsTest, FitCommandsIgnoreALayerWithoutExtent)
{
    AddLayers(m_document, 1);
    VxLayer* layer = Layer(m_document, 0);
    Select(m_document, {layer});
    struct Case
    {
        const char* name;
        double sx;
        double sy;
    };
    // The last width is not 0, so a plain comparison with zero would let it through: a page 20
    // wide over something near 1e-13 calls for a scale in the region of 1e14.
    const Case cases[] = {{"no width", 0.0, 1.0}, {"no height", 1.0, 0.0}, {"tiny", 1e-13, 1.0}};
    for (const Case& c : cases) {
        VxMatrix4x4 flat;
        flat.Scale(c.sx, c.sy, 1.0, false);
        layer->SetLocationMatrix(flat);
        const VxCube<double> page = m_document->GetRelativeBoundingCube(0);
        const int actions = Actions();
        // Both commands run before the checks, so the unchanged count shows that neither left a
        // step, not even an empty one.
        Run(m_window, "fD2L");
        Run(m_window, "fL2D");
        EXPECT_EQ(Actions(), actions) << c.name;
        EXPECT_EQ(OpenGroups(), 0) << c.name;
        const VxCube<double> after = m_document->GetRelativeBoundingCube(0);
        // Compared exactly, without a tolerance: the page must not be touched, not merely come out
        // about the same.
        EXPECT_EQ(after.right - after.left, page.right - page.left) << c.name;
        EXPECT_TRUE(std::isfinite(layer->GetLocationMatrix(0).Get(0, 0))) << c.name;
    }
}

TEST_F(DocCommandsTest, AddEffectNeedsExactlyOneLayer)
{
    AddLayers(m_document, 2);
    VxLayer* first = Layer(m_document, 0);
    VxLayer* second = Layer(m_document, 1);

    Select(m_document, {first, second});
    const int actions = Actions();
    Run(m_window, "oPac");
    EXPECT_EQ(Actions(), actions) << "two layers selected: nothing";
    EXPECT_TRUE(first->GetEffects().empty());

    // Pairs a command with a test for the effect type it must create. The lambdas capture nothing,
    // which is what lets them convert to plain function pointers.
    struct Case
    {
        uint32_t command;
        bool (*kind)(VxEffect*);
    };
    const Case cases[] = {
        {FourCharCode("oPac"),
         [](VxEffect* e) { return dynamic_cast<VxOpacityEffect*>(e) != nullptr; }},
        {FourCharCode("rTat"),
         [](VxEffect* e) { return dynamic_cast<VxRotationEffect*>(e) != nullptr; }},
        {FourCharCode("tRan"),
         [](VxEffect* e) { return dynamic_cast<VxTranslationEffect*>(e) != nullptr; }},
        {FourCharCode("zOom"),
         [](VxEffect* e) { return dynamic_cast<VxZoomEffect*>(e) != nullptr; }},
    };
    const tstring name = Text(ASSIGN_EFFECT_STR);
    for (const Case& c : cases) {
        // Needed in each round, because the previous command left its new effect selected in place
        // of the layer.
        Select(m_document, {first});
        // Effects pile up on the layer over the rounds, from 0 to 4, so the check is for one more
        // than before.
        const size_t effects = first->GetEffects().size();
        VxEvents::HICommand command;
        command.commandID = c.command;
        m_window->ProcessCommand(command);
        // The pointer difference is the index of the case, so a failure tells which command it
        // was.
        ASSERT_EQ(first->GetEffects().size(), effects + 1) << (&c - cases);
        EXPECT_EQ(OpenGroups(), 0);
        EXPECT_EQ(m_document->GetUndoActionString(), Text(UNDO) + L" " + name);
        VxCubeSelection* selection = m_document->GetSelection();
        ASSERT_EQ(selection->GetNumberOfGraphicalObjects(), 1);
        auto* effect = dynamic_cast<VxEffect*>(selection->GetGraphicalObject(0));
        ASSERT_NE(effect, nullptr) << "the new effect is selected alone";
        EXPECT_TRUE(c.kind(effect)) << (&c - cases);
    }
    // Four commands added four effects, each as its own step. One undo takes back the last and
    // leaves three.
    m_document->Undo();
    EXPECT_EQ(first->GetEffects().size(), std::size(cases) - 1) << "one undo, one effect";
}

TEST_F(DocCommandsTest, ShowHideAllIsStoredAndMarksTheDocument)
{
    AddLayers(m_document, 3);
    // Clears what adding the layers may have set, then redraws and checks the window's state, so
    // that the modified mark seen later comes from the command.
    m_document->SetNeedsSave(false);
    m_window->RedrawWindowRect(nullptr, nullptr);
    ASSERT_FALSE(m_window->IsModified());
    // One hidden layer among three gives no common state to flip. The remembered value decides
    // instead: it is true, so the first command hides all three and the second shows them again.
    Layer(m_document, 1)->m_visible = false;
    // A static member, shared by the windows and kept between tests, so the starting value is set
    // here explicitly.
    LenticularImageWnd::ms_showAllLayers = true;
    const int actions = Actions();

    auto visible = [&] {
        std::vector<bool> v;
        for (int i = 0; i < 3; ++i)
            v.push_back(Layer(m_document, i)->m_visible);
        return v;
    };
    Run(m_window, "shAS");
    EXPECT_EQ(visible(), std::vector<bool>(3, false)) << "mixed: the remembered 'shown' flips";
    EXPECT_TRUE(m_document->GetNeedsSave()) << "closing must not lose it";
    EXPECT_TRUE(m_window->IsModified());
    Run(m_window, "shAS");
    EXPECT_EQ(visible(), std::vector<bool>(3, true));
    EXPECT_EQ(Actions(), actions) << "not undoable";
}

TEST_F(DocCommandsTest, TrueSizeZoomUsesTheLogicalResolutionWithoutAPhysicalWidth)
{
    // Fits the window first, so that going to true size starts from the same zoom whatever the
    // previous call left behind.
    auto zoomAt = [&](double millimetres, double dpi) {
        SetScreen(1600, millimetres, dpi);
        Run(m_window, "zooF");
        Run(m_window, "zooT");
        return m_window->GetPane()->GetHZoomFactor();
    };
    // 1600 pixels over 423.3333 mm is 96 per inch, as the logical resolution says.
    const double physical = zoomAt(1600.0 / 96.0 * 25.4, 72);
    // A screen width of 0 millimetres would make pixels per inch a division by zero. The logical
    // 96 must be used instead and give the zoom of the physical case, where the logical value was
    // 72 to tell the two apart.
    const double logical = zoomAt(0, 96);
    EXPECT_TRUE(std::isfinite(logical));
    EXPECT_GT(logical, 0.0);
    EXPECT_NEAR(logical, physical, physical * 1e-6);
    // Twice the pixels per inch need twice the zoom for the same size on screen.
    EXPECT_NEAR(zoomAt(0, 192), 2 * logical, logical * 1e-6);
}

TEST_F(DocCommandsTest, ZoomInThenOutIsNotQuiteTheStart)
{
    Run(m_window, "zooF");
    const double start = m_window->GetPane()->GetHZoomFactor();
    Run(m_window, "zooI");
    EXPECT_DOUBLE_EQ(m_window->GetPane()->GetHZoomFactor(), start * 1.2);
    Run(m_window, "zooO");
    // 1.2 * 0.8333 is 0.99996, so in and out again ends slightly below the start. The tolerance is
    // far smaller than that gap and would catch an exact 1 / 1.2.
    EXPECT_NEAR(m_window->GetPane()->GetHZoomFactor(), start * 1.2 * 0.8333, start * 1e-12);
}

TEST_F(DocCommandsTest, UndoAndRedoItemsTakeTheStackTexts)
{
    AddLayers(m_document, 1);
    Select(m_document, {Layer(m_document, 0)});
    Run(m_window, "fL2D");
    VxWidgets::Menu menu(900, L"Edit");
    // Appends undo as item 1 and redo as item 2; item indexes count from 1. The text is a
    // placeholder that the callbacks must replace.
    for (uint32_t code : {FourCharCode("undo"), FourCharCode("redo")}) {
        VxWidgets::MenuItemSpec spec;
        spec.text = L"x";
        spec.command = code;
        menu.AppendItem(spec);
    }
    VxEvents::HICommand undo;
    undo.commandID = FourCharCode("undo");
    undo.menu = &menu;
    undo.menuItemIndex = 1;
    m_window->UndoUICB(undo);
    EXPECT_EQ(menu.GetItemText(1), L"Undo Fit Layer to Document");
    EXPECT_TRUE(menu.IsItemEnabled(1));
    // Moves the fit to the redo side, without which the redo item would have no step to name.
    Run(m_window, "undo");
    VxEvents::HICommand redo = undo;
    redo.commandID = FourCharCode("redo");
    redo.menuItemIndex = 2;
    m_window->RedoUICB(redo);
    EXPECT_EQ(menu.GetItemText(2), L"Redo Fit Layer to Document");
    EXPECT_TRUE(menu.IsItemEnabled(2));
}

TEST_F(DocCommandsTest, PaneFrameShowsThePictureUpright)
{
    // One 64 x 48 layer filling the document: red, its top-left quarter blue.
    m_document->SetDimensions(64, 48, 0);
    // Sent by hand after the new dimensions, so that observers of the document's lenticular
    // settings take them up before the layer is added and fitted.
    UpdateHint settings(nullptr, m_document, nullptr, UpdateHint::kLenticularSettingsSubType,
                        UpdateHint::kChanged);
    m_document->UpdateAllObservers(&settings);
    AddLayers(m_document, 1);
    VxLayer* layer = Layer(m_document, 0);
    Select(m_document, {layer});
    Run(m_window, "fL2D");
    m_document->ClearSelection();
    Run(m_window, "zooF");
    VxOpenGLPane* pane = m_window->GetPane();
    // Draws right before the grab, because the projection used below is that of the last frame.
    // Picture and projection have to belong to the same frame for the sampled points to be right.
    pane->RedrawPane();
    const QImage shown =
        VxWidgets::ControlWidget(m_window->GetWinControlByID(LenticularImageWnd::kPaneId))
            ->grab()
            .toImage();

    // Where the quarters' centres land, by the projection of that frame.
    ToolPane* tools = GetToolPane(pane);
    ASSERT_NE(tools, nullptr);
    auto colourAt = [&](double x, double y) {
        VxPoint<double> at;
        EXPECT_TRUE(tools->ProjectFromLastFrame(VxPoint3d<double>(x, y, 0), at));
        return shown.pixelColor(int(at.x), int(at.y));
    };
    // On a 64 x 48 page the quarters' centres lie at 16 or 48 across and 12 or 36 down. Blue must
    // be at (16, 12); an upside-down frame would have it at (16, 36), a mirrored one at (48, 12).
    const QColor blue = colourAt(16, 12);
    const QColor red1 = colourAt(48, 12);
    const QColor red2 = colourAt(16, 36);
    const QColor red3 = colourAt(48, 36);
    EXPECT_EQ(blue, QColor(0, 0, 255)) << blue.name().toStdString();
    for (const QColor& red : {red1, red2, red3})
        EXPECT_EQ(red, QColor(255, 0, 0)) << red.name().toStdString();
    EXPECT_EQ(m_window->GetPane()->GetCurrentFrame(), 4);
    PhotographOnRealScreen();
}

// Under an X server with VX_DOCWIN_SHOTS naming a folder: the window on screen in both modes,
// for people to look at.
void DocCommandsTest::PhotographOnRealScreen()
{
    const char* folder = std::getenv("VX_DOCWIN_SHOTS");
    if (!folder || QGuiApplication::platformName() != QStringLiteral("xcb"))
        return;
    m_window->Show();
    m_window->Activate();
    // Waits for the window to appear, at most 100 rounds of 0.02 seconds, about two seconds in
    // total.
    for (int i = 0; i < 100 && !VxWidgets::IsWindowVisible(m_window->GetWinRef()); ++i)
        VxEvents::RunEventLoopFor(0.02);
    QWidget* widget = VxWidgets::WindowWidget(m_window->GetWinRef());
    auto shoot = [&](const char* name) {
        m_window->RedrawWindowRect(nullptr, nullptr);
        // Lets events run for a while so that the redraw reaches the screen, since the picture is
        // taken from the screen and not from the widget.
        VxEvents::RunEventLoopFor(0.7);
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(widget->winId());
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(folder) + "/" + name));
    };
    shoot("document-window-view-xvfb.png");
    Run(m_window, "mOdc");
    Run(m_window, "zooO");
    shoot("document-window-model-xvfb.png");
    Run(m_window, "vIew");
}

TEST_F(DocCommandsTest, RemoveSelectsTheNextLayerThatStays)
{
    struct Case
    {
        const char* name;
        std::vector<int> selected;
        int selectedAfter; // index among the layers before removal, -1: none
    };
    // The next layer behind the removed ones is preferred: without 1, layer 2 is selected. With 2
    // and 3 gone nothing follows, so the choice falls back to 1.
    const Case cases[] = {
        {"a middle layer: the next after it", {1}, 2},
        {"the last layer: the one before it", {3}, 2},
        {"the last two: the nearest before", {2, 3}, 1},
        {"every layer: nothing", {0, 1, 2, 3}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TElementLink<LenticularImage> link;
        LenticularImage* document = Document(link, 4);
        LenticularImageWnd* window = Open(document);
        AddLayers(document, 4);
        // Pointers are kept from before the removal, because the indexes of the remaining layers
        // shift once some are gone.
        std::vector<GraphicalObject*> layers;
        for (int i = 0; i < 4; ++i)
            layers.push_back(Layer(document, i));
        document->ClearSelection();
        for (int i : c.selected)
            document->AddToSelection(layers[size_t(i)]);
        Run(window, "clea");
        EXPECT_EQ(document->GetActionStack().GetOpenMarkCount(), 0);
        EXPECT_EQ(document->GetNumberOfGraphicalObjects(), int(4 - c.selected.size()));
        EXPECT_EQ(document->GetUndoActionString(), Text(UNDO_REMOVE_STR));
        VxCubeSelection* selection = document->GetSelection();
        if (c.selectedAfter < 0) {
            EXPECT_EQ(selection->GetNumberOfGraphicalObjects(), 0);
        } else {
            ASSERT_EQ(selection->GetNumberOfGraphicalObjects(), 1);
            EXPECT_EQ(selection->GetGraphicalObject(0), layers[size_t(c.selectedAfter)]);
        }
        document->Undo();
        EXPECT_EQ(document->GetNumberOfGraphicalObjects(), 4) << "one undo brings all back";
        document->ClearSelection();
        link = TElementLink<LenticularImage>();
    }
}
