// The Layers window over a real 2D-to-3D layer: rows front first with the sub-layers' names,
// switch clicks on the icons only, keys handed to the layering window, thumbnails painted
// from their offscreen renders and rendered again only after a change, reset depth undone bit
// for bit, adding and removing sub-layers, and only the listed document observed.

#include "AppTestSupport.h"
#include "ArtefactFolder.h"
#include "DepthLayerSupport.h"

#include "app/LayersListWindow.h"
#include "app/LenticularImageWnd.h"
#include "app/ToolPaneAdapter.h"
#include "tools/ToolPane.h"
#include "depth/DepthObject.h"
#include "depth/DepthSurface.h"
#include "depth/DepthUndoRecords.h"
#include "foundation/VxMessageIds.h"
#include "platform/widgets/VxListView.h"
#include "platform/widgets/VxWindows.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTreeView>
#include <QWidget>

#include <cstring>
#include <functional>
#include <limits>

using namespace apptest;

namespace {

// What the layering window is to the Layers window: the active document window, whose
// document is the 2D-to-3D object. It records the keys it is given.
class LayeringStandIn : public DocWindow
{
public:
    explicit LayeringStandIn(GraphicalObject2DTo3D* object) : DocWindow(L""), m_object(object)
    {
        m_bounds = VxQDRect{100, 100, 300, 400};
    }
    VxDocument* GetDocument() override { return m_object; }
    VxEvents::OSStatus HandleKeyboardEvents(VxEvents::CallRef,
                                            const VxEvents::EventRef& event) override
    {
        uint32_t text = 0;
        event->GetParameter(VxWidgets::kParamKeyText, VxWidgets::kTypeUInt32, text);
        m_keys.push_back({wchar_t(text), event->GetKind() == VxWidgets::kEventRawKeyDown});
        return m_handles ? VxEvents::kNoErr : VxEvents::kEventNotHandledErr;
    }

    GraphicalObject2DTo3D* m_object;
    std::vector<std::pair<wchar_t, bool>> m_keys;
    bool m_handles = true;
};

// Every notice the document sends, in order.
class NoticeRecorder : public Observer
{
public:
    // The hint is copied because senders, as in the tests below, build it on the stack and it may
    // be gone once the notice returns. Only the hint's own fields are kept this way; objects it
    // points to must still exist when a test looks at them.
    void ObservableUpdated(Observable*, UpdateHint* hint) override { m_hints.push_back(*hint); }
    std::vector<UpdateHint> m_hints;
};

// Depths are compared by bit pattern, row by row, because comparing floats would miss differences
// that matter here: 0.0 == -0.0 is true, while their bits are 0x00000000 and 0x80000000. The copy
// through memcpy reads the bits without breaking the aliasing rules.
std::vector<uint32_t> Bits(const DepthMap& map)
{
    std::vector<uint32_t> out;
    for (int y = 0; y < map.GetHeight(); ++y)
        for (int x = 0; x < map.GetWidth(); ++x) {
            uint32_t bits;
            std::memcpy(&bits, &map.GetRow(y)[x].v, sizeof bits);
            out.push_back(bits);
        }
    return out;
}

// Each test starts with a Layers window that has been created, and a document with one depth layer
// of two sub-layers: index 0 is the red back and index 1 the blue front. No layering window is
// active yet, so a test that needs rows calls ShowLayering first.
class LayersWindowTest : public RunningAppTest
{
protected:
    void SetUp() override
    {
        RunningAppTest::SetUp();
        UIServices::SetUIServices(new ScriptedDialogs(&m_calls));
        m_window = new LayersListWindow(); // the window manager owns it from Create on
        m_window->Create();
        m_doc = NewDocument(m_link);
        m_doc->SetDimensions(64, 48, 8);
        m_doc->SetNumberOfViews(4);
        // Red over the whole picture at the back, blue over its left half in front.
        m_object =
            AddDepthLayer(m_doc, 64, 48,
                          {{{0, 0, 32, 48}, {0, 0, 255, 255}}, {{0, 0, 64, 48}, {255, 0, 0, 255}}});
        ASSERT_NE(m_object, nullptr);
        ASSERT_EQ(m_object->GetNumberOfGraphicalObjects(), 2);
        // Tests count selected objects and check the needs-save flag from a known start, so
        // whatever building the layer left in either is cleared here.
        m_object->ClearSelection();
        m_doc->SetNeedsSave(false);
    }
    // The order matters: the windows go first, then the tool windows are brought up to date while
    // the documents are still linked, and only then are the links released. Unlinking earlier
    // could leave the Layers window listing a layer whose document has gone.
    void TearDown() override
    {
        m_windows.clear();
        m_layering.clear();
        m_app->GetWindowManager()->AdjustToolWindows();
        m_link.UnLink();
        m_otherLink.UnLink();
        RunningAppTest::TearDown();
    }

