#pragma once
// What a window adds beside its window base to drive its list controls: every callback of a
// bound list becomes an overridable member with the list first, and the selection operations
// set a quiet flag around the changes they make, so that the window's reaction to a selection
// runs only for the user's.

#include "platform/events/VxEvents.h"
#include "platform/widgets/VxDataBrowser.h"
#include "platform/widgets/VxWindows.h"

#include <memory>
#include <string>
#include <vector>

class DataBrowserWnd
{
public:
    using ItemID = VxWidgets::DataBrowserItemID;
    using PropertyID = VxWidgets::DataBrowserPropertyID;

    DataBrowserWnd();
    // Unbinds every list: a list that outlives this object calls nothing of it.
    virtual ~DataBrowserWnd();
    DataBrowserWnd(const DataBrowserWnd&) = delete;
    DataBrowserWnd& operator=(const DataBrowserWnd&) = delete;

    // Binds the list. The events of the given kinds on the list reach DBcontrolEventHandler;
    // DBCompareItems decides the order only with sortFlag set.
    void InstallDataBrowserControl(VxWidgets::ControlRef list,
                                   const std::vector<VxEvents::EventType>* eventKinds,
                                   bool sortFlag);

    virtual VxEvents::OSStatus DBcontrolEventHandler(VxWidgets::ControlRef list,
                                                     VxEvents::CallRef next,
                                                     const VxEvents::EventRef& event);
    virtual VxEvents::OSStatus DBGetSetItem(VxWidgets::ControlRef list, ItemID item,
                                            PropertyID property,
                                            VxWidgets::DataBrowserItemData& data, bool set);
    virtual void DBItemNotify(VxWidgets::ControlRef list, ItemID item,
                              VxWidgets::DataBrowserItemNotification notification);
    virtual bool DBCompareItems(VxWidgets::ControlRef list, ItemID first, ItemID second,
                                PropertyID sortProperty);
    virtual bool DBAddDragItem(VxWidgets::ControlRef list, ItemID item);
    virtual bool DBAcceptDrag(VxWidgets::ControlRef list, const std::vector<ItemID>& dragged,
                              VxWidgets::ControlRef source, ItemID item);
    virtual bool DBReceiveDrag(VxWidgets::ControlRef list, const std::vector<ItemID>& dragged,
                               VxWidgets::ControlRef source, ItemID item);
    virtual void DBPostProcessDrag(VxWidgets::ControlRef list, bool taken);
    virtual VxWidgets::Menu* DBGetContextualMenu(VxWidgets::ControlRef list);
    virtual void DBSelectContextualMenu(VxWidgets::ControlRef list, VxWidgets::Menu* menu,
                                        uint16_t item);
    // Draws one cell of an owner-drawn column through the context, which covers the cell's
    // rectangle in the list's coordinates. Lists on this toolkit are always in colour at
    // 32 bits; the two arguments stay for the windows that draw differently by depth.
    virtual void CustomDrawItem(VxWidgets::ControlRef list, ItemID item, PropertyID property,
                                VxWidgets::DataBrowserItemState state, const VxWidgets::Rect& rect,
                                int16_t greyDepth, bool colorDevice,
                                VxWidgets::DataBrowserDrawContext& context);
    // Whether a press in an owner-drawn cell goes to CustomTrackItem (base: no, the list takes
    // it as usual).
    virtual bool CustomHitTest(VxWidgets::ControlRef list, ItemID item, PropertyID property,
                               const VxWidgets::Rect& rect, const VxWidgets::Rect& mouseRect);
    // Follows that press; content hit (the base answer) lets the list select or drag as usual.
    virtual VxWidgets::DataBrowserTrackingResult CustomTrackItem(VxWidgets::ControlRef list,
                                                                 ItemID item, PropertyID property,
                                                                 const VxWidgets::Rect& rect,
                                                                 const VxWidgets::Point& startPoint,
                                                                 uint32_t modifiers);
    // Whether the user may edit the text of an owner-drawn cell (base: no), asked as the edit
    // begins with the cell's text; rect (the cell at first) may be set to the room the edit
    // field takes and shrink to have the field only as wide as its text. The text the user
    // commits comes to DBGetSetItem with set true.
    virtual bool CustomEditItem(VxWidgets::ControlRef list, ItemID item, PropertyID property,
                                const std::wstring& text, VxWidgets::Rect& rect, bool& shrink);
    // The outline the cell shows while its row is dragged (base: none, the list's own picture).
    virtual void CustomDragRegion(VxWidgets::ControlRef list, ItemID item, PropertyID property,
                                  const VxWidgets::Rect& rect,
                                  VxWidgets::DataBrowserDragRegion& region);
    // Whether a drag over an owner-drawn cell may land there: 0 (the base answer) refuses,
    // anything else accepts and is handed to CustomReceiveDrag with the drop.
    virtual VxWidgets::DataBrowserDragFlags CustomAcceptDrag(VxWidgets::ControlRef list,
                                                             ItemID item, PropertyID property,
                                                             const VxWidgets::Rect& rect,
                                                             const std::vector<ItemID>& dragged,
                                                             VxWidgets::ControlRef source);
    // Takes a drop on an owner-drawn cell; false (the base answer) when nothing was done.
    virtual bool CustomReceiveDrag(VxWidgets::ControlRef list, ItemID item, PropertyID property,
                                   VxWidgets::DataBrowserDragFlags flags,
                                   const std::vector<ItemID>& dragged,
                                   VxWidgets::ControlRef source);

