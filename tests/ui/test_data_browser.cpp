/*
 * Drives the data browser list through its functions and through Qt events, and checks what its
 * owner object is asked and told. The owners build on one another: a plain one serves names and
 * records calls, the next paints and hit-tests a swatch column, the last adds editing, drag
 * outlines and drops on single cells. A fixture makes a window with a list; an owner is installed
 * on the list before its items are added; events then go to the list's viewport and the owner's
 * records are compared. Several tests destroy the owner or the list part-way, in either order.
 */
#include "DialogTestSupport.h"
#include "ArtefactFolder.h"
#include "UiTestSupport.h"

#include "platform/widgets/VxDataBrowser.h"
#include "platform/widgets/VxMenus.h"
#include "ui/DataBrowserWnd.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QDrag>
#include <QDropEvent>
#include <QLineEdit>
#include <QPointer>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace vxtest;
using namespace VxWidgets;
using ItemID = DataBrowserItemID;

namespace {

constexpr DataBrowserPropertyID kName = VxEvents::FourCharCode("name");
constexpr DataBrowserPropertyID kShown = VxEvents::FourCharCode("show");
constexpr DataBrowserPropertyID kSwatch = VxEvents::FourCharCode("swch");

// A window's lists as the application's windows drive them: names by id, a reaction to the
// user's selections only, and drags of odd items onto even ones.
class ListOwner : public DataBrowserWnd
{
public:
    // Looked up with operator[], so an id without a name yields an empty text and gains an entry
    // instead of failing.
    std::map<ItemID, std::wstring> names;
    std::map<ItemID, int32_t> shown;
    int userSelections = 0;
    int compares = 0;
    bool reverseOrder = false;
    std::vector<std::vector<ItemID>> accepted, received;
    std::vector<bool> dragEnds;

    VxEvents::OSStatus DBGetSetItem(ControlRef, ItemID item, PropertyID property,
                                    DataBrowserItemData& data, bool set) override
    {
        // A set stores the value first and then falls through to the read, so the caller gets back
        // what is now stored. Other properties read the name, and a set of them is ignored.
        if (property == kShown) {
            if (set)
                shown[item] = data.value;
            data.value = shown[item];
        } else {
            data.text = names[item];
        }
        return VxEvents::kNoErr;
    }
    void DBItemNotify(ControlRef, ItemID, DataBrowserItemNotification what) override
    {
        // m_quiet belongs to the base class. Changes that arrive while it is set are the program's
        // own and are not counted, which is what lets the tests tell a click from a setter call.
        if (what == kDataBrowserSelectionSetChanged && !m_quiet)
            ++userSelections;
    }
    bool DBCompareItems(ControlRef, ItemID first, ItemID second, PropertyID) override
    {
        ++compares;
        // Compares ids and ignores names, so an order made by the owner can be told from an
        // alphabetical one. Equal ids give false either way, as a strict ordering needs.
        return reverseOrder ? first > second : first < second;
    }
    bool DBAddDragItem(ControlRef, ItemID item) override { return item % 2 == 1; }
    bool DBAcceptDrag(ControlRef, const std::vector<ItemID>& dragged, ControlRef,
                      ItemID item) override
    {
        // Recorded before the answer, so a refused question leaves a trace too. Item 0 means no
        // item and is refused although it is even.
        accepted.push_back(dragged);
        return item != 0 && item % 2 == 0;
    }
    bool DBReceiveDrag(ControlRef, const std::vector<ItemID>& dragged, ControlRef, ItemID) override
    {
        received.push_back(dragged);
        return true;
    }
    void DBPostProcessDrag(ControlRef, bool taken) override { dragEnds.push_back(taken); }
    // The owner keeps the menu and hands out a borrowed pointer; null means that there is no menu
    // to show.
    Menu* DBGetContextualMenu(ControlRef) override { return contextual.get(); }
    void DBSelectContextualMenu(ControlRef, Menu* menu, uint16_t item) override
    {
        // Item numbers start at 1; 0 reports a menu closed without a choice.
        chosenFrom.push_back({menu, item});
    }
    VxEvents::OSStatus DBcontrolEventHandler(ControlRef list, VxEvents::CallRef,
                                             const VxEvents::EventRef&) override
    {
        // One owner can serve several lists, so the record is which list each event came with.
        eventsFor.push_back(list);
        return VxEvents::kNoErr;
    }
    std::unique_ptr<Menu> contextual;
    std::vector<std::pair<Menu*, uint16_t>> chosenFrom;
    std::vector<ControlRef> eventsFor;
};

class DataBrowserTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        m_window = CreateNewWindow(kDocumentWindowClass, 0, Rect{100, 100, 700, 500}, &m_target);
        m_list = MakeList(Rect{10, 10, 290, 290});
        ShowWindow(m_window);
    }
    void TearDown() override
    {
        // The owner goes while its lists still exist. Resetting an empty pointer does nothing, so
        // a test may have dropped its owner already.
        m_owner.reset();
        DisposeWindow(m_window);
        UiTest::TearDown();
    }
    ControlRef MakeList(const Rect& bounds)
    {
        ControlSpec spec;
        spec.kind = kControlDataBrowser;
        spec.bounds = bounds;
        ControlRef list = CreateControl(m_window, spec);
        // The order of these calls fixes the column indexes: name is 0 and the check box 1. A
        // swatch column added later becomes 2, which the tests rely on when they ask the model for
        // cells.
        AddDataBrowserColumn(list, kName, L"Name", 150, DataBrowserColumnKind::Text);
        AddDataBrowserColumn(list, kShown, L"Shown", 40, DataBrowserColumnKind::CheckBox);
        return list;
    }
    void Fill(ControlRef list, const std::vector<std::pair<ItemID, std::wstring>>& items,
              bool sortFlag)
    {
        // Binding comes before the items, and each name is stored before its id is added, so the
        // list can ask for a cell as soon as it has the row.
        m_owner->InstallDataBrowserControl(list, nullptr, sortFlag);
        std::vector<ItemID> ids;
        for (const auto& [id, name] : items) {
            m_owner->names[id] = name;
            ids.push_back(id);
        }
        AddDataBrowserItems(list, kDataBrowserNoItem, ids);
    }
    // An unchecked cast: it holds only for controls made as data browsers, whose widget is a tree
    // view.
    static QTreeView* View(ControlRef list) { return static_cast<QTreeView*>(ControlWidget(list)); }
    static QModelIndex Row(ControlRef list, int row) { return View(list)->model()->index(row, 0); }
    static std::vector<std::wstring> Shown(ControlRef list)
    {
        std::vector<std::wstring> texts;
        QAbstractItemModel* model = View(list)->model();
        // Walks top-level rows only, since rowCount is asked without a parent; items inside a
        // container do not appear. Reading the text sends the model to the owner.
        for (int row = 0; row < model->rowCount(); ++row)
            texts.push_back(model->data(model->index(row, 0)).toString().toStdWString());
        return texts;
    }
    static void ClickRow(ControlRef list, int row)
    {
        QTreeView* view = View(list);
        // visualRect answers in viewport coordinates, so the events are sent to the viewport and
        // not to the view around it.
        const QPoint at = view->visualRect(Row(list, row)).center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // Qt's button state describes the moment after the event: left is held after the press
            // and nothing after the release.
            QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &event);
        }
    }

    VxEvents::EventTarget m_target;
    WindowRef m_window = nullptr;
    ControlRef m_list = nullptr;
    // A plain owner by default. Tests that need another kind replace it before calling Fill, which
    // binds whatever is here at that moment.
    std::unique_ptr<ListOwner> m_owner = std::make_unique<ListOwner>();
};

