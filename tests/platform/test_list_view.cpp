// The list view over a user pane: rows by id, cells asked of the client, owner-drawn cells
// pressed in window content coordinates, keys offered to the client first, row heights and
// header presses the client's, and a list that outlives its ListView calling nobody.

#include "platform/events/VxEvents.h"
#include "platform/widgets/VxListView.h"
#include "platform/widgets/VxWindows.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTreeView>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace VxWidgets;

namespace {

enum
{
    kSwitch = 0,
    kName = 1,
    kBar = 2,
};

// Names by id, editable except for id 3; the switch and bar cells drawn by the client, which
// takes presses in the switch column only on even rows.
class Client : public ListViewClient
{
public:
    std::map<ListItemID, std::wstring> names;
    std::vector<std::pair<ListItemID, ListPress>> presses;
    std::vector<std::pair<uint32_t, bool>> keys;
    std::vector<std::pair<int32_t, double>> headerPresses;
    int selectionChanges = 0;
    int calls = 0;
    bool takeKeys = true;

    std::wstring GetItemText(ListItemID item, int32_t) override
    {
        ++calls;
        return names[item];
    }
    bool SetItemText(ListItemID item, int32_t, const std::wstring& text) override
    {
        ++calls;
        if (text.empty())
            return false;
        names[item] = text;
        return true;
    }
    uint32_t GetItemAttributes(ListItemID item, int32_t column) override
    {
        ++calls;
        return column == kName && item != 3 ? uint32_t(kListItemEditable) : 0u;
    }
    int32_t GetItemHeight(ListItemID item) override
    {
        ++calls;
        return item >= 10 ? 20 : 40;
    }
    void DrawItem(ListItemID, int32_t, bool, const Rect& cell, ListDrawContext& context) override
    {
        ++calls;
        context.FillRect(cell, 0xFF00FF00);
    }
    bool PressItem(ListItemID item, int32_t column, const ListPress& press) override
    {
        ++calls;
        presses.emplace_back(item, press);
        return column == kSwitch && item % 2 == 0;
    }
    void SelectionChanged() override
    {
        ++calls;
        ++selectionChanges;
    }
    bool KeyPressed(const ListKey& key, bool down) override
    {
        ++calls;
        keys.emplace_back(uint32_t(key.text), down);
        return takeKeys;
    }
    bool HeaderPressed(int32_t column, double x, double) override
    {
        ++calls;
        headerPresses.emplace_back(column, x);
        return column == kBar;
    }
};

class ListViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "another test made a core application first";
        m_window = CreateNewWindow(kDocumentWindowClass, 0, Rect{100, 100, 500, 400}, &m_target);
        ControlSpec spec;
        spec.kind = kControlUserPane;
        // Away from the content's corner, so that list and content coordinates differ.
        spec.bounds = Rect{15, 25, 315, 265};
        m_pane = CreateControl(m_window, spec);
        ListViewSpec list;
        list.columns = {
            {L"", 20, true, true}, {L"Name", 100, false, false}, {L"", 120, false, true}};
        list.treeColumn = kName;
        list.uniformRowHeights = false;
        m_list = std::make_unique<ListView>(m_pane, list, &m_client);
        m_client.names = {{2, L"Two"}, {3, L"Three"}, {10, L"Ten"}};
        m_list->SetRows({{2, {{10, {}}}}, {3, {}}});
        ShowWindow(m_window);
        QWidget* content = WindowWidget(m_window);
        content->resize(content->size());
        VxEvents::RunEventLoopFor(0.05);
    }
    void TearDown() override
    {
        m_list.reset();
        if (m_window)
            DisposeWindow(m_window);
    }

    QTreeView* View() const { return m_list->GetQTreeView(); }
    // A mouse event at the centre of the cell, as the list's area gets it.
    void Mouse(QEvent::Type type, ListItemID item, int32_t column)
    {
        const Rect r = m_list->GetItemRect(item, column);
        const QPointF at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        QWidget* viewport = View()->viewport();
        const bool up = type == QEvent::MouseButtonRelease;
        QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                          up ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
    void Key(int key, const QString& text)
    {
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, Qt::NoModifier, text);
            QApplication::sendEvent(View(), &event);
        }
    }

    Client m_client;
    VxEvents::EventTarget m_target;
    WindowRef m_window = nullptr;
    ControlRef m_pane = nullptr;
    std::unique_ptr<ListView> m_list;
};

TEST_F(ListViewTest, RowsTextsAndSelectionsComeFromTheClientAndEditsGoBackThroughIt)
{
    EXPECT_EQ(m_list->GetItems(), (std::vector<ListItemID>{2, 3}));
    EXPECT_EQ(m_list->GetItems(2), std::vector<ListItemID>{10});
    EXPECT_EQ(m_list->GetItemText(2, kName), L"Two");
    EXPECT_EQ(m_list->GetItemText(2, kBar), L"") << "owner-drawn cells show no text";

    struct Case
    {
        const char* what;
        ListItemID item;
        int32_t column;
        std::wstring text;
        bool taken;
        std::wstring shown;
    };
    const Case cases[] = {
        {"an edit the client keeps", 10, kName, L"Zehn", true, L"Zehn"},
        {"an edit the client refuses", 2, kName, L"", false, L"Two"},
        {"a cell the client keeps from edits", 3, kName, L"Drei", false, L"Three"},
        {"an owner-drawn cell", 2, kBar, L"Bar", false, L"Two"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m_list->SetItemText(c.item, c.column, c.text), c.taken);
        EXPECT_EQ(m_list->GetItemText(c.item, kName), c.shown);
    }

    // A selection set by the program replaces the old one in one change, told once.
    m_list->SetSelectedItems({2});
    m_list->SetSelectedItems({3});
    EXPECT_EQ(m_client.selectionChanges, 2);
    EXPECT_EQ(m_list->GetSelectedItems(), std::vector<ListItemID>{3});

    // New rows replace the old ones whole.
    m_list->SetRows({{3, {}}});
    EXPECT_FALSE(m_list->IsItem(2));
    EXPECT_FALSE(m_list->IsItem(10));
    EXPECT_TRUE(m_list->IsItem(3));
}

