// The timeline's rows as the user works them with the mouse: a double click on a layer's row
// opens its layering window, and the rows the user opened stay open while layers, effects and
// sub-layers come and go.

#include "LayeringWindowSupport.h"

#include "app/LayersListWindow.h"
#include "app/TimelineList.h"
#include "app/TimelineWnd.h"
#include "platform/widgets/VxListView.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTreeView>
#include <QWindow>

#include <chrono>
#include <functional>

using namespace apptest;

namespace {

class TimelineOpenRowsTest : public LayeringTest
{
protected:
    // The document with its 2D-to-3D layer and a flat layer, shown in its document window
    // with the timeline following it.
    void ShowDocument()
    {
        m_document = Document(m_link, 4);
        m_docWindow = Open(m_document);
        m_object = AddLayer(m_document);
        ASSERT_NE(m_object, nullptr);
        AddLayers(m_document, 1);
        // The platform reports the activation later; the test takes it at once.
        m_docWindow->OnActivate();
        m_timeline = m_app->GetTimelineWindow();
        m_app->GetWindowManager()->AdjustToolWindows();
        ASSERT_EQ(m_timeline->GetShownDocument(), m_document);
        ASSERT_TRUE(m_timeline->isVisible());
    }

    VxWidgets::ListView* List() const { return m_timeline->GetListView(); }
    static QRect Cell(const VxWidgets::Rect& r)
    {
        return QRect(r.left, r.top, r.Width(), r.Height());
    }
    QRect Row(GraphicalObject* object, int column) const
    {
        return Cell(List()->GetItemRect(TimelineList::ItemOf(object), column));
    }
    bool IsOpen(GraphicalObject* object) const
    {
        return List()->IsItemOpen(TimelineList::ItemOf(object));
    }

    // Mouse events at a point of the list, handed to the timeline's window as the window
    // system hands them: the window finds the widget under the point.
    void Mouse(const std::vector<QEvent::Type>& types, QPoint inViewport)
    {
        QWindow* handle = VxWidgets::WindowWidget(m_timeline->GetWinRef())->windowHandle();
        ASSERT_NE(handle, nullptr);
        const QPoint global = List()->GetQTreeView()->viewport()->mapToGlobal(inViewport);
        const QPointF at(handle->mapFromGlobal(global));
        for (QEvent::Type type : types) {
            const bool up = type == QEvent::MouseButtonRelease;
            QMouseEvent event(type, at, at, QPointF(global), Qt::LeftButton,
                              up ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(handle, &event);
        }
    }
    // A click on the triangle of a top-level row, which opens or closes it.
    void ClickTriangle(GraphicalObject* layer)
    {
        // Scrolled to first, as the user would.
        List()->RevealItem(TimelineList::ItemOf(layer), true);
        const QRect row = Row(layer, TimelineList::kName);
        const int name = List()->GetColumnLeft(TimelineList::kName);
        Mouse({QEvent::MouseButtonPress, QEvent::MouseButtonRelease},
              QPoint(name + List()->GetIndentation() / 2, row.center().y()));
    }

    static bool WaitFor(const std::function<bool()>& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            VxEvents::RunEventLoopFor(0.01);
        }
        return true;
    }

    TimelineWnd* m_timeline = nullptr;
};

TEST_F(TimelineOpenRowsTest, DoubleClickOnALayersRowOpensItsLayeringWindow)
{
    ShowDocument();
    VxLayer* layer = LayerOf(m_object);
    const QRect name = Row(layer, TimelineList::kName);
    Mouse({QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
           QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease},
          name.center());
    ASSERT_TRUE(WaitFor([this] { return Layering() != nullptr; }))
        << "the layering window of the double-clicked layer";
    EXPECT_EQ(m_document->GetSelection()->GetGraphicalObject(0), layer);
    EXPECT_FALSE(IsOpen(layer)) << "the double click does not open the row itself";
}

TEST_F(TimelineOpenRowsTest, OpenedRowsStayOpenWhileLayersEffectsAndSubLayersComeAndGo)
{
    ShowDocument();
    VxLayer* depth = LayerOf(m_object);
    ClickTriangle(depth);
    ASSERT_TRUE(IsOpen(depth));
    auto select = [this](GraphicalObject* object) {
        m_document->ClearSelection();
        m_document->AddToSelection(object);
    };
    auto otherLayer = [this, depth]() -> GraphicalObject* {
        for (int i = 0; i < m_document->GetNumberOfGraphicalObjects(); ++i)
            if (m_document->GetGraphicalObject(i) != depth)
                return m_document->GetGraphicalObject(i);
        return nullptr;
    };
    // Back from the layering window to the document window, as the user goes back.
    auto backToDocument = [this] {
        Run(Layering(), "dONe");
        VxEvents::RunEventLoopFor(0.01);
        m_docWindow->OnActivate();
        m_app->GetWindowManager()->AdjustToolWindows();
    };
    struct Case
    {
        const char* what;
        std::function<void()> act;
        int childRows; // under the 2D-to-3D layer's row afterwards
    };
    const Case cases[] = {
        {"an effect added to the open layer",
         [&] {
             select(depth);
             Send(m_docWindow, "zOom");
         },
         3},
        {"a layer added",
         [&] {
             select(otherLayer());
             Send(m_timeline, "dupO");
         },
         3},
        {"another layer removed",
         [&] {
             select(otherLayer());
             Send(m_docWindow, "clea");
         },
         3},
        {"a sub-layer added in the layering window",
         [&] {
             select(depth);
             Send(m_docWindow, "edOj");
             ASSERT_NE(Layering(), nullptr);
             Layering()->OnActivate();
             Send(m_app->GetLayersWindow(), "aDlA");
             backToDocument();
         },
         4},
        {"a sub-layer removed in the layering window",
         [&] {
             select(depth);
             Send(m_docWindow, "edOj");
             ASSERT_NE(Layering(), nullptr);
             Layering()->OnActivate();
             auto* layers = dynamic_cast<LayersListWindow*>(m_app->GetLayersWindow());
             ASSERT_NE(layers, nullptr);
             VxWidgets::ListView* list = layers->GetListView();
             list->SetSelectedItems({list->GetItems().front()});
             Send(layers, "rMlA");
             backToDocument();
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        ASSERT_EQ(m_timeline->GetShownDocument(), m_document);
        EXPECT_TRUE(IsOpen(depth));
        EXPECT_EQ(int(List()->GetItems(TimelineList::ItemOf(depth)).size()), c.childRows);
    }
}

} // namespace