TEST_F(DataBrowserTest, CellsComeFromTheOwnerByIdAndColumn)
{
    Fill(m_list, {{1, L"Background"}, {2, L"Figure"}}, false);
    // Items 10 and 11 go inside item 1, which makes item 1 a container; both stay hidden until one
    // of them is revealed.
    AddDataBrowserItems(m_list, 1, {10, 11});
    AddDataBrowserItems(m_list, kDataBrowserNoItem, {2, 0});
    AddDataBrowserItems(m_list, 99, {12});
    EXPECT_EQ(GetDataBrowserItems(m_list, kDataBrowserNoItem), (std::vector<ItemID>{1, 2}))
        << "an id already there, item 0 and an unknown container add nothing";
    EXPECT_EQ(GetDataBrowserItems(m_list, 1), (std::vector<ItemID>{10, 11}));
    EXPECT_FALSE(IsDataBrowserItem(m_list, 12));
    m_owner->names[11] = L"Hair";
    // Items 10 and 11 are missing here because Shown reads top-level rows only.
    EXPECT_EQ(Shown(m_list), (std::vector<std::wstring>{L"Background", L"Figure"}));

    // A hidden item has no part bounds until it is revealed; then its cell lies in the list.
    EXPECT_EQ(GetDataBrowserItemPartBounds(m_list, 11, kName), Rect());
    RevealDataBrowserItem(m_list, 11);
    const Rect cell = GetDataBrowserItemPartBounds(m_list, 11, kName);
    const Rect list = GetControlBounds(m_list);
    EXPECT_GT(cell.Width(), 0);
    EXPECT_TRUE(cell.left >= list.left && cell.right <= list.right && cell.top >= list.top &&
                cell.bottom <= list.bottom);
    EXPECT_EQ(GetDataBrowserItemPartBounds(m_list, 11, VxEvents::FourCharCode("none")), Rect());

    SetDataBrowserColumnWidth(m_list, kName, 120);
    // Only the name column was changed; the check-box column keeps the 40 it was made with.
    EXPECT_EQ(GetDataBrowserColumnWidth(m_list, kName), 120);
    EXPECT_EQ(GetDataBrowserColumnWidth(m_list, kShown), 40);

    // The user's check goes to the owner, who is asked again for what to show.
    QAbstractItemModel* model = View(m_list)->model();
    // Row 1, column 1: the check box of the second item, so the owner's entry for id 2 is the one
    // that changes.
    const QModelIndex check = model->index(1, 1);
    ASSERT_TRUE(model->flags(check) & Qt::ItemIsUserCheckable);
    // Writing through the model is the way a view passes on a click in the box. It reaches
    // DBGetSetItem with set true, and the read below asks the owner once more.
    model->setData(check, Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(m_owner->shown[2], 1);
    EXPECT_EQ(model->data(check, Qt::CheckStateRole).toInt(), int(Qt::Checked));

    // The last argument counts the entries of the array: -1 removes nothing and 1 removes item 1
    // together with its contents.
    const ItemID top[] = {1};
    m_owner->RemoveItemsFromDB(m_list, top, -1);
    EXPECT_TRUE(IsDataBrowserItem(m_list, 1)) << "a negative count removes nothing";
    m_owner->RemoveItemsFromDB(m_list, top, 1);
    EXPECT_FALSE(IsDataBrowserItem(m_list, 1));
    EXPECT_FALSE(IsDataBrowserItem(m_list, 11)) << "its items go with it";
    // A null array with a count of 0 empties the whole list, unlike the negative count above.
    m_owner->RemoveItemsFromDB(m_list, nullptr, 0);
    EXPECT_TRUE(GetDataBrowserItems(m_list, kDataBrowserNoItem).empty());
}

TEST_F(DataBrowserTest, SelectionsMadeByTheProgramStayQuiet)
{
    Fill(m_list, {{1, L"a"}, {2, L"b"}, {3, L"c"}, {4, L"d"}}, false);
    std::vector<ItemID> selected;
    // Given out of order on purpose: the selection is expected back as 2, 4, the order of the
    // rows.
    const std::vector<ItemID> two = {4, 2};
    struct Step
    {
        const char* name;
        std::function<void()> act;
        std::vector<ItemID> expected;
    } steps[] = {
        {"one item", [&] { m_owner->SetDBSelectedItem(m_list, 3); }, {3}},
        {"an unknown item changes nothing", [&] { m_owner->SetDBSelectedItem(m_list, 42); }, {3}},
        {"item 0 clears", [&] { m_owner->SetDBSelectedItem(m_list, 0); }, {}},
        {"several, in the list's order",
         [&] { m_owner->SetDBSelectedItems(m_list, &two); },
         {2, 4}},
        {"null clears", [&] { m_owner->SetDBSelectedItems(m_list, nullptr); }, {}},
    };
    // The steps build on each other. The unknown item 42 must leave the 3 selected by the step
    // before it, so reordering the table changes what is expected.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // The same vector is reused for each step, so the call must replace its contents. After
        // the selection 3, a cleared list has to come back empty.
        m_owner->GetDBSelectedItems(m_list, selected);
        EXPECT_EQ(selected, step.expected);
        EXPECT_EQ(m_owner->GetDBSelectedItem(m_list),
                  step.expected.empty() ? 0u : step.expected.front());
    }
    EXPECT_EQ(m_owner->userSelections, 0);
    // Row 2 holds item 3. The last step left nothing selected, so this click is a real change and
    // gives exactly one notice.
    ClickRow(m_list, 2);
    EXPECT_EQ(m_owner->GetDBSelectedItem(m_list), 3u);
    EXPECT_EQ(m_owner->userSelections, 1) << "the user's click runs the reaction";
}

TEST_F(DataBrowserTest, OnlyAListBoundWithTheSortFlagAsksItsOwnerForTheOrder)
{
    for (bool sortFlag : {false, true}) {
        SCOPED_TRACE(sortFlag ? "sort flag" : "no sort flag");
        // A fresh owner for each round starts the compare counter at 0. It empties the list before
        // it is bound to it, since Fill does the binding.
        m_owner = std::make_unique<ListOwner>();
        m_owner->reverseOrder = true;
        m_owner->RemoveItemsFromDB(m_list, nullptr, 0);
        Fill(m_list, {{1, L"pear"}, {2, L"apple"}, {3, L"fig"}}, sortFlag);
        SetDataBrowserSortProperty(m_list, kName);
        SortDataBrowser(m_list);
        // The two results are chosen to differ. The owner's reverse order gives ids 3, 2, 1, which
        // is fig, apple, pear; the list's own text order gives apple, fig, pear.
        if (sortFlag) {
            EXPECT_GT(m_owner->compares, 0);
            EXPECT_EQ(Shown(m_list), (std::vector<std::wstring>{L"fig", L"apple", L"pear"}));
        } else {
            EXPECT_EQ(m_owner->compares, 0);
            EXPECT_EQ(Shown(m_list), (std::vector<std::wstring>{L"apple", L"fig", L"pear"}));
        }
        // A selected item stays selected where sorting put it.
        m_owner->SetDBSelectedItem(m_list, 2);
        // Changing the owner's map does not tell the list, so the sort is requested again. In text
        // order item 2 then moves from the first row to the last, and a selection kept by row
        // number would end up on another item.
        m_owner->names[2] = L"zucchini";
        SortDataBrowser(m_list);
        EXPECT_EQ(m_owner->GetDBSelectedItem(m_list), 2u);
        // Property 0 takes the sort column away, so the next round fills an unsorted list.
        SetDataBrowserSortProperty(m_list, 0);
    }
}

TEST_F(DataBrowserTest, AListThatOutlivesItsOwnerCallsNothing)
{
    Fill(m_list, {{1, L"a"}, {2, L"b"}}, true);
    // The click, the sort and the cell read below would each consult an owner. Selecting is the
    // list's own work, so item 2 in row 1 still becomes selected.
    m_owner.reset();
    ClickRow(m_list, 1);
    SetDataBrowserSortProperty(m_list, kName);
    SortDataBrowser(m_list);
    View(m_list)->model()->data(Row(m_list, 0));
    EXPECT_EQ(GetDataBrowserSelectedItems(m_list), (std::vector<ItemID>{2}));

    // The other order: the list goes first and its owner after.
    m_owner = std::make_unique<ListOwner>();
    ControlRef second = MakeList(Rect{300, 10, 590, 290});
    Fill(second, {{5, L"e"}}, false);
    // Now the owner is destroyed after its list and must not reach for the disposed control.
    DisposeControl(second);
    m_owner.reset();
}