    LayeringStandIn* ShowLayering(GraphicalObject2DTo3D* object)
    {
        auto window = std::make_unique<LayeringStandIn>(object);
        window->Create();
        LayeringStandIn* raw = window.get();
        m_layering.push_back(std::move(window));
        m_app->GetWindowManager()->SetActiveDocWindow(raw);
        m_app->GetWindowManager()->AdjustToolWindows();
        return raw;
    }

    VxWidgets::ListView* List() { return m_window->GetListView(); }
    std::vector<VxWidgets::ListItemID> Rows() { return List()->GetItems(); }
    // The rectangle of a cell in the coordinates of the list's viewport, which is also where Click
    // sends its events. Row 0 is the front sub-layer, and a row that does not exist throws from
    // at() instead of giving an empty rectangle.
    QRect Cell(int row, int column)
    {
        const VxWidgets::Rect r = List()->GetItemRect(Rows().at(size_t(row)), column);
        return QRect(r.left, r.top, r.Width(), r.Height());
    }

    // Press and release are delivered directly to the viewport, so their effects can be checked as
    // soon as this returns. Qt's button state lists the buttons still held after the event, hence
    // the left button for the press and none for the release.
    void Click(QPoint at)
    {
        QWidget* target = List()->GetQTreeView()->viewport();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(target, &event);
        }
    }
    void Key(QWidget* target, int key, const QString& text)
    {
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, Qt::NoModifier, text);
            QCoreApplication::sendEvent(target, &event);
        }
    }
    void SelectRow(int row) { List()->SetSelectedItems({Rows().at(size_t(row))}); }
    // The array of five characters is a four-character command code with its terminating zero, so
    // a code of another length does not compile. The command goes straight to the window, without
    // a button, and so reaches the handler even when the button is disabled.
    void Run(const char (&code)[5])
    {
        VxEvents::HICommand command;
        command.commandID = VxEvents::FourCharCode(code);
        m_window->ProcessCommand(command);
    }
    // Grabbing paints the window, and painting is what makes missing thumbnails render, so this
    // call changes the render count. The fixed pixel format lets two grabs be compared directly.
    QImage Grab()
    {
        QWidget* widget = VxWidgets::WindowWidget(m_window->GetWinRef());
        widget->resize(widget->size()); // lay out before the grab
        return widget->grab().toImage().convertToFormat(QImage::Format_RGBA8888);
    }
    int Actions() { return m_doc->GetActionStack().GetNumberOfActions(); }

    LayersListWindow* m_window = nullptr;
    TElementLink<LenticularImage> m_link, m_otherLink;
    LenticularImage* m_doc = nullptr;
    GraphicalObject2DTo3D* m_object = nullptr;
    std::vector<std::unique_ptr<LayeringStandIn>> m_layering;
};

TEST_F(LayersWindowTest, ShownOnlyWhileALayeringWindowIsActiveWithItsSubLayersFrontFirst)
{
    // A plain document window on the same document is not enough to show the Layers window: the
    // active window's own document has to be a 2D-to-3D object.
    AddWindow(m_doc);
    m_app->GetWindowManager()->AdjustToolWindows();
    EXPECT_FALSE(m_window->CanBeVisible());
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_TRUE(Rows().empty());

    ShowLayering(m_object);
    EXPECT_TRUE(m_window->isVisible());
    ASSERT_EQ(Rows().size(), 2u);
    for (int row = 0; row < 2; ++row) {
        // Rows run opposite to the sub-layer indices: with two sub-layers, row 0 is index 1 and
        // row 1 is index 0.
        GraphicalObject* subLayer = m_object->GetGraphicalObject(1 - row);
        EXPECT_EQ(m_window->GetRows()[size_t(row)], subLayer);
        EXPECT_EQ(Rows()[size_t(row)], LayersListWindow::ItemOf(subLayer));
        EXPECT_EQ(List()->GetItemText(Rows()[size_t(row)], LayersListWindow::kName),
                  m_object->GetDepthObject(1 - row)->GetName());
    }
    // The object's own selection shows as the selected row.
    m_object->AddToSelection(m_object->GetGraphicalObject(0));
    // The selection was changed on the object directly, so the test sends the notice itself; the
    // window follows the selection when it hears of it.
    UpdateHint selected(nullptr, m_object->GetSelection(), nullptr, UpdateHint::kSelectionSubType,
                        UpdateHint::kChanged);
    m_doc->UpdateAllObservers(&selected);
    EXPECT_EQ(m_window->GetSelectedSubLayer(), m_object->GetGraphicalObject(0));

    // And a row chosen in the list selects its sub-layer, telling the document's windows.
    NoticeRecorder recorder;
    // The recorder is attached after the notice sent by hand above, so the single hint counted
    // below comes from choosing the row.
    recorder.AddObserverToObservable(m_doc);
    SelectRow(0);
    EXPECT_EQ(m_object->GetNumSelectedObjects(), 1);
    EXPECT_EQ(m_object->GetSelection()->GetGraphicalObject(0), m_object->GetGraphicalObject(1));
    ASSERT_EQ(recorder.m_hints.size(), 1u);
    EXPECT_EQ(recorder.m_hints[0].m_subType, UpdateHint::kSelectionSubType);
    EXPECT_EQ(recorder.m_hints[0].m_sender, static_cast<void*>(m_window));
    // The recorder is a local object and is detached before it goes out of scope, so the document
    // is not left with a pointer to it.
    recorder.RemoveObserverFromObservable(m_doc);
}

