#pragma once
// The cells of the timeline's list: its rows are keyed by their scene objects, read from the
// document at each rebuild; it draws the eye and the views cells, takes presses on the eye,
// numbers the views over the views column and outlines the view the document window shows.
// Names typed into the list go through the same checks as any rename. What the window does
// with presses in the views column, drops, double clicks and the selection it is told through
// the hooks below.

#include "app/TimelineCellRenderer.h"
#include "platform/widgets/VxListView.h"

#include <cstdint>
#include <functional>
#include <vector>

class GraphicalObject;
class LenticularImage;

class TimelineList : public VxWidgets::ListViewClient
{
public:
    enum Column
    {
        kVisibility = 0,
        kName = 1,
        kViews = 2,
        kColumnCount = 3
    };

    // sender: what the notices of renames and eye presses carry as their sender.
    TimelineList(void* sender, TimelineCellRenderer* renderer)
        : m_sender(sender), m_renderer(renderer)
    {}

    // The list's columns and ways; viewsWidth: the views column's first width.
    static VxWidgets::ListViewSpec Spec(int32_t viewsWidth);
    static VxWidgets::ListItemID ItemOf(const GraphicalObject* object)
    {
        return reinterpret_cast<VxWidgets::ListItemID>(object);
    }
    static GraphicalObject* ObjectOf(VxWidgets::ListItemID item)
    {
        return reinterpret_cast<GraphicalObject*>(item);
    }

    void SetList(VxWidgets::ListView* list) { m_list = list; }
    // The rows of document (null: none), at every level.
    void SetDocument(LenticularImage* document) { m_document = document; }
    LenticularImage* GetDocument() const { return m_document; }
    std::vector<VxWidgets::ListRow> Rows() const;

    // The square of the eye in a visibility cell: the largest one centred in it.
    static VxWidgets::Rect EyeSquare(const VxWidgets::Rect& cell);

    // Called after a press on a layer's eye has shown or hidden it.
    std::function<void(GraphicalObject*)> m_onVisibilityPress;
    // A primary press in a views cell; the list itself does nothing more with it.
    std::function<void(GraphicalObject* row, const VxWidgets::ListPress& press)> m_onViewsPress;
    std::function<int32_t()> m_numberOfViews;
    // The view shown in the document window, or -1 for none.
    std::function<int32_t()> m_currentView;
    // A click at x across the views column of the given width, on the header or (a double
    // click) on the rows; true when the click was taken.
    std::function<bool(double x, double width)> m_onViewsClick;
    // A drop on the row target (null: below the rows); true when it was taken. payload: what
    // the drag carries under the timeline row type, null when nothing.
    std::function<bool(const std::vector<uint8_t>* payload, bool fromThisList,
                       GraphicalObject* target)>
        m_onDrop;
    std::function<void()> m_onSelectionChanged;
    std::function<void()> m_onDoubleClick;
    std::function<void(GraphicalObject*, bool open)> m_onOpened;
    std::function<VxWidgets::Menu*()> m_contextualMenu;

    std::wstring GetItemText(VxWidgets::ListItemID item, int32_t column) override;
    bool SetItemText(VxWidgets::ListItemID item, int32_t column, const std::wstring& text) override;
    uint32_t GetItemAttributes(VxWidgets::ListItemID item, int32_t column) override;
    int32_t GetItemHeight(VxWidgets::ListItemID item) override;
    void DrawItem(VxWidgets::ListItemID item, int32_t column, bool selected,
                  const VxWidgets::Rect& cell, VxWidgets::ListDrawContext& context) override;
    bool PressItem(VxWidgets::ListItemID item, int32_t column,
                   const VxWidgets::ListPress& press) override;
    void SelectionChanged() override;
    void ItemDoubleClicked(VxWidgets::ListItemID item) override;
    void ItemOpened(VxWidgets::ListItemID item, bool open) override;
    VxWidgets::Menu* GetContextualMenu() override;
    // Rows are dragged by their layer: the payload names the layer, never its address.
    std::vector<uint8_t> GetDragData(VxWidgets::ListItemID item) override;
    bool ReceiveDrop(const std::vector<uint8_t>* data, bool fromThisList,
                     VxWidgets::ListItemID target) override;
    void DrawHeader(int32_t column, const VxWidgets::Rect& section, const VxWidgets::Rect& dirty,
                    VxWidgets::ListDrawContext& context) override;
    bool HeaderPressed(int32_t column, double x, double width) override;
    void ColumnDoubleClicked(int32_t column, double x, double width) override;
    void DrawOverItems(const VxWidgets::Rect& area, VxWidgets::ListDrawContext& context) override;

private:
    void AddRows(GraphicalObject* parent, std::vector<VxWidgets::ListRow>& rows) const;
    bool IsRow(VxWidgets::ListItemID item) const { return m_list && m_list->IsItem(item); }
    void DrawEye(GraphicalObject* object, bool selected, const VxWidgets::Rect& cell,
                 VxWidgets::ListDrawContext& context);

    void* m_sender;
    TimelineCellRenderer* m_renderer;
    VxWidgets::ListView* m_list = nullptr;
    LenticularImage* m_document = nullptr;
};