TEST_F(DataBrowserTest, ADropArrivesAsEventsAndAsksBothLists)
{
    ControlRef target = MakeList(Rect{300, 10, 590, 290});
    Fill(m_list, {{1, L"one"}, {2, L"two"}, {3, L"three"}}, false);
    Fill(target, {{20, L"twenty"}, {21, L"twenty-one"}}, false);
    QAbstractItemModel* source = View(m_list)->model();
    // Items 1 and 2 stand in the first two rows; the owner lets odd ids be dragged, and the model
    // shows that answer in its flags.
    EXPECT_TRUE(source->flags(Row(m_list, 0)) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(source->flags(Row(m_list, 1)) & Qt::ItemIsDragEnabled);

    const auto drop = [&](const QMimeData* mime, int row) {
        QTreeView* view = View(target);
        // The row belongs to the target list, whichever list the data came from.
        const QPoint at = view->visualRect(Row(target, row)).center();
        // Enter, move and drop are sent in the order Qt uses for a real drag. The events do not
        // own the data, so the caller's object must outlive them.
        QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        QDropEvent dropped(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &dropped);
    };
    // Rows 0 and 2 give items 1 and 3. The model makes the same data object as for a real drag and
    // leaves it to the caller, hence the unique_ptr.
    std::unique_ptr<QMimeData> dragged(source->mimeData({Row(m_list, 0), Row(m_list, 2)}));
    drop(dragged.get(), 0);
    ASSERT_FALSE(m_owner->received.empty());
    // Row 0 of the target is item 20, which is even, so the owner accepts. It serves both lists,
    // and its records therefore hold the receipt as well as the end of the drag.
    EXPECT_EQ(m_owner->received.back(), (std::vector<ItemID>{1, 3}));
    EXPECT_EQ(m_owner->dragEnds, (std::vector<bool>{true}));

    // Onto an odd item the owner refuses: nothing is received.
    m_owner->received.clear();
    drop(dragged.get(), 1);
    EXPECT_FALSE(m_owner->accepted.empty());
    EXPECT_TRUE(m_owner->received.empty());

    // Data that did not come from one of our lists is never offered to the owner.
    m_owner->accepted.clear();
    // Carries plain text and no list data, although its text looks like an item id.
    QMimeData foreign;
    foreign.setText(QStringLiteral("1"));
    drop(&foreign, 0);
    EXPECT_TRUE(m_owner->accepted.empty());
    EXPECT_TRUE(m_owner->received.empty());
}

TEST_F(DataBrowserTest, TheListsEventsOfTheNamedKindsReachTheOwnerWithTheList)
{
    ControlRef other = MakeList(Rect{300, 10, 590, 290});
    // The numbers only need to match or differ: kind 4 is named here and reaches the owner, kind 5
    // is not named and stays unhandled.
    const std::vector<VxEvents::EventType> kinds = {{kEventClassControl, 4}};
    m_owner->InstallDataBrowserControl(m_list, &kinds, false);
    m_owner->InstallDataBrowserControl(other, &kinds, false);
    // Sent in the opposite order to the installation, so the record shows that each event brings
    // its own list and not the one installed first or last.
    for (ControlRef list : {other, m_list})
        EXPECT_EQ(VxEvents::SendEvent(VxEvents::CreateEvent(kEventClassControl, 4),
                                      GetControlEventTarget(list)),
                  VxEvents::kNoErr);
    EXPECT_EQ(VxEvents::SendEvent(VxEvents::CreateEvent(kEventClassControl, 5),
                                  GetControlEventTarget(m_list)),
              VxEvents::kEventNotHandledErr)
        << "a kind not named";
    EXPECT_EQ(m_owner->eventsFor, (std::vector<ControlRef>{other, m_list}));
    // The handlers go with the owner: the kind that was answered before is now unhandled, though
    // the list is still there.
    m_owner.reset();
    EXPECT_EQ(VxEvents::SendEvent(VxEvents::CreateEvent(kEventClassControl, 4),
                                  GetControlEventTarget(m_list)),
              VxEvents::kEventNotHandledErr)
        << "the owner has gone";
}

TEST_F(DataBrowserTest, AContextualClickShowsTheOwnersMenuAndReportsTheChoice)
{
    Fill(m_list, {{1, L"a"}}, false);
    const auto rightClick = [this](std::function<void(QWidget*)> answer) {
        // The answer is arranged before the click is sent, because sending does not return while
        // the menu is open. Returning false from the callback means that no popup was found yet.
        if (answer)
            WhenDialogOpens([answer]() {
                QWidget* popup = QApplication::activePopupWidget();
                if (!popup)
                    return false;
                answer(popup);
                return true;
            });
        // A menu nobody answers is closed, so the test fails rather than hangs.
        QTimer guard;
        // The timer is local to the call, so it is cancelled when the click returns in time; the
        // ten seconds run out only with the menu still open.
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            ADD_FAILURE() << "the menu was not answered";
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
        guard.start(10000);
        QTreeView* view = View(m_list);
        const QPoint at = view->visualRect(Row(m_list, 0)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
    };
    const auto key = [](QWidget* popup, int code) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(popup, &press);
    };

    // No menu from the owner: nothing shows (the click returns at once) and nothing is
    // reported.
    rightClick(nullptr);
    // No answer was arranged for this click, so an unexpected menu would stay up until the guard
    // closes it and records the failure.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(m_owner->chosenFrom.empty());

    m_owner->contextual = std::make_unique<Menu>(int16_t(500), L"Layer");
    for (const wchar_t* text : {L"Rename", L"Duplicate", L"Delete"}) {
        MenuItemSpec item;
        item.text = text;
        m_owner->contextual->AppendItem(item);
    }
    // The first Down highlights item 1 and the second item 2, which Return then chooses. Escape in
    // the next click closes the menu without a choice and is reported as item 0.
    rightClick([&](QWidget* popup) {
        key(popup, Qt::Key_Down);
        key(popup, Qt::Key_Down);
        key(popup, Qt::Key_Return);
    });
    rightClick([&](QWidget* popup) { key(popup, Qt::Key_Escape); });
    EXPECT_EQ(m_owner->chosenFrom,
              (std::vector<std::pair<Menu*, uint16_t>>{{m_owner->contextual.get(), 2},
                                                       {m_owner->contextual.get(), 0}}));
}

// Draws each item's swatch cell in the item's colour, framed in black, with a green thumbnail
// in its left quarter; every fill reaches far past the cell, which the list must cut off.
class SwatchOwner : public ListOwner
{
public:
    struct Call
    {
        ItemID item;
        PropertyID property;
        DataBrowserItemState state;
        Rect rect;
    };
    std::vector<Call> calls;
    std::map<ItemID, uint32_t> colours;
    const uint8_t green[4] = {0, 255, 0, 255};

    void CustomDrawItem(ControlRef, ItemID item, PropertyID property, DataBrowserItemState state,
                        const Rect& rect, int16_t, bool, DataBrowserDrawContext& context) override
    {
        // Each paint adds its call, so after a grab the record lists the painted cells with the
        // state and the rectangle the list passed.
        calls.push_back({item, property, state, rect});
        EXPECT_EQ(context.GetCellRect(), rect);
        context.FillRect(Rect{rect.left - 60, rect.top - 60, rect.right + 60, rect.bottom + 60},
                         colours[item]);
        // The order matters: the fill would cover a frame drawn earlier, and the thumbnail has to
        // lie on top of the fill.
        context.FrameRect(rect, 0xFF000000);
        ImageRef thumbnail = CreateImageOverPixels(green, 1, 1, 4, PixelLayout::RGBA);
        // Spans from 2 units inside the left edge to a quarter of the width. In a cell 60 wide
        // that is 2 to 15, which leaves the frame's left edge visible.
        context.DrawImage(thumbnail, Rect{rect.left + 2, rect.top + 2, rect.left + rect.Width() / 4,
                                          rect.bottom - 2});
        // The image is made and released within one call, so nothing is kept from one paint to the
        // next.
        ReleaseImage(thumbnail);
    }

    // The thumbnail is a switch of its own; the rest of the cell is the row's.
    std::vector<std::pair<ItemID, Point>> tracked;
    // What the owner says about a press it has claimed: nothing hit means that the owner has dealt
    // with it, content hit gives it back to the list for selecting.
    DataBrowserTrackingResult trackAnswer = kDataBrowserNothingHit;
    bool CustomHitTest(ControlRef, ItemID, PropertyID, const Rect& rect,
                       const Rect& mouseRect) override
    {
        EXPECT_EQ(mouseRect.Width(), 1);
        // Claims the first quarter of the cell. With a width of 60, offsets 0 to 14 belong to the
        // owner and 15 onwards to the list.
        return mouseRect.left < rect.left + rect.Width() / 4;
    }
    DataBrowserTrackingResult CustomTrackItem(ControlRef, ItemID item, PropertyID, const Rect& rect,
                                              const Point& start, uint32_t) override
    {
        // The start point must use the same coordinates as the cell rectangle, whose right and
        // bottom edges lie outside it.
        EXPECT_TRUE(start.x >= rect.left && start.x < rect.right && start.y >= rect.top &&
                    start.y < rect.bottom);
        tracked.push_back({item, start});
        return trackAnswer;
    }
};

TEST_F(DataBrowserTest, OwnerDrawnCellsArePaintedByTheOwnerInsideTheirCell)
{
    m_owner = std::make_unique<SwatchOwner>();
    // Valid because the object was created as this type just above; m_owner itself is only typed
    // as the plain owner.
    auto* owner = static_cast<SwatchOwner*>(m_owner.get());
    owner->colours = {{1, 0xFFFF0000}, {2, 0xFF0000FF}};
    AddDataBrowserColumn(m_list, kSwatch, L"", 60, DataBrowserColumnKind::Custom);
    Fill(m_list, {{1, L"Background"}, {2, L"Figure"}}, false);
    // Gives the second row a selected state to report. Its colour is still expected unchanged, so
    // the list must not paint its highlight over the owner's cell.
    owner->SetDBSelectedItem(m_list, 2);

    QTreeView* view = View(m_list);
    // The grab paints the viewport into a picture there and then, so the owner's draw calls are
    // complete when it returns.
    const QImage shot = view->viewport()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    shot.save(QString::fromStdString(vxtest::ArtefactPath("data-browser-owner-drawn.png")));
    QAbstractItemModel* model = view->model();
    const QRgb kBlack = qRgb(0, 0, 0), kGreen = qRgb(0, 255, 0);
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        // Fill added ids 1 and 2 in that order, so the id is the row number plus one.
        const ItemID item = ItemID(row + 1);
        // A pixel read from the picture carries its alpha byte, so the colour is made fully opaque
        // before the comparison.
        const QRgb colour = owner->colours[item] | 0xFF000000u;
        const QRect cell = view->visualRect(model->index(row, 2));
        // Guards the sample points below, which lie 4 pixels in from either side.
        ASSERT_GT(cell.width(), 8);
        const int midY = cell.center().y();
        // Near the right edge but inside the frame, well clear of the thumbnail in the left
        // quarter.
        EXPECT_EQ(shot.pixel(cell.right() - 4, midY), colour);
        EXPECT_EQ(shot.pixel(cell.left(), midY), kBlack) << "drawn in the cell's coordinates";
        EXPECT_EQ(shot.pixel(cell.right(), midY), kBlack);
        EXPECT_EQ(shot.pixel(cell.left() + 4, midY), kGreen) << "the thumbnail, scaled";
        // Nothing past the cell: not in the name column, not in the other row's cell.
        const QRect name = view->visualRect(model->index(row, 0));
        EXPECT_NE(shot.pixel(name.center()), colour);
        const QRect other = view->visualRect(model->index(1 - row, 2));
        EXPECT_NE(shot.pixel(other.right() - 4, other.center().y()), colour);

        // One call per shown cell of the column, with its state and its rectangle.
        const auto call = std::find_if(owner->calls.begin(), owner->calls.end(),
                                       [&](const SwatchOwner::Call& c) { return c.item == item; });
        ASSERT_NE(call, owner->calls.end());
        EXPECT_EQ(call->property, kSwatch);
        EXPECT_EQ(call->state, row == 1 ? kDataBrowserItemIsSelected : kDataBrowserItemNoState);
        // QRect's right() is the last pixel inside, while Rect's right edge is the first one
        // outside; so the edges are built from left plus width and top plus height.
        EXPECT_EQ(call->rect, (Rect{cell.left(), cell.top(), cell.left() + cell.width(),
                                    cell.top() + cell.height()}));
    }
    for (const SwatchOwner::Call& call : owner->calls)
        EXPECT_EQ(call.property, kSwatch) << "text and check-box cells are the list's own";

    // An owner that has gone draws nothing, and the list still paints.
    m_owner.reset();
    const QImage after = view->viewport()->grab().toImage();
    const QRect cell = view->visualRect(model->index(0, 2));
    // The same point was red while the owner lived. What is there now is left open; it must just
    // not be the owner's colour.
    EXPECT_NE(after.pixel(cell.right() - 4, cell.center().y()), qRgb(255, 0, 0));
}