TEST_F(LayersWindowTest, WindowMenuItemHasF6)
{
    VxWidgets::Menu* menu = WindowManager::GetWindowMenuRef();
    ASSERT_NE(menu, nullptr);
    // Menu items are numbered from 1, which leaves 0 free to mean that no item was found.
    uint16_t found = 0;
    for (uint16_t i = 1; i <= menu->CountItems(); ++i)
        if (menu->GetItemText(i) == L"Layers")
            found = i;
    ASSERT_NE(found, 0);
    EXPECT_EQ(menu->GetItemShortcutText(found), L"F6");
}

TEST_F(LayersWindowTest, RenamesAreKeptAndMarkTheDocumentButBlankNamesAreRefused)
{
    ShowLayering(m_object);
    NoticeRecorder recorder;
    recorder.AddObserverToObservable(m_doc);
    DepthObject* front = m_object->GetDepthObject(1);
    const tstring before = front->GetName();
    const VxWidgets::ListItemID row = Rows().at(0);
    const int actions = Actions();

    // The empty name and the one made of spaces are refused alike. The recorded calls are cleared
    // on each pass, so exactly one message must appear for each attempt.
    for (const char* blank : {"", "   "}) {
        SCOPED_TRACE(blank);
        m_calls.clear();
        EXPECT_FALSE(List()->SetItemText(row, LayersListWindow::kName,
                                         QString::fromLatin1(blank).toStdWString()));
        ASSERT_EQ(Calls("OK").size(), 1u);
        EXPECT_EQ(Calls("OK")[0].messageId, CANT_ENTER_BLANK_NAME_MSG);
        EXPECT_EQ(front->GetName(), before);
    }
    EXPECT_FALSE(m_doc->GetNeedsSave());
    EXPECT_TRUE(recorder.m_hints.empty());

    // Only wholly blank names are refused; the spaces around an accepted name are stored as typed,
    // not trimmed.
    EXPECT_TRUE(List()->SetItemText(row, LayersListWindow::kName, L" Sky "));
    EXPECT_EQ(front->GetName(), L" Sky ");
    EXPECT_TRUE(m_doc->GetNeedsSave()) << "closing must not lose the name";
    EXPECT_EQ(Actions(), actions) << "renaming is not undoable";
    ASSERT_EQ(recorder.m_hints.size(), 1u);
    EXPECT_EQ(recorder.m_hints[0].m_object, static_cast<void*>(m_object->GetGraphicalObject(1)));
    EXPECT_EQ(recorder.m_hints[0].m_subType, UpdateHint::kTimelineLayerSubType);
    EXPECT_EQ(recorder.m_hints[0].m_type, UpdateHint::kChanged);
    recorder.RemoveObserverFromObservable(m_doc);
}