    // Item 0 clears the selection; an item the list does not hold changes nothing. The third
    // argument plays no part.
    void SetDBSelectedItem(VxWidgets::ControlRef list, ItemID item, bool = false);
    // Null or empty clears the selection.
    void SetDBSelectedItems(VxWidgets::ControlRef list, const std::vector<ItemID>* items);
    void GetDBSelectedItems(VxWidgets::ControlRef list, std::vector<ItemID>& items) const;
    // The first selected item as the list shows them; 0 when none.
    ItemID GetDBSelectedItem(VxWidgets::ControlRef list) const;
    // From the top level; a count of 0 removes every item there, a negative one nothing.
    void RemoveItemsFromDB(VxWidgets::ControlRef list, const ItemID* items, long count);
    // The column's cells under the container again, later or (immediate) at once.
    void RefreshDBColumn(VxWidgets::ControlRef list, PropertyID property, bool immediate,
                         ItemID container);
    // Where rows are drawn: inside the focus ring and left of and above the scroll bars.
    VxWidgets::Rect GetDBContentRect(VxWidgets::ControlRef list) const;

protected:
    // Set only while an operation of this object changes a list's selection.
    bool m_quiet = false;
    std::vector<VxWidgets::ControlRef> m_controls;

private:
    class Forwarder : public VxWidgets::DataBrowserClient
    {
    public:
        explicit Forwarder(DataBrowserWnd* owner) : m_owner(owner) {}
        VxEvents::OSStatus GetSetItem(VxWidgets::ControlRef list, ItemID item, PropertyID property,
                                      VxWidgets::DataBrowserItemData& data, bool set) override;
        void ItemNotify(VxWidgets::ControlRef list, ItemID item,
                        VxWidgets::DataBrowserItemNotification notification) override;
        bool CompareItems(VxWidgets::ControlRef list, ItemID first, ItemID second,
                          PropertyID sortProperty) override;
        bool AddDragItem(VxWidgets::ControlRef list, ItemID item) override;
        bool AcceptDrag(VxWidgets::ControlRef list, const std::vector<ItemID>& dragged,
                        VxWidgets::ControlRef source, ItemID item) override;
        bool ReceiveDrag(VxWidgets::ControlRef list, const std::vector<ItemID>& dragged,
                         VxWidgets::ControlRef source, ItemID item) override;
        void PostProcessDrag(VxWidgets::ControlRef list, bool taken) override;
        VxWidgets::Menu* GetContextualMenu(VxWidgets::ControlRef list) override;
        void SelectContextualMenu(VxWidgets::ControlRef list, VxWidgets::Menu* menu,
                                  uint16_t item) override;
        void DrawItem(VxWidgets::ControlRef list, ItemID item, PropertyID property,
                      VxWidgets::DataBrowserItemState state, const VxWidgets::Rect& cell,
                      VxWidgets::DataBrowserDrawContext& context) override;
        bool HitTest(VxWidgets::ControlRef list, ItemID item, PropertyID property,
                     const VxWidgets::Rect& cell, const VxWidgets::Rect& mouseRect) override;
        VxWidgets::DataBrowserTrackingResult TrackItem(VxWidgets::ControlRef list, ItemID item,
                                                       PropertyID property,
                                                       const VxWidgets::Rect& cell,
                                                       const VxWidgets::Point& start,
                                                       uint32_t modifiers) override;
        bool EditItem(VxWidgets::ControlRef list, ItemID item, PropertyID property,
                      const std::wstring& text, VxWidgets::Rect& editRect,
                      bool& shrinkToFit) override;
        void DragRegion(VxWidgets::ControlRef list, ItemID item, PropertyID property,
                        const VxWidgets::Rect& cell,
                        VxWidgets::DataBrowserDragRegion& region) override;
        VxWidgets::DataBrowserDragFlags AcceptDragOnCell(VxWidgets::ControlRef list, ItemID item,
                                                         PropertyID property,
                                                         const VxWidgets::Rect& cell,
                                                         const std::vector<ItemID>& dragged,
                                                         VxWidgets::ControlRef source) override;
        bool ReceiveDragOnCell(VxWidgets::ControlRef list, ItemID item, PropertyID property,
                               VxWidgets::DataBrowserDragFlags flags,
                               const std::vector<ItemID>& dragged,
                               VxWidgets::ControlRef source) override;

    private:
        DataBrowserWnd* m_owner;
    };

    static VxEvents::OSStatus s_DBcontrolEventHandler(VxEvents::CallRef next,
                                                      const VxEvents::EventRef& event,
                                                      void* userData);

    struct Binding
    {
        VxWidgets::ControlRef list;
        DataBrowserWnd* owner;
    };

    Forwarder m_forwarder;
    std::vector<VxEvents::HandlerRef> m_handlers;
    std::vector<std::unique_ptr<Binding>> m_bindings;
};