TEST_F(DataBrowserTest, APressInAnOwnerDrawnCellGoesToItsOwnerWhereTheOwnerClaimsIt)
{
    m_owner = std::make_unique<SwatchOwner>();
    auto* owner = static_cast<SwatchOwner*>(m_owner.get());
    AddDataBrowserColumn(m_list, kSwatch, L"", 60, DataBrowserColumnKind::Custom);
    Fill(m_list, {{1, L"a"}, {2, L"b"}, {3, L"c"}}, false);
    // Selected by the program, so the count of user selections still starts at 0 for the cases.
    owner->SetDBSelectedItem(m_list, 1);
    QTreeView* view = View(m_list);
    struct Case
    {
        const char* name;
        int row;
        bool onThumbnail;
        DataBrowserTrackingResult answer;
        // tracked and userSelections are running totals over the cases, not counts for one press.
        size_t tracked;
        ItemID selected;
        int userSelections;
    };
    // The first press is kept by the owner, so item 1 stays selected. The second hits the same
    // spot but is handed back, so the list selects item 3. The third misses the thumbnail: the
    // owner is not asked to track it, the total stays 2 and item 2 is selected.
    const Case cases[] = {
        {"thumbnail, dealt with by the owner", 2, true, kDataBrowserNothingHit, 1, 1, 0},
        {"thumbnail, handed back to the list", 2, true, kDataBrowserContentHit, 2, 3, 1},
        {"beside the thumbnail: the list's", 1, false, kDataBrowserNothingHit, 2, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner->trackAnswer = c.answer;
        const QRect cell = view->visualRect(view->model()->index(c.row, 2));
        // Three pixels in from the left falls within the owner's quarter; three in from the right
        // does not.
        const QPoint at(c.onThumbnail ? cell.left() + 3 : cell.right() - 3, cell.center().y());
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &event);
        }
        ASSERT_EQ(owner->tracked.size(), c.tracked);
        if (c.onThumbnail) {
            // The owner must be given the point of the press itself, in viewport coordinates,
            // together with the item of that row.
            EXPECT_EQ(owner->tracked.back(),
                      (std::pair<ItemID, Point>{ItemID(c.row + 1), Point{at.x(), at.y()}}));
        }
        EXPECT_EQ(owner->GetDBSelectedItem(m_list), c.selected);
        EXPECT_EQ(owner->userSelections, c.userSelections);
    }
}