// A press on an icon flips its switch; one beside it in the same cell does nothing.
TEST_F(LayersWindowTest, SwitchesFlipOnlyOnTheirIcons)
{
    ShowLayering(m_object);
    // The window is laid out and painted once before any cell is measured, since the clicks below
    // depend on the cells' final rectangles.
    Grab();
    NoticeRecorder recorder;
    recorder.AddObserverToObservable(m_doc);
    GraphicalObject* front = m_object->GetGraphicalObject(1);
    struct Case
    {
        int column;
        int32_t subType;
        // The state is read through a function so that each check sees the current value, not the
        // one from when the table was built.
        std::function<bool()> state;
    };
    const Case cases[] = {
        {LayersListWindow::kVisibility, UpdateHint::kVisibilitySubType,
         [&] { return front->m_visible; }},
        {LayersListWindow::kLock, UpdateHint::kLockSubType, [&] { return front->GetLock(); }},
    };
    const int actions = Actions();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        const QRect cell = Cell(0, c.column);
        ASSERT_TRUE(cell.isValid());
        // The test needs a strip of the cell outside the icon. In a cell 20 wide and 30 high, a
        // centred square of 20 would start 5 pixels down, so a press 1 pixel below the top misses
        // it. In a cell no taller than wide that press could hit the icon.
        ASSERT_GT(cell.height(), cell.width()) << "room above the icon's square";
        const bool start = c.state();
        recorder.m_hints.clear();
        m_doc->SetNeedsSave(false);

        // Notices are filtered by the switch's own subtype because a press may also select the
        // row, and the selection notice must not be counted as a switch.
        auto switched = [&] {
            std::vector<UpdateHint> out;
            for (const UpdateHint& hint : recorder.m_hints)
                if (hint.m_subType == c.subType)
                    out.push_back(hint);
            return out;
        };

        // Beside the icon the press is the list's own: at most it selects the row.
        Click(QPoint(cell.center().x(), cell.top() + 1));
        EXPECT_EQ(c.state(), start);
        EXPECT_TRUE(switched().empty());
        EXPECT_FALSE(m_doc->GetNeedsSave());

        // Two presses on the icon: if the switch starts on, it is expected off and then on again.
        // The row is thus left as it was found, and two notices are due, one for each flip.
        for (bool expected : {!start, start}) {
            Click(cell.center());
            EXPECT_EQ(c.state(), expected);
        }
        ASSERT_EQ(switched().size(), 2u);
        EXPECT_EQ(switched()[0].m_type, UpdateHint::kChanged);
        EXPECT_EQ(switched()[0].m_object, static_cast<void*>(front));
        EXPECT_TRUE(m_doc->GetNeedsSave());
    }
    EXPECT_EQ(Actions(), actions) << "switches are not undoable";
    EXPECT_TRUE(m_object->GetGraphicalObject(0)->m_visible) << "only the pressed row changes";
    recorder.RemoveObserverFromObservable(m_doc);
}

TEST_F(LayersWindowTest, ToolKeysGoToTheLayeringWindowUnlessANameIsEdited)
{
    LayeringStandIn* layering = ShowLayering(m_object);
    QTreeView* list = List()->GetQTreeView();
    SelectRow(0);

    Key(list, Qt::Key_Space, QStringLiteral(" "));
    EXPECT_EQ(layering->m_keys,
              (std::vector<std::pair<wchar_t, bool>>{{L' ', true}, {L' ', false}}));
    EXPECT_EQ(m_window->GetSelectedSubLayer(), m_object->GetGraphicalObject(1))
        << "the list did not take the space as a selection key";

    layering->m_keys.clear();
    Key(list, Qt::Key_BracketLeft, QStringLiteral("["));
    Key(list, Qt::Key_A, QStringLiteral("a"));
    layering->m_handles = false;
    Key(list, Qt::Key_BracketRight, QStringLiteral("]"));
    // Only key-down entries are compared, so the test does not depend on which releases were
    // passed on as well.
    std::vector<wchar_t> down;
    for (const auto& [c, isDown] : layering->m_keys)
        if (isDown)
            down.push_back(c);
    EXPECT_EQ(down, (std::vector<wchar_t>{L'[', L']'}));

    // Typing a name keeps its spaces.
    layering->m_keys.clear();
    // The space below is sent to the list itself, not to the name editor, so it is the open edit
    // alone that keeps the key from the layering window.
    List()->EditItem(Rows().at(0), LayersListWindow::kName);
    ASSERT_TRUE(List()->IsEditing());
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(list, &space);
    EXPECT_TRUE(layering->m_keys.empty());
}

