#pragma once
// The floating Timeline window: the layers of the active lenticular document as a tree beside
// a views column that shows, row by row, what happens across the document's views. It follows
// the active document window, keeps its row selection equal to the document's selection and
// hides itself while no lenticular document is active.

#include "app/TimelineCellRenderer.h"
#include "document/AggregatingObserver.h"
#include "document/VxSegmentSelection.h"
#include "ui/UIWindow.h"

class GraphicalObject;
class LenticularImage;
class QTreeView;
class TimelineTreeView;
class TimelineCellDelegate;
class TimelineListModel;

class TimelineWnd : public ToolWindow
{
public:
    static constexpr int32_t kListControlID = 200;
    static constexpr int32_t kButtonPanelID = 300;
    static constexpr uint16_t kF5Key = 0x60;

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
    TimelineListModel* GetListModel() const { return m_model; }
    QTreeView* GetListView() const;
    const TimelineCellRenderer& GetRenderer() const { return m_renderer; }

private:
    // Sets the list's selected rows without reacting to its selection notices.
    void SetListSelection(const std::vector<GraphicalObject*>& objects);
    void ListSelectionChanged();
    void Rebuild();
    // A click at x across the views column of the given width: shows the view under it in
    // the document window. False when no view lies there or no document window can show it.
    bool ShowViewAt(double x, double width);

    AggregatingObserver m_aggregatingObserver;
    LenticularImage* m_document = nullptr;
    VxSegmentSelection m_segmentSelection;
    TimelineCellRenderer m_renderer;
    TimelineListModel* m_model = nullptr;
    TimelineCellDelegate* m_delegate = nullptr;
    TimelineTreeView* m_list = nullptr;
    // Set while the window itself changes the list's rows or selection.
    bool m_programmaticChange = false;

    static const SWinControlInfo ms_controlList[2];
};