// Swatch cells whose labels the user may rename where the owner allows it, whose rows show the
// cell and a band below it while dragged (the outline reaches past the cell on purpose), and
// which take drops of odd items onto even rows. Drops and drag ends are written to a journal
// kept outside the owner, so that what happens after the owner has gone can be seen.
class CellOwner : public SwatchOwner
{
public:
    // The journal is kept by reference and must outlive the owner. The fixture resets the owner in
    // TearDown, before its own members go.
    explicit CellOwner(std::vector<std::string>& journal) : m_journal(journal) {}

    std::map<ItemID, std::wstring> labels;
    std::map<ItemID, bool> editable;
    // Added edge by edge to the room the list offers: 20, 0, -10, 0 moves the left edge in by 20
    // and the right edge in by 10.
    Rect roomDelta{0, 0, 0, 0};
    bool shrink = false;
    std::vector<std::wstring> editsAsked;
    // Returned for an accepted drop and expected unchanged in CustomReceiveDrag, where the journal
    // shows it as flags 7.
    DataBrowserDragFlags acceptFlags = 7;
    bool receiveAnswer = true;
    // Height of the band added below the cell; a negative value leaves the region empty, so the
    // owner gives no outline.
    int outlineBelow = 20;
    std::vector<std::pair<ItemID, Rect>> outlinesAsked;

    VxEvents::OSStatus DBGetSetItem(ControlRef list, ItemID item, PropertyID property,
                                    DataBrowserItemData& data, bool set) override
    {
        // Names and check boxes are still answered by the plain owner. A set of the swatch text is
        // only written to the journal and not stored in labels, so a test that expects the new
        // text afterwards has to store it itself.
        if (property != kSwatch)
            return ListOwner::DBGetSetItem(list, item, property, data, set);
        if (set)
            m_journal.push_back("set " + std::to_string(item) + " " +
                                QString::fromStdWString(data.text).toStdString());
        else
            data.text = labels[item];
        return VxEvents::kNoErr;
    }
    bool CustomEditItem(ControlRef, ItemID item, PropertyID, const std::wstring& text, Rect& rect,
                        bool& shrinkToFit) override
    {
        // Noted before the answer, so a refused edit shows up too. The rectangle is changed in
        // place and is the caller's to use; an item missing from the map counts as not editable.
        editsAsked.push_back(text);
        rect = Rect{rect.left + roomDelta.left, rect.top + roomDelta.top,
                    rect.right + roomDelta.right, rect.bottom + roomDelta.bottom};
        shrinkToFit = shrink;
        return editable[item];
    }
    void CustomDragRegion(ControlRef, ItemID item, PropertyID, const Rect& rect,
                          DataBrowserDragRegion& region) override
    {
        // Recorded even when no region is given, which lets a test count how often the list asks.
        outlinesAsked.push_back({item, rect});
        if (outlineBelow >= 0)
            region.push_back(Rect{rect.left, rect.top, rect.right, rect.bottom + outlineBelow});
    }
    DataBrowserDragFlags CustomAcceptDrag(ControlRef, ItemID item, PropertyID property,
                                          const Rect& rect, const std::vector<ItemID>& dragged,
                                          ControlRef) override
    {
        EXPECT_EQ(property, kSwatch);
        EXPECT_GT(rect.Width(), 0);
        m_journal.push_back("accept? " + std::to_string(item));
        // True for a list with no ids as well, since all_of finds no exception in an empty range.
        const bool oddOnly =
            std::all_of(dragged.begin(), dragged.end(), [](ItemID id) { return id % 2 == 1; });
        // The condition covers both tests: odd items only and an even target give the flags,
        // anything else gives 0, which refuses the drop.
        return oddOnly && item % 2 == 0 ? acceptFlags : 0;
    }
    bool CustomReceiveDrag(ControlRef, ItemID item, PropertyID property, DataBrowserDragFlags flags,
                           const std::vector<ItemID>& dragged, ControlRef source) override
    {
        // Builds one readable line with the target, the column, the flags, the source and the
        // dragged ids, such as "receive 20 swatch flags 7 from source: 1 3". A question mark in
        // place of a word shows a wrong column or source.
        std::string entry = "receive " + std::to_string(item) + " " +
                            (property == kSwatch ? "swatch" : "?") + " flags " +
                            std::to_string(flags) + " from " +
                            (source == sourceList ? "source" : "?") + ":";
        for (ItemID id : dragged)
            entry += " " + std::to_string(id);
        m_journal.push_back(entry);
        return receiveAnswer;
    }
    bool DBAcceptDrag(ControlRef list, const std::vector<ItemID>& dragged, ControlRef source,
                      ItemID item) override
    {
        // Worded differently from the cell's question, so the journal tells whether the list or
        // the cell was consulted.
        m_journal.push_back("list accept? " + std::to_string(item));
        return ListOwner::DBAcceptDrag(list, dragged, source, item);
    }
    void DBPostProcessDrag(ControlRef, bool taken) override
    {
        // Does not pass the call on, so dragEnds stays empty for this owner; its tests read the
        // journal instead.
        m_journal.push_back(taken ? "ended, taken" : "ended, not taken");
    }

    ControlRef sourceList = nullptr;

private:
    std::vector<std::string>& m_journal;
};

class OwnerDrawnCellTest : public DataBrowserTest
{
protected:
    void SetUp() override
    {
        // The base set-up makes the window and the list first. The plain owner is then replaced
        // before Fill, so the list is bound to the new one from the start.
        DataBrowserTest::SetUp();
        m_owner = std::make_unique<CellOwner>(m_journal);
        Owner()->sourceList = m_list;
        Owner()->colours = {{1, 0xFFFF0000}, {2, 0xFF0000FF}, {3, 0xFF00FF00}};
        Owner()->labels = {{1, L"Red"}, {2, L"Blue"}, {3, L"Green"}};
        AddDataBrowserColumn(m_list, kSwatch, L"", 80, DataBrowserColumnKind::Custom);
        Fill(m_list, {{1, L"Background"}, {2, L"Figure"}, {3, L"Sky"}}, false);
    }
    // Null once a test has reset m_owner, and valid only while that holds a CellOwner.
    CellOwner* Owner() { return static_cast<CellOwner*>(m_owner.get()); }
    QRect Cell(ControlRef list, int row)
    {
        return View(list)->visualRect(View(list)->model()->index(row, 2));
    }
    void Mouse(QEvent::Type type, const QPoint& at, Qt::MouseButtons held)
    {
        QTreeView* view = View(m_list);
        // A move is caused by no button, so the buttons still down are given separately; that is
        // how the list sees a drag.
        QMouseEvent event(type, at, view->viewport()->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                          Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }
    // A click right of the thumbnail: the list's to take, it selects the row and makes the
    // cell current.
    void ClickCell(int row)
    {
        const QRect cell = Cell(m_list, row);
        const QPoint at(cell.right() - 3, cell.center().y());
        Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    static void Key(QWidget* to, int code, const QString& text = QString())
    {
        // Only a press is sent. Typed characters travel in the text argument, which the edit field
        // inserts, so their key code can be 0.
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QApplication::sendEvent(to, &press);
    }
    // The open edit field; a closed one may linger hidden until it is deleted.
    QLineEdit* Editor()
    {
        for (QLineEdit* field : View(m_list)->viewport()->findChildren<QLineEdit*>())
            if (field->isVisible())
                return field;
        return nullptr;
    }

    std::vector<std::string> m_journal;
};

TEST_F(OwnerDrawnCellTest, TheTextOfACellIsEditedWhereItsOwnerAllowsIt)
{
    Owner()->editable = {{1, true}, {2, false}};
    Owner()->roomDelta = Rect{20, 0, -10, 0};
    QTreeView* view = View(m_list);
    const auto typeIn = [this](const QString& text) {
        QLineEdit* editor = Editor();
        // With all the text selected, the first character replaces the old label and the rest
        // follow it.
        editor->selectAll();
        for (QChar c : text)
            Key(editor, 0, QString(c));
    };

    // The edit key on the selected cell: the field opens on the owner's text, in the room the
    // owner gave; Return hands the new text back.
    ClickCell(0);
    Key(view, Qt::Key_F2);
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Owner()->editsAsked, (std::vector<std::wstring>{L"Red"}));
    EXPECT_EQ(Editor()->text(), QStringLiteral("Red"));
    const QRect cell = Cell(m_list, 0);
    // The two corner points both count as inside a QRect. For a cell 80 wide the field runs from
    // offset 20 to 69 and is 50 wide.
    EXPECT_EQ(Editor()->geometry(), QRect(QPoint(cell.left() + 20, cell.top()),
                                          QPoint(cell.right() - 10, cell.bottom())));
    typeIn(QStringLiteral("Crimson"));
    Key(Editor(), Qt::Key_Return);
    // Gives queued work, such as the closing of the field, time to run before the journal and the
    // field are checked.
    VxEvents::RunEventLoopFor(0.05);
    EXPECT_EQ(m_journal, (std::vector<std::string>{"set 1 Crimson"}));
    EXPECT_EQ(Editor(), nullptr);

    // Escape gives the edit up: nothing goes back.
    m_journal.clear();
    // The owner wrote the edit to the journal without storing it, so the label is changed here for
    // the next field to open on.
    Owner()->labels[1] = L"Crimson";
    Key(view, Qt::Key_F2);
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->text(), QStringLiteral("Crimson"));
    typeIn(QStringLiteral("Scarlet"));
    Key(Editor(), Qt::Key_Escape);
    VxEvents::RunEventLoopFor(0.05);
    EXPECT_TRUE(m_journal.empty());