TEST_F(LayersWindowTest, ThumbnailsArePaintedFromTheirOffscreenRenders)
{
    ShowLayering(m_object);
    // The renderer alone: blue on the left half of the front sub-layer, red across the back.
    LayerThumbnailRenderer renderer;
    // The thumbnail keeps the picture's 4 by 3 shape, at 40/64 = 0.625 of its size. The blue half,
    // 32 pixels wide, therefore covers columns 0 to 19: column 10 lies inside it and column 30 in
    // the empty half.
    const LayerThumbnailPixels front =
        renderer.Render(m_object, m_object->GetGraphicalObject(1), VxSize<long>(40, 30));
    const LayerThumbnailPixels back =
        renderer.Render(m_object, m_object->GetGraphicalObject(0), VxSize<long>(40, 30));
    ASSERT_FALSE(front.IsEmpty());
    ASSERT_EQ(front.width, 40);
    ASSERT_EQ(front.height, 30);
    auto rgb = [](const LayerThumbnailPixels& p, long x, long y) {
        const uint8_t* c = p.Pixel(x, y);
        return QColor(c[0], c[1], c[2]);
    };
    EXPECT_EQ(rgb(front, 10, 15), QColor(0, 0, 255)) << rgb(front, 10, 15).name().toStdString();
    EXPECT_NE(rgb(front, 30, 15), QColor(0, 0, 255)) << "the right half shows through";
    EXPECT_EQ(rgb(back, 10, 15), QColor(255, 0, 0)) << rgb(back, 10, 15).name().toStdString();
    EXPECT_EQ(rgb(back, 30, 15), QColor(255, 0, 0));
    // A size with no width must give an empty result instead of a failure.
    EXPECT_EQ(
        renderer.Render(m_object, m_object->GetGraphicalObject(0), VxSize<long>(0, 30)).IsEmpty(),
        true);

    // In the window: every row's thumbnail rendered at the first paint, rows not rebuilt;
    // painted again, or updated as a tool window with nothing changed (as at every redraw of the
    // layering window), the rows are not rebuilt and no thumbnail is rendered anew.
    int resets = 0;
    // The lambda counts into a local variable, so the connection is kept in order to be cut again
    // before the test ends. A model reset is the sign that the rows were rebuilt.
    const QMetaObject::Connection counting =
        QObject::connect(List()->GetQTreeView()->model(), &QAbstractItemModel::modelReset,
                         [&] { ++resets; });
    // The count is taken before the first paint, which must add exactly two renders, one for each
    // row. The later checks use the same base, so a single extra render would show.
    const long renders = m_window->GetRenderer().GetRenderCount();
    const QImage shot = Grab();
    EXPECT_EQ(m_window->GetRenderer().GetRenderCount(), renders + 2);
    EXPECT_EQ(resets, 0) << "painting never rebuilds the rows";
    m_app->GetWindowManager()->AdjustToolWindows();
    EXPECT_EQ(Grab(), shot);
    EXPECT_EQ(m_window->GetRenderer().GetRenderCount(), renders + 2);
    EXPECT_EQ(resets, 0);
    QObject::disconnect(counting);
    // The cell is measured in the viewport but the grab is of the whole window, so its corner is
    // mapped across. A quarter of the way in and half way down lies in the blue left half of the
    // front thumbnail.
    const QRect cell = Cell(0, LayersListWindow::kThumbnail);
    const QPoint at = List()->GetQTreeView()->viewport()->mapTo(
        VxWidgets::WindowWidget(m_window->GetWinRef()), cell.topLeft());
    EXPECT_EQ(shot.pixelColor(at.x() + cell.width() / 4, at.y() + cell.height() / 2),
              QColor(0, 0, 255));
    const fs::path out = vxtest::ArtefactFolder() / "layers-offscreen.png";
    shot.save(QString::fromStdString(out.string()));
}

