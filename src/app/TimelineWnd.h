#pragma once
// The floating Timeline window: the layers of the active lenticular document as a tree beside
// a views column that shows, row by row, what happens across the document's views. It follows
// the active document window, keeps its row selection equal to the document's selection and
// hides itself while no lenticular document is active.

#include "app/TimelineCellRenderer.h"
#include "document/AggregatingObserver.h"
#include "document/VxSegmentSelection.h"
#include "platform/events/VxCommand.h"
#include "ui/UIWindow.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class GraphicalObject;
class LayersListControlsPanel;
class LenticularImage;
class MouseTrackable;
class VxEffect;
class VxLayer;
namespace VxWidgets {
class ListView;
class Menu;
} // namespace VxWidgets
class TimelineList;

class TimelineWnd : public ToolWindow
{
public:
    static constexpr int32_t kListControlID = 200;
    static constexpr int32_t kButtonPanelID = 300;
    static constexpr uint16_t kF5Key = 0x60;
    static constexpr uint32_t kCmdDuplicate = VxEvents::FourCharCode("dupO");
    static constexpr uint32_t kCmdSortByDepth = VxEvents::FourCharCode("sObd");

    TimelineWnd();
    ~TimelineWnd() override;

    void Create() override;
    tstring GetWindowTitle() override { return L"Timeline"; }
    void ResizeWindow() override;
    void ObservableUpdated(Observable* sender, UpdateHint* hint) override;

    bool CanBeVisible() override;
    void UpdateToolWindowDisplay() override;
    VxRect<int> GetDefaultBounds() override { return VxRect<int>(128, 551, 860, 716); }
    uint16_t GetVirtualKey() override { return kF5Key; }
    const SWinControlInfo* GetWindowControlList(int32_t& count) override;

    // Follows the active document; false when no lenticular document is active.
    bool Data2WindowControls();

    LenticularImage* GetShownDocument() const { return m_document; }
    VxWidgets::ListView* GetListView() const { return m_list.get(); }
    TimelineList* GetListCells() const { return m_cells.get(); }
    const TimelineCellRenderer& GetRenderer() const { return m_renderer; }
    VxSegmentSelection& GetSegmentSelection() { return m_segmentSelection; }
    LayersListControlsPanel* GetControlsPanel() const { return m_controlsPanel.get(); }

    // A press in row's views cell, with the cell and the press in the window's content
    // coordinates, our modifier bits and the click count (2 for a double click). Picks what
    // lies under the press and drags it with the mouse tracker: segments and their ends on
    // a layer's row, key points on an effect's row. True when the press deleted a key point.
    bool TrackViewsCell(GraphicalObject* row, const VxRect<long>& cell, const VxPoint<long>& start,
                        uint32_t modifiers, int clickCount);
    // The row's views cell in the window's content coordinates; empty when not on screen.
    VxRect<long> GetViewsCellRect(const GraphicalObject* row) const;

    // A row dropped on target. A drag that is not this list's own, or names anything but a
    // top-level layer of the shown document, is refused (false); a drop on a row that is not
    // a top-level layer is taken and changes nothing. Otherwise the dragged layer takes the
    // place target had, as one undoable step.
    bool ReceiveDrag(const std::vector<uint8_t>* payload, bool fromThisList,
                     GraphicalObject* target);

    // The list's contextual menu: a copy of the effects menu while the selected row is a
    // layer, else null.
    std::unique_ptr<VxWidgets::Menu> MakeContextualMenu() const;

    // Copies the selected layers and effects, as one undoable step.
    VxEvents::OSStatus DuplicateObjectCmdCB(VxEvents::HICommand command);
    // Puts the layers in the order of their depth at the view the document window shows,
    // the nearest at the top, as one undoable step.
    VxEvents::OSStatus SortByDepthCmdCB(VxEvents::HICommand command);

private:
    // Sets the list's selected rows without reacting to its selection notices.
    void SetListSelection(const std::vector<GraphicalObject*>& objects);
    void ListSelectionChanged();
    // Rebuilds the rows of the shown document; the rows the user opened stay open.
    void Rebuild();
    // A double click on a row edits the selected layer in the document window.
    void EditDoubleClickedRow();
    // A click at x across the views column of the given width: shows the view under it in
    // the document window. False when no view lies there or no document window can show it.
    bool ShowViewAt(double x, double width);
    // The strip follows the shown document; 'edOj' also its selection.
    void EnableButtons(LenticularImage* document);
    bool TrackLayerCell(VxLayer* layer, const VxRect<long>& cell, const VxPoint<long>& start,
                        uint32_t modifiers);
    bool TrackEffectCell(VxEffect* effect, const VxRect<long>& cell, const VxPoint<long>& start);
    // Drags trackable with the mouse over row's cell; false when the cell cannot be drawn.
    bool TrackInCell(GraphicalObject* row, MouseTrackable* trackable, const VxRect<long>& cell,
                     const VxPoint<long>& start);
    void RedrawViews();

    AggregatingObserver m_aggregatingObserver;
    LenticularImage* m_document = nullptr;
    VxSegmentSelection m_segmentSelection;
    TimelineCellRenderer m_renderer;
    std::unique_ptr<TimelineList> m_cells;
    std::unique_ptr<VxWidgets::ListView> m_list;
    std::unique_ptr<LayersListControlsPanel> m_controlsPanel;
    std::unique_ptr<VxWidgets::Menu> m_contextualMenu;
    // The click count of the last press on the list (1 single, 2 double).
    int m_clickCount = 1;
    // Set while the window itself changes the list's rows or selection.
    bool m_programmaticChange = false;
    // The rows the user opened in the last document shown, kept while the list is empty for
    // a layering window, so that they open again when that document comes back. Only
    // compared, never followed: the objects, or the document, may be gone meanwhile.
    const LenticularImage* m_openRowsDocument = nullptr;
    std::set<const GraphicalObject*> m_openRows;

    static const SWinControlInfo ms_controlList[2];
};