TEST_F(ListViewTest, PressesInOwnerDrawnCellsComeInContentCoordinatesAndTakenOnesSelectNothing)
{
    // Row 2 is even: its switch press is the client's, and the row stays unselected.
    Mouse(QEvent::MouseButtonPress, 2, kSwitch);
    Mouse(QEvent::MouseButtonRelease, 2, kSwitch);
    ASSERT_EQ(m_client.presses.size(), 1u);
    const ListPress& press = m_client.presses[0].second;
    const Rect bounds = m_list->GetItemBounds(2, kSwitch);
    EXPECT_EQ(press.cell, bounds);
    EXPECT_EQ(press.at,
              (Point{(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2}));
    EXPECT_GE(bounds.left, 15) << "in content coordinates, not the list's";
    EXPECT_EQ(press.clicks, 1);
    EXPECT_TRUE(press.primaryButton);
    EXPECT_TRUE(m_list->GetSelectedItems().empty());
    EXPECT_EQ(m_client.selectionChanges, 0);

    // Row 3 is odd: the client passes, and the list selects the row as for any press.
    Mouse(QEvent::MouseButtonPress, 3, kSwitch);
    Mouse(QEvent::MouseButtonRelease, 3, kSwitch);
    ASSERT_EQ(m_client.presses.size(), 2u);
    EXPECT_EQ(m_list->GetSelectedItems(), std::vector<ListItemID>{3});
    EXPECT_GT(m_client.selectionChanges, 0);

    // The second press of a double click says so; text cells never reach the client.
    Mouse(QEvent::MouseButtonDblClick, 3, kBar);
    ASSERT_EQ(m_client.presses.size(), 3u);
    EXPECT_EQ(m_client.presses[2].second.clicks, 2);
    Mouse(QEvent::MouseButtonPress, 3, kName);
    EXPECT_EQ(m_client.presses.size(), 3u);
}

TEST_F(ListViewTest, KeysAreOfferedToTheClientFirstButNotWhileACellIsEdited)
{
    m_list->SetSelectedItems({2});
    Key(Qt::Key_BracketLeft, QStringLiteral("["));
    EXPECT_EQ(m_client.keys, (std::vector<std::pair<uint32_t, bool>>{{'[', true}, {'[', false}}));

    // Keys the client leaves are the list's: the arrow moves the selection down a row.
    m_client.keys.clear();
    m_client.takeKeys = false;
    Key(Qt::Key_Down, QString());
    EXPECT_EQ(m_client.keys.size(), 2u);
    EXPECT_EQ(m_list->GetSelectedItems(), std::vector<ListItemID>{3});

    m_client.keys.clear();
    m_client.takeKeys = true;
    m_list->EditItem(2, kName);
    ASSERT_TRUE(m_list->IsEditing());
    Key(Qt::Key_Space, QStringLiteral(" "));
    EXPECT_TRUE(m_client.keys.empty());
}

TEST_F(ListViewTest, RowHeightsAndHeaderPressesAreTheClients)
{
    m_list->OpenItem(2);
    EXPECT_TRUE(m_list->IsItemOpen(2));
    EXPECT_EQ(m_list->GetItemRect(2, kName).Height(), 40);
    EXPECT_EQ(m_list->GetItemRect(10, kName).Height(), 20);
    EXPECT_EQ(m_list->GetItemRect(3, kName).top, m_list->GetItemRect(10, kName).bottom);

    QHeaderView* header = View()->header();
    const int widthBefore = m_list->GetColumnWidth(kBar);
    auto press = [&](int x) {
        const QPointF at(x, header->height() / 2);
        QMouseEvent event(QEvent::MouseButtonPress, at, header->viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(header->viewport(), &event);
    };
    press(m_list->GetColumnLeft(kBar) + 30);
    press(m_list->GetColumnLeft(kName) + 10);
    EXPECT_EQ(m_client.headerPresses,
              (std::vector<std::pair<int32_t, double>>{{kBar, 30.0}, {kName, 10.0}}));
    EXPECT_EQ(m_list->GetColumnWidth(kBar), widthBefore);
}

TEST_F(ListViewTest, AListThatOutlivesItsListViewCallsNoClient)
{
    QTreeView* view = View();
    m_list->SetSelectedItems({3});
    m_list.reset();
    const int calls = m_client.calls;
    // Painted, pressed and typed into afterwards: nothing reaches the client.
    WindowWidget(m_window)->grab();
    const QPointF at(5, 5);
    QMouseEvent event(QEvent::MouseButtonPress, at, view->viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &event);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_BracketLeft, Qt::NoModifier, QStringLiteral("["));
    QApplication::sendEvent(view, &key);
    EXPECT_EQ(m_client.calls, calls);
}

} // namespace