// After each change and the tool-window update that follows it, the rows are the listed
// layer's sub-layers, front first, and what the list then paints by itself for every row is
// what its sub-layer renders now: no thumbnail is left showing the sub-layer as it was.
TEST_F(LayersWindowTest, ThumbnailsFollowEveryChangeOfTheirSubLayers)
{
    LenticularImage* other = NewDocument(m_otherLink);
    other->SetDimensions(64, 48, 8);
    GraphicalObject2DTo3D* otherObject =
        AddDepthLayer(other, 64, 48, {{{0, 0, 64, 48}, {0, 255, 0, 255}}});
    ASSERT_NE(otherObject, nullptr);
    ShowLayering(m_object);

    // Pixels of sub-layer index's picture or alpha set to value over rect, as one undo step.
    auto change = [&](int index, bool alpha, const VxRect<long>& rect, unsigned char value) {
        // The rectangle's right and bottom are exclusive: {0, 0, 64, 24} covers 64 by 24 pixels,
        // the top half of the picture.
        DepthObject* object = m_object->GetDepthObject(index);
        boost::shared_ptr<const VxImage> image =
            alpha ? object->GetAlpha().GetConstRef() : object->GetTexture()->GetConstRef();
        const long spp = image->GetSamplesPerPixel();
        // The difference holds the old sample XOR the wanted value. XORed into the picture it
        // gives the wanted value, and a second time the old one: for old 200 and value 0 the
        // difference is 200, 200 ^ 200 is 0, and 0 ^ 200 is 200 again. The action can thus run
        // both ways from one image.
        auto difference = std::make_unique<VxImage>(
            VxSize<long>(rect.right - rect.left, rect.bottom - rect.top), image->GetModel(), 0);
        for (long y = rect.top; y < rect.bottom; ++y)
            for (long x = rect.left; x < rect.right; ++x)
                for (long s = 0; s < spp; ++s)
                    difference->GetPixel(int32_t(x - rect.left), int32_t(y - rect.top))[s] =
                        uint8_t(image->GetPixel(int32_t(x), int32_t(y))[s] ^ value);
        // The read reference is dropped before the action runs, so the test does not hold on to
        // the pixels while they are being changed.
        image.reset();
        m_doc->AddAction(new ChangeImageAction(m_object->GetImageUndoTarget(object),
                                               std::move(difference),
                                               VxPoint<long>(rect.left, rect.top), m_doc, alpha));
        m_doc->PreformAction();
    };
    // The steps run in order on the same document and build on each other. The undo and redo
    // concern the darkened picture, the switches add no undo steps, and "both undone" takes back
    // the removal and then the addition. A step put in between can change what a later undo
    // reaches.
    const struct
    {
        const char* what;
        std::function<void()> make;
    } changes[] = {
        {"the front alpha cleared over its top half", [&] { change(1, true, {0, 0, 64, 24}, 0); }},
        {"the back picture darkened on the right", [&] { change(0, false, {32, 0, 64, 48}, 0); }},
        {"undone", [&] { m_doc->Undo(); }},
        {"redone", [&] { m_doc->Redo(); }},
        {"the front sub-layer hidden",
         [&] { m_window->ToggleVisibility(m_object->GetGraphicalObject(1)); }},
        {"shown again", [&] { m_window->ToggleVisibility(m_object->GetGraphicalObject(1)); }},
        {"a sub-layer added", [&] { Run("aDlA"); }},
        {"the front sub-layer removed",
         [&] {
             // The sub-layer just added is the frontmost, so row 0 is that one and the original
             // two stay.
             SelectRow(0);
             Run("rMlA");
         }},
        {"both undone", [&] { m_doc->Undo(), m_doc->Undo(); }},
        {"another document's layer listed", [&] { ShowLayering(otherObject); }},
        {"this one listed again", [&] { ShowLayering(m_object); }},
    };
    // All thumbnails are rendered before the first change, so one that is not renewed afterwards
    // shows up as stale.
    Grab();
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        c.make();
        // As at the layering window's redraw; the list paints when the events are handled.
        m_app->GetWindowManager()->AdjustToolWindows();
        // The events are handled here instead of grabbing the window, because a grab would force a
        // paint and hide a list that failed to ask for one.
        QCoreApplication::processEvents();
        GraphicalObject2DTo3D* listed = m_window->GetObject();
        ASSERT_NE(listed, nullptr);
        std::vector<GraphicalObject*> frontFirst;
        for (int i = listed->GetNumberOfGraphicalObjects() - 1; i >= 0; --i)
            frontFirst.push_back(listed->GetGraphicalObject(i));
        ASSERT_EQ(m_window->GetRows(), frontFirst);
        ASSERT_EQ(int(Rows().size()), int(frontFirst.size()));
        // A new renderer for every change has nothing left over from earlier renders, so its
        // result can serve as the reference.
        LayerThumbnailRenderer fresh;
        for (GraphicalObject* subLayer : m_window->GetRows()) {
            const LayerThumbnailPixels* shown = m_window->GetShownThumbnail(subLayer);
            ASSERT_NE(shown, nullptr);
            // Rendered at the size of the shown thumbnail, so that the two byte arrays can be
            // compared element by element.
            const LayerThumbnailPixels now =
                fresh.Render(listed, subLayer, VxSize<long>(shown->width, shown->height));
            EXPECT_EQ(shown->rgba, now.rgba)
                << "row " << listed->GetGraphicalObjectIndex(subLayer) << " is stale";
        }
    }
}

TEST_F(LayersWindowTest, ResetDepthFlattensTheSelectedSubLayerAndUndoRestoresEveryBit)
{
    ShowLayering(m_object);
    DepthObject* depth = m_object->GetDepthObject(1);
    {
        // The surface's map is asked for with false where the test writes and with true where it
        // reads. The block lets go of the writable map before the command runs.
        auto map = depth->GetSurface().GetDepthMap(false);
        ASSERT_NE(map, nullptr);
        // The seven values repeat across the map and include ones that careless copying or
        // arithmetic could change unnoticed: negative zero, and 1e-40, which is too small for a
        // normal float and exists only as a denormal.
        const float values[] = {0.5f, -0.0f, -1.0f, 1e-40f, 0.123456f, 1.0f, -0.75f};
        int i = 0;
        for (int y = 0; y < map->GetHeight(); ++y)
            for (int x = 0; x < map->GetWidth(); ++x)
                map->GetRow(y)[x].v = values[i++ % 7];
        depth->GetSurface().DepthMapUpdated(VxRect<long>(0, 0, map->GetWidth(), map->GetHeight()));
    }
    const std::vector<uint32_t> before = Bits(*depth->GetSurface().GetDepthMap(true));
    const std::vector<uint32_t> otherBefore =
        Bits(*m_object->GetDepthObject(0)->GetSurface().GetDepthMap(true));

    // Without a selected row nothing happens.
    const int actions = Actions();
    // SetUp cleared the selection and no row has been chosen, so the command has no target and
    // must not leave an empty undo step.
    Run("RslA");
    EXPECT_EQ(Actions(), actions);

    SelectRow(0);
    Run("RslA");
    // The whole reset counts as one action, and no mark may stay open, or later actions could end
    // up in the same group.
    EXPECT_EQ(Actions(), actions + 1);
    EXPECT_EQ(m_doc->GetActionStack().GetOpenMarkCount(), 0);
    EXPECT_EQ(m_doc->GetUndoActionString(), L"Undo Change Depth");
    for (uint32_t bits : Bits(*depth->GetSurface().GetDepthMap(true)))
        ASSERT_EQ(bits, 0u) << "0.0, not -0.0";
    EXPECT_EQ(Bits(*m_object->GetDepthObject(0)->GetSurface().GetDepthMap(true)), otherBefore);

    // Undo, redo and undo again: the second undo shows that the redo did not damage the saved
    // depths.
    m_doc->Undo();
    EXPECT_EQ(Bits(*depth->GetSurface().GetDepthMap(true)), before);
    m_doc->Redo();
    for (uint32_t bits : Bits(*depth->GetSurface().GetDepthMap(true)))
        ASSERT_EQ(bits, 0u);
    m_doc->Undo();
    EXPECT_EQ(Bits(*depth->GetSurface().GetDepthMap(true)), before);
}