    // A second click on the cell of the selected row opens the field too, once the time for
    // a double click is over; a row the owner keeps is asked about and opens nothing.
    ClickCell(1);
    ClickCell(1);
    // The interval is in milliseconds and the loop takes seconds. An interval of 400 gives a wait
    // of 0.6, which is 0.2 past the point where a third click could still matter.
    VxEvents::RunEventLoopFor(QApplication::doubleClickInterval() / 1000.0 + 0.2);
    // The question was put to the owner, so the refusal and not a missed click is why no field
    // opens.
    EXPECT_EQ(Owner()->editsAsked.back(), L"Blue");
    EXPECT_EQ(Editor(), nullptr);
    Key(view, Qt::Key_F2);
    EXPECT_EQ(Editor(), nullptr);
    // Row 1 is still selected, so the first click only moves the selection to row 0; the second
    // one is the click that opens the field.
    ClickCell(0);
    ClickCell(0);
    VxEvents::RunEventLoopFor(QApplication::doubleClickInterval() / 1000.0 + 0.2);
    ASSERT_NE(Editor(), nullptr);
    Key(Editor(), Qt::Key_Escape);

    // Text and check-box cells stay the list's: never editable.
    ClickRow(m_list, 2);
    // The edit key works on the current cell, which the click has just moved to the name column.
    Key(view, Qt::Key_F2);
    EXPECT_EQ(Editor(), nullptr);
}

TEST_F(OwnerDrawnCellTest, AShrinkingFieldIsAsWideAsItsTextWithinTheRoom)
{
    Owner()->editable = {{1, true}};
    Owner()->shrink = true;
    ClickCell(0);
    Key(View(m_list), Qt::Key_F2);
    QLineEdit* editor = Editor();
    ASSERT_NE(editor, nullptr);
    // roomDelta is left at zero, so the room offered to the field is the whole cell.
    const QRect room = Cell(m_list, 0);
    const int narrow = editor->width();
    EXPECT_LT(narrow, room.width()) << "\"Red\" takes less than the cell";
    // Strictly wider than the bare text, as the field needs space around it.
    EXPECT_GT(narrow, editor->fontMetrics().horizontalAdvance(QStringLiteral("Red")));
    EXPECT_EQ(editor->x(), room.left());
    for (int i = 0; i < 3; ++i)
        Key(editor, 0, QStringLiteral("W"));
    EXPECT_GT(editor->width(), narrow) << "grows as the text does";
    // Far more text than the cell can show, so the width has to stop at the room and not follow
    // the text.
    for (int i = 0; i < 40; ++i)
        Key(editor, 0, QStringLiteral("W"));
    EXPECT_EQ(editor->width(), room.width()) << "never past the room";
    Key(editor, Qt::Key_Escape);
}

TEST_F(OwnerDrawnCellTest, AnEditOutlivingItsOwnerHandsNothingBack)
{
    Owner()->editable = {{1, true}};
    ClickCell(0);
    Key(View(m_list), Qt::Key_F2);
    QPointer<QLineEdit> editor = Editor();
    ASSERT_FALSE(editor.isNull());
    // The owner goes while its field is still open. The journal belongs to the fixture, so a late
    // hand-back would still be seen there.
    m_owner.reset();
    Key(editor, 0, QStringLiteral("x"));
    Key(editor, Qt::Key_Return);
    VxEvents::RunEventLoopFor(0.05);
    EXPECT_TRUE(m_journal.empty());
}

// Drags the first row (odd: draggable) from a press in its name cell, as the mouse does; the
// drag the list started, or null. (The offscreen platform ends a drag at once, unanswered.)
QDrag* DragFirstRow(QTreeView* view)
{
    // Drags of earlier calls are deleted at the next turn of an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QPoint from = view->visualRect(view->model()->index(0, 0)).center();
    const auto mouse = [view](QEvent::Type type, const QPoint& at, Qt::MouseButtons held) {
        QMouseEvent event(type, at, view->viewport()->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                          Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    };
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Longer than the distance Qt waits for before it starts a drag. With a distance of 10, the
    // moves go 14 and 28 pixels down.
    const int step = QApplication::startDragDistance() + 4;
    // Two moves are needed: the first puts the view into its dragging state and the next one
    // starts the drag.
    mouse(QEvent::MouseMove, from + QPoint(0, step), Qt::LeftButton);
    mouse(QEvent::MouseMove, from + QPoint(0, 2 * step), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, from + QPoint(0, 2 * step), Qt::NoButton);
    // The drag is found as a direct child of the application object. Leftovers from earlier calls
    // had to be deleted first, or this could return an old one. The result is itself deleted at a
    // later turn of the loop, so callers must read it at once.
    return QCoreApplication::instance()->findChild<QDrag*>(QString(), Qt::FindDirectChildrenOnly);
}

TEST_F(OwnerDrawnCellTest, ADraggedRowShowsTheOutlineItsOwnerDrawnCellGives)
{
    QTreeView* view = View(m_list);
    const QRect cell = Cell(m_list, 0);
    // The same point that DragFirstRow presses, worked out separately to check the hot spot.
    const QPoint press = view->visualRect(view->model()->index(0, 0)).center();
    QDrag* drag = DragFirstRow(view);
    ASSERT_NE(drag, nullptr);
    QImage picture = drag->pixmap().toImage();
    const QPoint hotSpot = drag->hotSpot();
    ASSERT_EQ(Owner()->outlinesAsked.size(), 1u) << "the dragged row's one owner-drawn cell";
    EXPECT_EQ(Owner()->outlinesAsked[0].first, 1u);
    EXPECT_EQ(
        Owner()->outlinesAsked[0].second,
        (Rect{cell.left(), cell.top(), cell.left() + cell.width(), cell.top() + cell.height()}));
    // The outline is the cell plus the default band of 20 below it, so the picture grows in height
    // only.
    ASSERT_EQ(picture.size(), QSize(cell.width(), cell.height() + 20));
    // The picture starts at the swatch cell's corner while the press was in the name column to its
    // left, so the hot spot has a negative x and lies outside the picture.
    EXPECT_EQ(hotSpot, press - cell.topLeft());
    // Right of the thumbnail and inside the frame, where the cell shows its plain colour.
    const QColor inside = picture.pixelColor(cell.width() - 6, cell.height() / 2);
    EXPECT_GT(inside.red(), 200) << "the cell's own drawing (red), see-through";
    EXPECT_LT(inside.green(), 60);
    EXPECT_GT(inside.alpha(), 0);
    EXPECT_LT(inside.alpha(), 255);
    // One point on the left edge, one on the right and one on the bottom. The bottom one is at the
    // cell height plus 19, the last pixel row of the picture.
    for (const QPoint& edge : {QPoint(0, cell.height() / 2), QPoint(cell.width() - 1, 3),
                               QPoint(cell.width() / 2, cell.height() + 19)}) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(edge.x()).arg(edge.y()).toStdString());
        const QColor border = picture.pixelColor(edge);
        EXPECT_EQ(border.alpha(), 255);
        EXPECT_LT(border.lightness(), 80);
    }
    EXPECT_EQ(m_journal, (std::vector<std::string>{"ended, not taken"}));

    // No outline from the owner: the list's usual picture, and the drag runs as before.
    m_journal.clear();
    // A negative band leaves the region empty, so the picture must no longer have the size of the
    // outline.
    Owner()->outlineBelow = -1;
    drag = DragFirstRow(view);
    ASSERT_NE(drag, nullptr);
    picture = drag->pixmap().toImage();
    EXPECT_NE(picture.size(), QSize(cell.width(), cell.height() + 20));
    EXPECT_EQ(m_journal, (std::vector<std::string>{"ended, not taken"}));
}

