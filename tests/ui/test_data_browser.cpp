#include "DialogTestSupport.h"
#include "UiTestSupport.h"

#include "platform/widgets/VxDataBrowser.h"
#include "platform/widgets/VxMenus.h"
#include "ui/DataBrowserWnd.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <map>
#include <memory>
#include <vector>

using namespace vxtest;
using namespace VxWidgets;
using ItemID = DataBrowserItemID;

namespace {

constexpr DataBrowserPropertyID kName = VxEvents::FourCharCode("name");
constexpr DataBrowserPropertyID kShown = VxEvents::FourCharCode("show");

// A window's lists as the application's windows drive them: names by id, a reaction to the
// user's selections only, and drags of odd items onto even ones.
class ListOwner : public DataBrowserWnd
{
public:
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
        if (what == kDataBrowserSelectionSetChanged && !m_quiet)
            ++userSelections;
    }
    bool DBCompareItems(ControlRef, ItemID first, ItemID second, PropertyID) override
    {
        ++compares;
        return reverseOrder ? first > second : first < second;
    }
    bool DBAddDragItem(ControlRef, ItemID item) override { return item % 2 == 1; }
    bool DBAcceptDrag(ControlRef, const std::vector<ItemID>& dragged, ControlRef,
                      ItemID item) override
    {
        accepted.push_back(dragged);
        return item != 0 && item % 2 == 0;
    }
    bool DBReceiveDrag(ControlRef, const std::vector<ItemID>& dragged, ControlRef, ItemID) override
    {
        received.push_back(dragged);
        return true;
    }
    void DBPostProcessDrag(ControlRef, bool taken) override { dragEnds.push_back(taken); }
    Menu* DBGetContextualMenu(ControlRef) override { return contextual.get(); }
    void DBSelectContextualMenu(ControlRef, Menu* menu, uint16_t item) override
    {
        chosenFrom.push_back({menu, item});
    }
    VxEvents::OSStatus DBcontrolEventHandler(ControlRef list, VxEvents::CallRef,
                                             const VxEvents::EventRef&) override
    {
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
        AddDataBrowserColumn(list, kName, L"Name", 150, DataBrowserColumnKind::Text);
        AddDataBrowserColumn(list, kShown, L"Shown", 40, DataBrowserColumnKind::CheckBox);
        return list;
    }
    void Fill(ControlRef list, const std::vector<std::pair<ItemID, std::wstring>>& items,
              bool sortFlag)
    {
        m_owner->InstallDataBrowserControl(list, nullptr, sortFlag);
        std::vector<ItemID> ids;
        for (const auto& [id, name] : items) {
            m_owner->names[id] = name;
            ids.push_back(id);
        }
        AddDataBrowserItems(list, kDataBrowserNoItem, ids);
    }
    static QTreeView* View(ControlRef list) { return static_cast<QTreeView*>(ControlWidget(list)); }
    static QModelIndex Row(ControlRef list, int row) { return View(list)->model()->index(row, 0); }
    static std::vector<std::wstring> Shown(ControlRef list)
    {
        std::vector<std::wstring> texts;
        QAbstractItemModel* model = View(list)->model();
        for (int row = 0; row < model->rowCount(); ++row)
            texts.push_back(model->data(model->index(row, 0)).toString().toStdWString());
        return texts;
    }
    static void ClickRow(ControlRef list, int row)
    {
        QTreeView* view = View(list);
        const QPoint at = view->visualRect(Row(list, row)).center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &event);
        }
    }

    VxEvents::EventTarget m_target;
    WindowRef m_window = nullptr;
    ControlRef m_list = nullptr;
    std::unique_ptr<ListOwner> m_owner = std::make_unique<ListOwner>();
};

TEST_F(DataBrowserTest, CellsComeFromTheOwnerByIdAndColumn)
{
    Fill(m_list, {{1, L"Background"}, {2, L"Figure"}}, false);
    AddDataBrowserItems(m_list, 1, {10, 11});
    AddDataBrowserItems(m_list, kDataBrowserNoItem, {2, 0});
    AddDataBrowserItems(m_list, 99, {12});
    EXPECT_EQ(GetDataBrowserItems(m_list, kDataBrowserNoItem), (std::vector<ItemID>{1, 2}))
        << "an id already there, item 0 and an unknown container add nothing";
    EXPECT_EQ(GetDataBrowserItems(m_list, 1), (std::vector<ItemID>{10, 11}));
    EXPECT_FALSE(IsDataBrowserItem(m_list, 12));
    m_owner->names[11] = L"Hair";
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
    EXPECT_EQ(GetDataBrowserColumnWidth(m_list, kName), 120);
    EXPECT_EQ(GetDataBrowserColumnWidth(m_list, kShown), 40);

    // The user's check goes to the owner, who is asked again for what to show.
    QAbstractItemModel* model = View(m_list)->model();
    const QModelIndex check = model->index(1, 1);
    ASSERT_TRUE(model->flags(check) & Qt::ItemIsUserCheckable);
    model->setData(check, Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(m_owner->shown[2], 1);
    EXPECT_EQ(model->data(check, Qt::CheckStateRole).toInt(), int(Qt::Checked));

    const ItemID top[] = {1};
    m_owner->RemoveItemsFromDB(m_list, top, -1);
    EXPECT_TRUE(IsDataBrowserItem(m_list, 1)) << "a negative count removes nothing";
    m_owner->RemoveItemsFromDB(m_list, top, 1);
    EXPECT_FALSE(IsDataBrowserItem(m_list, 1));
    EXPECT_FALSE(IsDataBrowserItem(m_list, 11)) << "its items go with it";
    m_owner->RemoveItemsFromDB(m_list, nullptr, 0);
    EXPECT_TRUE(GetDataBrowserItems(m_list, kDataBrowserNoItem).empty());
}

TEST_F(DataBrowserTest, SelectionsMadeByTheProgramStayQuiet)
{
    Fill(m_list, {{1, L"a"}, {2, L"b"}, {3, L"c"}, {4, L"d"}}, false);
    std::vector<ItemID> selected;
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
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        m_owner->GetDBSelectedItems(m_list, selected);
        EXPECT_EQ(selected, step.expected);
        EXPECT_EQ(m_owner->GetDBSelectedItem(m_list),
                  step.expected.empty() ? 0u : step.expected.front());
    }
    EXPECT_EQ(m_owner->userSelections, 0);
    ClickRow(m_list, 2);
    EXPECT_EQ(m_owner->GetDBSelectedItem(m_list), 3u);
    EXPECT_EQ(m_owner->userSelections, 1) << "the user's click runs the reaction";
}