TEST_F(LayersWindowTest, AddAndRemoveSubLayersAsSingleUndoSteps)
{
    ShowLayering(m_object);
    // The pointers are kept to check identity: undoing a removal must bring back the same object
    // in its old place, not a copy of it.
    const std::vector<GraphicalObject*> before = {m_object->GetGraphicalObject(0),
                                                  m_object->GetGraphicalObject(1)};
    auto enabled = [&](int32_t id) {
        return VxWidgets::IsControlEnabled(m_window->GetWinControlByID(id));
    };

    Run("aDlA");
    ASSERT_EQ(m_object->GetNumberOfGraphicalObjects(), 3);
    GraphicalObject* added = m_object->GetGraphicalObject(2);
    EXPECT_EQ(m_object->GetNumSelectedObjects(), 1);
    EXPECT_EQ(m_object->GetSelection()->GetGraphicalObject(0), added);
    EXPECT_EQ(int(Rows().size()), 3);
    EXPECT_EQ(m_window->GetSelectedSubLayer(), added);
    EXPECT_EQ(m_doc->GetUndoActionString(), L"Undo Add Sub-layer");
    m_doc->Undo();
    EXPECT_EQ(m_object->GetNumberOfGraphicalObjects(), 2);
    EXPECT_EQ(int(Rows().size()), 2) << "rebuilt on the removal notice";

    // Removing the selected row: selection emptied, undo brings both back.
    SelectRow(1); // the back sub-layer
    // Row 1 is index 0, the back sub-layer. Once it is gone the front one moves down to index 0,
    // which is why before[1] is expected there.
    Run("rMlA");
    ASSERT_EQ(m_object->GetNumberOfGraphicalObjects(), 1);
    EXPECT_EQ(m_object->GetGraphicalObject(0), before[1]);
    EXPECT_EQ(m_object->GetNumSelectedObjects(), 0);
    EXPECT_EQ(m_window->GetSelectedSubLayer(), nullptr);
    EXPECT_EQ(m_doc->GetUndoActionString(), L"Undo Remove Section");
    EXPECT_EQ(m_doc->GetActionStack().GetOpenMarkCount(), 0);

    // The last sub-layer stays.
    EXPECT_FALSE(enabled(LayersListWindow::kRemoveButtonID));
    SelectRow(0);
    const int actions = Actions();
    // The button is disabled at this point, but Run bypasses it, so this checks that the command
    // itself refuses to remove the last sub-layer and adds no action.
    Run("rMlA");
    EXPECT_EQ(m_object->GetNumberOfGraphicalObjects(), 1);
    EXPECT_EQ(Actions(), actions);

    // The undo also restores the selection from before the removal: before[0] is selected again,
    // although the remaining row was chosen in the meantime.
    m_doc->Undo();
    ASSERT_EQ(m_object->GetNumberOfGraphicalObjects(), 2);
    EXPECT_EQ(m_object->GetGraphicalObject(0), before[0]);
    EXPECT_EQ(m_object->GetNumSelectedObjects(), 1);
    EXPECT_EQ(m_object->GetSelection()->GetGraphicalObject(0), before[0]);
    EXPECT_TRUE(enabled(LayersListWindow::kRemoveButtonID));
}