TEST_F(OwnerDrawnCellTest, ADropOnAnOwnerDrawnCellIsThatCellsToTakeOrRefuse)
{
    ControlRef target = MakeList(Rect{300, 10, 590, 290});
    // The target needs the same swatch column, since drops on that column are what the cell
    // callbacks decide.
    AddDataBrowserColumn(target, kSwatch, L"", 80, DataBrowserColumnKind::Custom);
    Fill(target, {{20, L"twenty"}, {21, L"twenty-one"}}, false);
    std::unique_ptr<QMimeData> dragged(
        View(m_list)->model()->mimeData({Row(m_list, 0), Row(m_list, 2)}));

    // Enter, move and drop at one point of the target; the move's and the drop's answers.
    const auto drop = [&](const QMimeData* mime, const QPoint& at) {
        // The drop is sent even when the move was refused, so a refusing cell is shown to hold at
        // the drop as well.
        QTreeView* view = View(target);
        QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        QDropEvent dropped(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &dropped);
        // Whether an event was accepted is the only answer Qt gets back. The two can differ: a
        // cell may accept the move and still do nothing with the drop.
        return std::pair<bool, bool>{move.isAccepted(), dropped.isAccepted()};
    };
    const auto swatch = [&](int row) { return Cell(target, row).center(); };
    const auto name = [&](int row) {
        return View(target)->visualRect(View(target)->model()->index(row, 0)).center();
    };
    QMimeData foreign;
    foreign.setText(QStringLiteral("1"));
    struct Case
    {
        const char* name;
        const QMimeData* mime;
        QPoint at;
        bool receiveAnswer;
        bool moveAccepted, dropAccepted;
        std::vector<std::string> journal;
    };
    // Where a cell or a list is asked, the three events lead to two questions, and a receipt
    // follows only if the answer allows it. In the first case item 20 is even and the dragged 1
    // and 3 are odd, so the flags 7 come back with the receipt and the source's owner hears that
    // the drag was taken. A receipt answered with false still ends the drag, but as not taken.
    const Case cases[] = {
        {"the cell of an even row takes it, with its flags",
         dragged.get(),
         swatch(0),
         true,
         true,
         true,
         {"accept? 20", "accept? 20", "receive 20 swatch flags 7 from source: 1 3",
          "ended, taken"}},
        {"the cell of an odd row refuses: nothing happens",
         dragged.get(),
         swatch(1),
         true,
         false,
         false,
         {"accept? 21", "accept? 21"}},
        {"accepted, but the cell does nothing with it",
         dragged.get(),
         swatch(0),
         false,
         true,
         false,
         {"accept? 20", "accept? 20", "receive 20 swatch flags 7 from source: 1 3",
          "ended, not taken"}},
        {"beside the cell the list's own acceptance decides",
         dragged.get(),
         name(1),
         true,
         false,
         false,
         {"list accept? 21", "list accept? 21"}},
        {"data not from our lists is never offered", &foreign, swatch(0), true, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_journal.clear();
        Owner()->receiveAnswer = c.receiveAnswer;
        const auto [moveAccepted, dropAccepted] = drop(c.mime, c.at);
        EXPECT_EQ(moveAccepted, c.moveAccepted);
        EXPECT_EQ(dropAccepted, c.dropAccepted);
        EXPECT_EQ(m_journal, c.journal);
        // Neither list moves items by itself: after each drop both hold what they held before, and
        // any change is left to the owner.
        EXPECT_EQ(GetDataBrowserItems(target, kDataBrowserNoItem), (std::vector<ItemID>{20, 21}));
        EXPECT_EQ(GetDataBrowserItems(m_list, kDataBrowserNoItem), (std::vector<ItemID>{1, 2, 3}));
    }

    // Owners and lists gone while the drag is over the cell.
    m_journal.clear();
    // A second owner takes over the target, so the source's owner can go alone. Both write to the
    // same journal, and the target keeps its items 20 and 21.
    auto targetOwner = std::make_unique<CellOwner>(m_journal);
    targetOwner->sourceList = m_list;
    targetOwner->InstallDataBrowserControl(target, nullptr, false);
    m_owner.reset();
    EXPECT_EQ(drop(dragged.get(), swatch(0)), (std::pair<bool, bool>{true, true}));
    EXPECT_EQ(m_journal, (std::vector<std::string>{"accept? 20", "accept? 20",
                                                   "receive 20 swatch flags 7 from source: 1 3"}))
        << "the source's owner has gone: its drag's end is told to nobody";
    m_journal.clear();
    // With no owner on the target, the swatch cell has nobody to accept the drop, so both events
    // come back refused.
    targetOwner.reset();
    EXPECT_EQ(drop(dragged.get(), swatch(0)), (std::pair<bool, bool>{false, false}));
    EXPECT_TRUE(m_journal.empty()) << "the target's owner has gone";
    targetOwner = std::make_unique<CellOwner>(m_journal);
    targetOwner->InstallDataBrowserControl(target, nullptr, false);
    DisposeControl(m_list);
    // Cleared because the control is gone. The dragged data still refers to that list, which is
    // the situation checked next.
    m_list = nullptr;
    EXPECT_EQ(drop(dragged.get(), swatch(0)), (std::pair<bool, bool>{false, false}));
    EXPECT_TRUE(m_journal.empty()) << "the source list has gone";
}

// On a real X server the drag runs its own event loop, so the outline shows under the pointer
// and the owner can go while the drag is under way: run by scripts/xvfb-data-browser.sh.
TEST_F(OwnerDrawnCellTest, XvfbARealDragShowsTheCellsOutlineAndLandsOnACell)
{
    const char* out = std::getenv("VX_BROWSER_OUT");
    if (!out)
        GTEST_SKIP() << "run through scripts/xvfb-data-browser.sh";
    // The offscreen platform ends a drag at once, so the test is only meaningful with a real X
    // connection.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QTreeView* view = View(m_list);
    VxEvents::RunEventLoopFor(0.8);
    // Screen coordinates, since the pointer tool moves over the whole screen. They are worked out
    // once as plain points, so later drags do not need the view.
    const QPoint from = view->viewport()->mapToGlobal(view->visualRect(Row(m_list, 0)).center());
    const QPoint to = view->viewport()->mapToGlobal(Cell(m_list, 1).center());
    const auto at = [](const QPoint& p) {
        return QString::number(p.x()) + " " + QString::number(p.y());
    };
    // Row 1 (odd) onto the swatch of row 2 (even), the screenshot taken with the button down.
    const auto drag = [&](const QString& shot, const std::function<void()>& midway) {
        // The pointer first moves in two small steps with pauses, so the list can start its drag,
        // and then goes on to the target. The screenshot is taken before the button is released,
        // while the outline is showing.
        const QString script =
            "xdotool mousemove " + at(from) + " sleep 0.3 mousedown 1 sleep 0.3 mousemove " +
            at(from + QPoint(4, 8)) + " sleep 0.2 mousemove " + at(from + QPoint(8, 16)) +
            " sleep 0.6 mousemove " + at(to - QPoint(0, 3)) + " sleep 0.3 mousemove " + at(to) +
            " sleep 0.6 && import -window root '" + QString::fromUtf8(out) + "/" + shot +
            "' && xdotool mouseup 1";
        QProcess process;
        process.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
        EXPECT_TRUE(process.waitForStarted(5000));
        // The script's pauses up to its second small move add up to 0.8 seconds, and the next one
        // lasts 0.6. At 1.1 seconds the row is therefore on its way but not yet over the target.
        QTimer::singleShot(1100, midway);
        // Up to 200 turns of 0.05 seconds, so at least about ten seconds. The loop is run here
        // instead of waiting for the process, because the list must handle the pointer's events
        // meanwhile.
        for (int i = 0; i < 200 && process.state() != QProcess::NotRunning; ++i)
            VxEvents::RunEventLoopFor(0.05);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        // The script can end before the release has been handled, so the loop gets a little
        // longer.
        VxEvents::RunEventLoopFor(0.3);
    };
    drag(QStringLiteral("data-browser-outline-xvfb.png"), [] {});
    EXPECT_EQ(Owner()->outlinesAsked.size(), 1u);
    ASSERT_FALSE(m_journal.empty());
    // The number of acceptance questions depends on how many moves arrive, so the whole journal is
    // not compared: only one receipt and the last entry are fixed.
    EXPECT_EQ(
        std::count(m_journal.begin(), m_journal.end(), "receive 2 swatch flags 7 from source: 1"),
        1);
    EXPECT_EQ(m_journal.back(), "ended, taken");

    // The owner goes while the row is on its way: from then on the drop and the drag's end
    // reach nobody.
    drag(QStringLiteral("data-browser-owner-gone-xvfb.png"), [this] {
        // The journal is cleared after the owner has gone, so any entry found later would come
        // from a call made afterwards.
        m_owner.reset();
        m_journal.clear();
    });
    EXPECT_EQ(m_owner, nullptr);
    EXPECT_TRUE(m_journal.empty());
    EXPECT_EQ(GetDataBrowserItems(m_list, kDataBrowserNoItem), (std::vector<ItemID>{1, 2, 3}));

    // The list itself goes half-way (its window closed under the drag): the drag still ends,
    // and nothing is told to anyone.
    m_owner = std::make_unique<CellOwner>(m_journal);
    // The list still has its three items, so it only needs an owner again and no new Fill.
    m_owner->InstallDataBrowserControl(m_list, nullptr, false);
    m_owner->SetDBSelectedItem(m_list, 1);
    drag(QStringLiteral("data-browser-list-gone-xvfb.png"), [this] {
        // Runs from a timer while the drag is still going on, so the list disappears under its own
        // drag. The pointer is cleared to keep later code off the disposed control.
        DisposeControl(m_list);
        m_list = nullptr;
        m_journal.clear();
    });
    EXPECT_EQ(m_list, nullptr);
    EXPECT_TRUE(m_journal.empty());
}

// A list on a real X server, photographed, and one row dragged onto another by the X server's
// own pointer: run by scripts/xvfb-data-browser.sh, which sets VX_BROWSER_OUT to the folder of
// the screenshots; skipped otherwise.
TEST_F(DataBrowserTest, XvfbARealRowDragLandsOnTheRowUnderThePointer)
{
    const char* out = std::getenv("VX_BROWSER_OUT");
    if (!out)
        GTEST_SKIP() << "run through scripts/xvfb-data-browser.sh";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    m_owner = std::make_unique<SwatchOwner>();
    auto* owner = static_cast<SwatchOwner*>(m_owner.get());
    owner->colours = {{1, 0xFFE04040}, {2, 0xFF4060E0}, {3, 0xFF40B040}, {4, 0xFFE0A020}};
    AddDataBrowserColumn(m_list, kSwatch, L"", 60, DataBrowserColumnKind::Custom);
    Fill(m_list, {{1, L"Sky"}, {2, L"Mountains"}, {3, L"Lake"}, {4, L"Boat"}}, false);
    // Set after Fill, which is early enough: the loop below paints the rows with these values.
    m_owner->shown = {{1, 1}, {2, 1}, {3, 0}, {4, 1}};
    owner->SetDBSelectedItem(m_list, 2);
    VxEvents::RunEventLoopFor(0.8);
    const auto shoot = [](const std::string& path) {
        QProcess shot;
        shot.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                              QString::fromStdString(path)});
        // This wait does not run the list's event loop, so the window must be painted beforehand.
        // A timeout and a failing tool both give false.
        return shot.waitForFinished(20000) && shot.exitCode() == 0;
    };
    EXPECT_TRUE(shoot(std::string(out) + "/data-browser-xvfb.png"));

    // Item 1 (odd: draggable) onto item 4 (even: takes drops). The press, the moves and the
    // release are the X server's; the list sees nothing but its own events. A screenshot is
    // taken while the button is still down.
    QTreeView* view = View(m_list);
    const QPoint from = view->viewport()->mapToGlobal(view->visualRect(Row(m_list, 0)).center());
    const QPoint to = view->viewport()->mapToGlobal(view->visualRect(Row(m_list, 3)).center());
    const auto at = [](int x, int y) { return QString::number(x) + " " + QString::number(y); };
    const QString script =
        "xdotool mousemove " + at(from.x(), from.y()) + " sleep 0.3 mousedown 1 sleep 0.3" +
        " mousemove " + at(from.x() + 4, from.y() + 8) + " sleep 0.2" + " mousemove " +
        at(from.x() + 8, from.y() + 20) + " sleep 0.2" + " mousemove " + at(to.x(), to.y() - 4) +
        " sleep 0.3" + " mousemove " + at(to.x(), to.y()) + " sleep 0.6 && import -window root '" +
        QString::fromUtf8(out) + "/data-browser-drag-xvfb.png' && xdotool mouseup 1";
    QProcess drag;
    drag.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
    ASSERT_TRUE(drag.waitForStarted(5000));
    // Waits for both the script's end and the report of the drag's end, as either may come first;
    // after 200 turns it gives up and the checks below fail.
    for (int i = 0; i < 200 && (drag.state() != QProcess::NotRunning || m_owner->dragEnds.empty());
         ++i)
        VxEvents::RunEventLoopFor(0.05);
    EXPECT_EQ(drag.exitCode(), 0) << drag.readAllStandardError().toStdString();
    EXPECT_EQ(m_owner->received, (std::vector<std::vector<ItemID>>{{1}}));
    // This owner keeps the plain owner's record of drag ends, so a single true is expected: one
    // drag, taken.
    EXPECT_EQ(m_owner->dragEnds, std::vector<bool>{true});
    // Lets the list repaint after the drop before the last picture is taken.
    VxEvents::RunEventLoopFor(0.3);
    EXPECT_TRUE(shoot(std::string(out) + "/data-browser-dropped-xvfb.png"));
}

} // namespace
