#pragma once
// The floating Layers window: the sub-layers of the 2D-to-3D layer open in the active
// layering window, front to back, each with its visibility and lock switches, a thumbnail
// rendered offscreen and its editable name; buttons under the list add a sub-layer, remove
// the selected one and flatten its depth. Selecting a row selects the sub-layer in its layer,
// which is how the depth tools learn which sub-layer to change. The rows are rebuilt when a
// notice or a tool-window update says they changed, never while the list paints. A row's
// thumbnail is rendered again only when what it was rendered from may have changed: a notice
// from the document, an undo position, the sub-layer's visibility or the cell's size.

#include "document/AggregatingObserver.h"
#include "foundation/VxGeometry.h"
#include "platform/widgets/VxListView.h"
#include "ui/UIWindow.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class GraphicalObject;
class GraphicalObject2DTo3D;
class LenticularImage;

// A thumbnail as read back, 4 bytes a pixel (R, G, B, A), top row first.
struct LayerThumbnailPixels
{
    long width = 0;
    long height = 0;
    std::vector<uint8_t> rgba;

    bool IsEmpty() const { return width <= 0 || height <= 0; }
    const uint8_t* Pixel(long x, long y) const { return rgba.data() + 4 * (y * width + x); }
};

// Renders one sub-layer of a 2D-to-3D layer, flat and whole, over the checker background in
// the shared offscreen context, under the global rendering lock.
class LayerThumbnailRenderer
{
public:
    // Empty for a size under one pixel, a sub-layer outside a lenticular document, or an
    // object without extent.
    LayerThumbnailPixels Render(GraphicalObject2DTo3D* object, GraphicalObject* subLayer,
                                const VxSize<long>& size);
    long GetRenderCount() const { return m_renders; }

private:
    long m_renders = 0;
};

class LayersListWindow : public ToolWindow, private VxWidgets::ListViewClient
{
public:
    enum Column
    {
        kVisibility = 0,
        kLock = 1,
        kThumbnail = 2,
        kName = 3,
        kColumnCount = 4
    };
    static constexpr int32_t kRowHeight = 30;

    static constexpr int32_t kListID = 701;
    static constexpr int32_t kAddButtonID = 702;
    static constexpr int32_t kRemoveButtonID = 703;
    static constexpr int32_t kResetDepthButtonID = 710;
    static constexpr uint32_t kVisibleIcon = 20025;
    static constexpr uint32_t kHiddenIcon = 20026;
    static constexpr uint32_t kLockedIcon = 20034;
    static constexpr uint32_t kUnlockedIcon = 20035;
    static constexpr uint16_t kF6Key = 0x61;

    LayersListWindow();
    ~LayersListWindow() override;

    void Create() override;
    tstring GetWindowTitle() override { return L"Layers"; }
    void ObservableUpdated(Observable* sender, UpdateHint* hint) override;

    bool CanBeVisible() override;
    void UpdateToolWindowDisplay() override;
    VxRect<int> GetDefaultBounds() override;
    uint16_t GetVirtualKey() override { return kF6Key; }
    const SWinControlInfo* GetWindowControlList(int32_t& count) override;

    // Follows the active document; true when the listed object changed.
    bool Data2WindowControls();

    VxEvents::OSStatus AddLayerCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus RemoveLayerCmdCB(VxEvents::HICommand command);
    VxEvents::OSStatus ResetLayerDepthCmdCB(VxEvents::HICommand command);

    // What the list's cells do; each marks the document as needing saving and tells its
    // observers. None of them is undoable.
    bool Rename(GraphicalObject* subLayer, const tstring& name);
    void ToggleVisibility(GraphicalObject* subLayer);
    void ToggleLock(GraphicalObject* subLayer);

    GraphicalObject2DTo3D* GetObject() const { return m_object; }
    LenticularImage* GetLenticularImage() const { return m_document; }
    VxWidgets::ListView* GetListView() const { return m_list.get(); }
    // The list's rows, the front sub-layer (the last child) first.
    const std::vector<GraphicalObject*>& GetRows() const { return m_rows; }
    static VxWidgets::ListItemID ItemOf(const GraphicalObject* subLayer)
    {
        return reinterpret_cast<VxWidgets::ListItemID>(subLayer);
    }
    LayerThumbnailRenderer& GetRenderer() { return m_renderer; }
    const AggregatingObserver& GetAggregatingObserver() const { return m_aggregatingObserver; }
    // The sub-layer of the selected row; null when none is.
    GraphicalObject* GetSelectedSubLayer() const;
    // The thumbnail the list last painted for a row's sub-layer; null when it painted none.
    const LayerThumbnailPixels* GetShownThumbnail(const GraphicalObject* subLayer) const;

private:
    void Rebuild();
    // The rows, their selection and the document's notices and undo position are as the last
    // rebuild left them.
    bool RowsUpToDate() const;
    void Changed(GraphicalObject* subLayer, int32_t subType);
    // The document still holds this window's observer: it has not gone meanwhile.
    bool DocumentAlive() const;
    bool IsRow(const GraphicalObject* subLayer) const;
    uint32_t SwitchIcon(const GraphicalObject* subLayer, int32_t column) const;
    // The sub-layer's thumbnail at that size, rendered again unless the one kept was rendered
    // from what the document shows now.
    const LayerThumbnailPixels& Thumbnail(GraphicalObject* subLayer, const VxSize<long>& size);

    // The list's cells.
    std::wstring GetItemText(VxWidgets::ListItemID item, int32_t column) override;
    bool SetItemText(VxWidgets::ListItemID item, int32_t column, const std::wstring& text) override;
    uint32_t GetItemAttributes(VxWidgets::ListItemID item, int32_t column) override;
    int32_t GetItemHeight(VxWidgets::ListItemID item) override;
    void DrawItem(VxWidgets::ListItemID item, int32_t column, bool selected,
                  const VxWidgets::Rect& cell, VxWidgets::ListDrawContext& context) override;
    bool PressItem(VxWidgets::ListItemID item, int32_t column,
                   const VxWidgets::ListPress& press) override;
    void SelectionChanged() override;
    // Hands the keys of the layering window's tools (space for the hand, the brackets for
    // brush sizes) to the active document window.
    bool KeyPressed(const VxWidgets::ListKey& key, bool down) override;

    AggregatingObserver m_aggregatingObserver;
    GraphicalObject2DTo3D* m_object = nullptr;
    LenticularImage* m_document = nullptr;
    LayerThumbnailRenderer m_renderer;
    // What a kept thumbnail was rendered from.
    struct KeptThumbnail
    {
        VxSize<long> size;
        uint64_t notices = 0;
        uint64_t undoPosition = 0;
        bool visible = false;
        // No texture drew a coarser level for want of its tiles.
        bool whole = false;
        LayerThumbnailPixels pixels;
    };
    std::map<const GraphicalObject*, KeptThumbnail> m_thumbnails;
    // The document's notices seen so far, whoever sent them.
    uint64_t m_notices = 0;
    // The notices and the undo position at the last rebuild.
    uint64_t m_rebuiltNotices = 0;
    uint64_t m_rebuiltUndoPosition = 0;
    std::vector<GraphicalObject*> m_rows;
    std::unique_ptr<VxWidgets::ListView> m_list;
    // Set while the window itself changes the list's rows or selection.
    bool m_programmaticChange = false;

    static const SWinControlInfo ms_controlList[4];
};