// Listing another document's layer lets the first document go; no window, no observing.
TEST_F(LayersWindowTest, OnlyTheListedDocumentIsObserved)
{
    LenticularImage* other = NewDocument(m_otherLink);
    other->SetDimensions(64, 48, 8);
    GraphicalObject2DTo3D* otherObject =
        AddDepthLayer(other, 16, 12, {{{0, 0, 16, 12}, {0, 255, 0, 255}}});
    ASSERT_NE(otherObject, nullptr);
    // Counting the entries, not just looking for one, also catches a document observed twice,
    // which would make the window handle each notice twice.
    auto observed = [&](LenticularImage* document) {
        const auto& list = m_window->GetAggregatingObserver().GetObservables();
        return std::count(list.begin(), list.end(), static_cast<Observable*>(document));
    };

    ShowLayering(m_object);
    EXPECT_EQ(observed(m_doc), 1);
    ShowLayering(otherObject);
    EXPECT_EQ(observed(m_doc), 0);
    EXPECT_EQ(observed(other), 1);
    EXPECT_EQ(int(Rows().size()), 1);
    ShowLayering(m_object);
    EXPECT_EQ(observed(m_doc), 1);
    EXPECT_EQ(observed(other), 0);

    // The newly added document window is not a layering window, so the list empties and the
    // observing ends, although the document it shows is the one listed until now.
    AddWindow(m_doc);
    m_app->GetWindowManager()->AdjustToolWindows();
    EXPECT_EQ(m_window->GetObject(), nullptr);
    EXPECT_EQ(observed(m_doc), 0);
    EXPECT_FALSE(m_window->isVisible());

    // A notice from a document no longer listed changes nothing here.
    UpdateHint added(nullptr, nullptr, nullptr, UpdateHint::kSubLayerContentSubType,
                     UpdateHint::kAdded);
    // The hint carries no object, so code that acted on it would have to rebuild from whatever is
    // listed; the list must simply stay empty.
    m_doc->UpdateAllObservers(&added);
    EXPECT_EQ(int(Rows().size()), 0);
}

// Under an X server with VX_LAYERS_SHOTS naming a folder: the Layers window on screen beside
// the document window of its layer, for people to look at.
TEST_F(LayersWindowTest, OnScreenBesideTheDocumentWindow)
{
    const char* folder = std::getenv("VX_LAYERS_SHOTS");
    if (!folder || QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "only under an X server, with VX_LAYERS_SHOTS set";
    InstallToolPaneProvider();
    // The page as large as the picture (72 dpi), shown whole, with the layer placed on it.
    m_doc->SetDimensions(64.0 / 72, 48.0 / 72, 0.1);
    // The page size was set directly, so the notice is sent by hand. A page of 64/72 by 48/72 is
    // about 0.89 by 0.67 inches.
    UpdateHint settings(nullptr, m_doc, nullptr, UpdateHint::kLenticularSettingsSubType,
                        UpdateHint::kChanged);
    m_doc->UpdateAllObservers(&settings);
    // The layer from SetUp was placed on the old, much larger page, so it is hidden and a new one
    // is added for the page as it is now.
    LayerOf(m_doc, m_object)->m_visible = false;
    GraphicalObject2DTo3D* shown = AddDepthLayer(
        m_doc, 64, 48, {{{0, 0, 32, 48}, {0, 0, 255, 255}}, {{0, 0, 64, 48}, {255, 0, 0, 255}}});
    ASSERT_NE(shown, nullptr);
    auto* document = new LenticularImageWnd();
    document->Create();
    document->SetDocument(m_doc);
    document->Show();
    VxEvents::HICommand fit;
    fit.commandID = VxEvents::FourCharCode("zooF");
    document->ProcessCommand(fit);
    {
        // The blue half nearer than the red ground, so that it shows in front.
        SurfaceObject& surface = shown->GetDepthObject(1)->GetSurface();
        // Every depth of the front sub-layer is set to the same 0.5, which moves it as a flat
        // sheet; the update call afterwards covers the whole map.
        auto map = surface.GetDepthMap(false);
        for (int y = 0; y < map->GetHeight(); ++y)
            for (int x = 0; x < map->GetWidth(); ++x)
                map->GetRow(y)[x].v = 0.5f;
        surface.DepthMapUpdated(VxRect<long>(0, 0, map->GetWidth(), map->GetHeight()));
    }
    shown->GetDepthObject(1)->SetName(L"Blue half");
    shown->GetDepthObject(0)->SetName(L"Red ground");
    shown->ClearSelection();
    LayeringStandIn* layering = ShowLayering(shown);
    layering->Hide();
    SelectRow(0);
    m_window->ToggleLock(shown->GetGraphicalObject(0));
    // Waits for the window to appear for at most 100 times 0.02, about 2 seconds, so a window that
    // never shows cannot hang the test. The pause that follows gives both windows time to paint.
    for (int i = 0; i < 100 && !VxWidgets::IsWindowVisible(m_window->GetWinRef()); ++i)
        VxEvents::RunEventLoopFor(0.02);
    VxEvents::RunEventLoopFor(0.7);
    // Window id 0 grabs the whole screen, which gets both windows into one picture.
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    const QString path = QString::fromUtf8(folder) + QStringLiteral("/layers-window-xvfb.png");
    EXPECT_TRUE(shot.save(path));
    m_layering.clear();
    delete document;
    SetToolPaneProvider(nullptr);
}

} // namespace