TEST_F(DataBrowserTest, OnlyAListBoundWithTheSortFlagAsksItsOwnerForTheOrder)
{
    for (bool sortFlag : {false, true}) {
        SCOPED_TRACE(sortFlag ? "sort flag" : "no sort flag");
        m_owner = std::make_unique<ListOwner>();
        m_owner->reverseOrder = true;
        m_owner->RemoveItemsFromDB(m_list, nullptr, 0);
        Fill(m_list, {{1, L"pear"}, {2, L"apple"}, {3, L"fig"}}, sortFlag);
        SetDataBrowserSortProperty(m_list, kName);
        SortDataBrowser(m_list);
        if (sortFlag) {
            EXPECT_GT(m_owner->compares, 0);
            EXPECT_EQ(Shown(m_list), (std::vector<std::wstring>{L"fig", L"apple", L"pear"}));
        } else {
            EXPECT_EQ(m_owner->compares, 0);
            EXPECT_EQ(Shown(m_list), (std::vector<std::wstring>{L"apple", L"fig", L"pear"}));
        }
        // A selected item stays selected where sorting put it.
        m_owner->SetDBSelectedItem(m_list, 2);
        m_owner->names[2] = L"zucchini";
        SortDataBrowser(m_list);
        EXPECT_EQ(m_owner->GetDBSelectedItem(m_list), 2u);
        SetDataBrowserSortProperty(m_list, 0);
    }
}

TEST_F(DataBrowserTest, AListThatOutlivesItsOwnerCallsNothing)
{
    Fill(m_list, {{1, L"a"}, {2, L"b"}}, true);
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
    DisposeControl(second);
    m_owner.reset();
}

TEST_F(DataBrowserTest, ADropArrivesAsEventsAndAsksBothLists)
{
    ControlRef target = MakeList(Rect{300, 10, 590, 290});
    Fill(m_list, {{1, L"one"}, {2, L"two"}, {3, L"three"}}, false);
    Fill(target, {{20, L"twenty"}, {21, L"twenty-one"}}, false);
    QAbstractItemModel* source = View(m_list)->model();
    EXPECT_TRUE(source->flags(Row(m_list, 0)) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(source->flags(Row(m_list, 1)) & Qt::ItemIsDragEnabled);

    const auto drop = [&](const QMimeData* mime, int row) {
        QTreeView* view = View(target);
        const QPoint at = view->visualRect(Row(target, row)).center();
        QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        QDropEvent dropped(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &dropped);
    };
    std::unique_ptr<QMimeData> dragged(source->mimeData({Row(m_list, 0), Row(m_list, 2)}));
    drop(dragged.get(), 0);
    ASSERT_FALSE(m_owner->received.empty());
    EXPECT_EQ(m_owner->received.back(), (std::vector<ItemID>{1, 3}));
    EXPECT_EQ(m_owner->dragEnds, (std::vector<bool>{true}));

    // Onto an odd item the owner refuses: nothing is received.
    m_owner->received.clear();
    drop(dragged.get(), 1);
    EXPECT_FALSE(m_owner->accepted.empty());
    EXPECT_TRUE(m_owner->received.empty());

    // Data that did not come from one of our lists is never offered to the owner.
    m_owner->accepted.clear();
    QMimeData foreign;
    foreign.setText(QStringLiteral("1"));
    drop(&foreign, 0);
    EXPECT_TRUE(m_owner->accepted.empty());
    EXPECT_TRUE(m_owner->received.empty());
}

TEST_F(DataBrowserTest, TheListsEventsOfTheNamedKindsReachTheOwnerWithTheList)
{
    ControlRef other = MakeList(Rect{300, 10, 590, 290});
    const std::vector<VxEvents::EventType> kinds = {{kEventClassControl, 4}};
    m_owner->InstallDataBrowserControl(m_list, &kinds, false);
    m_owner->InstallDataBrowserControl(other, &kinds, false);
    for (ControlRef list : {other, m_list})
        EXPECT_EQ(VxEvents::SendEvent(VxEvents::CreateEvent(kEventClassControl, 4),
                                      GetControlEventTarget(list)),
                  VxEvents::kNoErr);
    EXPECT_EQ(VxEvents::SendEvent(VxEvents::CreateEvent(kEventClassControl, 5),
                                  GetControlEventTarget(m_list)),
              VxEvents::kEventNotHandledErr)
        << "a kind not named";
    EXPECT_EQ(m_owner->eventsFor, (std::vector<ControlRef>{other, m_list}));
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
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(m_owner->chosenFrom.empty());

    m_owner->contextual = std::make_unique<Menu>(int16_t(500), L"Layer");
    for (const wchar_t* text : {L"Rename", L"Duplicate", L"Delete"}) {
        MenuItemSpec item;
        item.text = text;
        m_owner->contextual->AppendItem(item);
    }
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

} // namespace
