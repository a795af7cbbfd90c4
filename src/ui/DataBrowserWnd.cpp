/*
 * Connects list controls to a window through one Forwarder, which is the client of each installed
 * list and turns its callbacks into virtual calls on the owner. Control events take a second path:
 * a static handler receives a Binding, which names the list and the owner, and calls
 * DBcontrolEventHandler. The base versions of the callbacks do nothing or give a fixed answer, so
 * a window overrides just those it needs. The selection setters raise m_quiet around their change,
 * and overrides can test it to tell that change from the user's. The destructor takes both paths
 * down again.
 */
#include "ui/DataBrowserWnd.h"

using VxWidgets::ControlRef;

// The forwarder merely stores the pointer here, so no virtual member is called while the object is
// still being built.
DataBrowserWnd::DataBrowserWnd() : m_forwarder(this) {}

DataBrowserWnd::~DataBrowserWnd()
{
    // Handlers hold raw pointers to the Binding objects, so they are removed here, before the
    // members that own those objects are destroyed.
    for (const auto& handler : m_handlers)
        VxEvents::RemoveHandler(handler);
    // The lists refer to m_forwarder, a member of this object, so they have to let go of it while
    // it still exists.
    for (ControlRef list : m_controls)
        VxWidgets::UnbindDataBrowserClient(list, &m_forwarder);
    m_controls.clear();
}

void DataBrowserWnd::InstallDataBrowserControl(ControlRef list,
                                               const std::vector<VxEvents::EventType>* eventKinds,
                                               bool sortFlag)
{
    if (!list)
        return;
    VxWidgets::SetDataBrowserClient(list, &m_forwarder, sortFlag);
    // With null or empty kinds the list is still bound and its callbacks arrive; it just gets no
    // event handler.
    if (eventKinds && !eventKinds->empty()) {
        // Each Binding is allocated on its own because the handler keeps its address: growing
        // m_bindings moves the unique_ptrs but not the objects they point to.
        m_bindings.push_back(std::make_unique<Binding>(Binding{list, this}));
        m_handlers.push_back(VxEvents::InstallHandler(VxWidgets::GetControlEventTarget(list),
                                                      &DataBrowserWnd::s_DBcontrolEventHandler,
                                                      *eventKinds, m_bindings.back().get()));
    }
    // The destructor walks this vector to unbind, so a list missing from it would keep its link to
    // the forwarder.
    m_controls.push_back(list);
}

VxEvents::OSStatus DataBrowserWnd::s_DBcontrolEventHandler(VxEvents::CallRef next,
                                                           const VxEvents::EventRef& event,
                                                           void* userData)
{
    // The user data is the Binding given at installation; it restores the object and the list,
    // which a static function has no other way to know.
    auto* binding = static_cast<Binding*>(userData);
    return binding->owner->DBcontrolEventHandler(binding->list, next, event);
}

VxEvents::OSStatus DataBrowserWnd::DBcontrolEventHandler(ControlRef, VxEvents::CallRef,
                                                         const VxEvents::EventRef&)
{
    return VxEvents::kEventNotHandledErr;
}

VxEvents::OSStatus DataBrowserWnd::DBGetSetItem(ControlRef, ItemID, PropertyID,
                                                VxWidgets::DataBrowserItemData&, bool)
{
    // Reports success without touching data, so a window that shows content of its own fills data
    // in an override.
    return VxEvents::kNoErr;
}

void DataBrowserWnd::DBItemNotify(ControlRef, ItemID, VxWidgets::DataBrowserItemNotification) {}

bool DataBrowserWnd::DBCompareItems(ControlRef, ItemID, ItemID, PropertyID)
{
    // The answer is the same for any pair and so expresses no order; a window that binds a list
    // with sortFlag set needs an override.
    return true;
}

bool DataBrowserWnd::DBAddDragItem(ControlRef, ItemID)
{
    return false;
}

bool DataBrowserWnd::DBAcceptDrag(ControlRef, const std::vector<ItemID>&, ControlRef, ItemID)
{
    return false;
}

bool DataBrowserWnd::DBReceiveDrag(ControlRef, const std::vector<ItemID>&, ControlRef, ItemID)
{
    return false;
}

void DataBrowserWnd::DBPostProcessDrag(ControlRef, bool) {}

VxWidgets::Menu* DataBrowserWnd::DBGetContextualMenu(ControlRef)
{
    return nullptr;
}

void DataBrowserWnd::DBSelectContextualMenu(ControlRef, VxWidgets::Menu*, uint16_t) {}

void DataBrowserWnd::CustomDrawItem(ControlRef, ItemID, PropertyID, VxWidgets::DataBrowserItemState,
                                    const VxWidgets::Rect&, int16_t, bool,
                                    VxWidgets::DataBrowserDrawContext&)
{}

void DataBrowserWnd::SetDBSelectedItem(ControlRef list, ItemID item, bool)
{
    std::vector<ItemID> items;
    if (item != VxWidgets::kDataBrowserNoItem) {
        // This check comes before m_quiet is raised, so the early return cannot leave the flag
        // set.
        if (!VxWidgets::IsDataBrowserItem(list, item))
            return;
        items.push_back(item);
    }
    // The flag has to cover the whole call, so that notifications sent from within it reach
    // DBItemNotify while m_quiet is true. It is a plain bool, not a counter: a nested setter would
    // lower it for the outer one as well.
    m_quiet = true;
    VxWidgets::SetDataBrowserSelectedItems(list, items);
    m_quiet = false;
}

void DataBrowserWnd::SetDBSelectedItems(ControlRef list, const std::vector<ItemID>* items)
{
    m_quiet = true;
    // A null pointer becomes an empty vector, the same value SetDBSelectedItem passes to clear the
    // selection.
    VxWidgets::SetDataBrowserSelectedItems(list, items ? *items : std::vector<ItemID>());
    m_quiet = false;
}

void DataBrowserWnd::GetDBSelectedItems(ControlRef list, std::vector<ItemID>& items) const
{
    items = VxWidgets::GetDataBrowserSelectedItems(list);
}

DataBrowserWnd::ItemID DataBrowserWnd::GetDBSelectedItem(ControlRef list) const
{
    const std::vector<ItemID> items = VxWidgets::GetDataBrowserSelectedItems(list);
    return items.empty() ? VxWidgets::kDataBrowserNoItem : items.front();
}

void DataBrowserWnd::RemoveItemsFromDB(ControlRef list, const ItemID* items, long count)
{
    if (count < 0)
        return;
    // An empty ids vector asks for the removal of everything at the top level, so it may be passed
    // on only for a count of 0. A positive count with null items returns instead, because falling
    // through would empty the list. For example, items {4, 9} with count 2 remove those two, while
    // count 0 removes all top-level items, whatever items points to.
    std::vector<ItemID> ids;
    if (count > 0 && items)
        ids.assign(items, items + count);
    else if (count > 0)
        return;
    VxWidgets::RemoveDataBrowserItems(list, VxWidgets::kDataBrowserNoItem, ids);
}

void DataBrowserWnd::RefreshDBColumn(ControlRef list, PropertyID property, bool immediate,
                                     ItemID container)
{
    // The immediate path redraws through the list alone, so property and container play no part in
    // it.
    if (immediate) {
        VxWidgets::DrawDataBrowserNow(list);
        return;
    }
    // The single kDataBrowserNoItem stands for all items under the container, so one call covers
    // the column without listing them.
    VxWidgets::UpdateDataBrowserItems(list, container, {VxWidgets::kDataBrowserNoItem}, property);
}

VxWidgets::Rect DataBrowserWnd::GetDBContentRect(ControlRef list) const
{
    VxWidgets::Rect rect = VxWidgets::GetControlBounds(list);
    const int32_t outset = VxWidgets::GetFocusRingOutset();
    const int32_t scrollBar = VxWidgets::GetScrollBarWidth();
    rect.top += outset;
    // The right and bottom edges give up the focus ring and a scroll bar together: with an outset
    // of 3 and a bar of 15, a bottom of 300 becomes 282.
    rect.right -= outset + scrollBar;
    rect.bottom -= outset + scrollBar;
    return rect;
}

// From here on the forwarder passes arguments and results through unchanged and keeps no state but
// the owner; the calls are virtual, so a window's override is what runs. A new callback needs both
// a forwarding method and a base version.
VxEvents::OSStatus DataBrowserWnd::Forwarder::GetSetItem(ControlRef list, ItemID item,
                                                         PropertyID property,
                                                         VxWidgets::DataBrowserItemData& data,
                                                         bool set)
{
    return m_owner->DBGetSetItem(list, item, property, data, set);
}

void DataBrowserWnd::Forwarder::ItemNotify(ControlRef list, ItemID item,
                                           VxWidgets::DataBrowserItemNotification notification)
{
    m_owner->DBItemNotify(list, item, notification);
}

bool DataBrowserWnd::Forwarder::CompareItems(ControlRef list, ItemID first, ItemID second,
                                             PropertyID sortProperty)
{
    return m_owner->DBCompareItems(list, first, second, sortProperty);
}

bool DataBrowserWnd::Forwarder::AddDragItem(ControlRef list, ItemID item)
{
    return m_owner->DBAddDragItem(list, item);
}

bool DataBrowserWnd::Forwarder::AcceptDrag(ControlRef list, const std::vector<ItemID>& dragged,
                                           ControlRef source, ItemID item)
{
    return m_owner->DBAcceptDrag(list, dragged, source, item);
}

bool DataBrowserWnd::Forwarder::ReceiveDrag(ControlRef list, const std::vector<ItemID>& dragged,
                                            ControlRef source, ItemID item)
{
    return m_owner->DBReceiveDrag(list, dragged, source, item);
}

void DataBrowserWnd::Forwarder::PostProcessDrag(ControlRef list, bool taken)
{
    m_owner->DBPostProcessDrag(list, taken);
}

VxWidgets::Menu* DataBrowserWnd::Forwarder::GetContextualMenu(ControlRef list)
{
    return m_owner->DBGetContextualMenu(list);
}

void DataBrowserWnd::Forwarder::SelectContextualMenu(ControlRef list, VxWidgets::Menu* menu,
                                                     uint16_t item)
{
    m_owner->DBSelectContextualMenu(list, menu, item);
}

void DataBrowserWnd::Forwarder::DrawItem(ControlRef list, ItemID item, PropertyID property,
                                         VxWidgets::DataBrowserItemState state,
                                         const VxWidgets::Rect& cell,
                                         VxWidgets::DataBrowserDrawContext& context)
{
    // The toolkit's callback has no depth or colour argument, so the two constants are supplied
    // here.
    m_owner->CustomDrawItem(list, item, property, state, cell, 32, true, context);
}

bool DataBrowserWnd::CustomHitTest(ControlRef, ItemID, PropertyID, const VxWidgets::Rect&,
                                   const VxWidgets::Rect&)
{
    return false;
}

VxWidgets::DataBrowserTrackingResult DataBrowserWnd::CustomTrackItem(ControlRef, ItemID, PropertyID,
                                                                     const VxWidgets::Rect&,
                                                                     const VxWidgets::Point&,
                                                                     uint32_t)
{
    // This answer matters only in a window whose CustomHitTest returns true, since the base
    // version claims no press.
    return VxWidgets::kDataBrowserContentHit;
}

bool DataBrowserWnd::Forwarder::HitTest(ControlRef list, ItemID item, PropertyID property,
                                        const VxWidgets::Rect& cell,
                                        const VxWidgets::Rect& mouseRect)
{
    return m_owner->CustomHitTest(list, item, property, cell, mouseRect);
}

VxWidgets::DataBrowserTrackingResult
DataBrowserWnd::Forwarder::TrackItem(ControlRef list, ItemID item, PropertyID property,
                                     const VxWidgets::Rect& cell, const VxWidgets::Point& start,
                                     uint32_t modifiers)
{
    return m_owner->CustomTrackItem(list, item, property, cell, start, modifiers);
}

bool DataBrowserWnd::CustomEditItem(ControlRef, ItemID, PropertyID, const std::wstring&,
                                    VxWidgets::Rect&, bool&)
{
    // The rectangle and the shrink flag stay as the caller set them; an override that allows
    // editing may change both.
    return false;
}

void DataBrowserWnd::CustomDragRegion(ControlRef, ItemID, PropertyID, const VxWidgets::Rect&,
                                      VxWidgets::DataBrowserDragRegion&)
{}

VxWidgets::DataBrowserDragFlags DataBrowserWnd::CustomAcceptDrag(ControlRef, ItemID, PropertyID,
                                                                 const VxWidgets::Rect&,
                                                                 const std::vector<ItemID>&,
                                                                 ControlRef)
{
    return 0;
}

bool DataBrowserWnd::CustomReceiveDrag(ControlRef, ItemID, PropertyID,
                                       VxWidgets::DataBrowserDragFlags, const std::vector<ItemID>&,
                                       ControlRef)
{
    return false;
}

bool DataBrowserWnd::Forwarder::EditItem(ControlRef list, ItemID item, PropertyID property,
                                         const std::wstring& text, VxWidgets::Rect& editRect,
                                         bool& shrinkToFit)
{
    return m_owner->CustomEditItem(list, item, property, text, editRect, shrinkToFit);
}

void DataBrowserWnd::Forwarder::DragRegion(ControlRef list, ItemID item, PropertyID property,
                                           const VxWidgets::Rect& cell,
                                           VxWidgets::DataBrowserDragRegion& region)
{
    m_owner->CustomDragRegion(list, item, property, cell, region);
}

VxWidgets::DataBrowserDragFlags
DataBrowserWnd::Forwarder::AcceptDragOnCell(ControlRef list, ItemID item, PropertyID property,
                                            const VxWidgets::Rect& cell,
                                            const std::vector<ItemID>& dragged, ControlRef source)
{
    // The returned flags are not stored here; they come back as the flags argument of
    // ReceiveDragOnCell, so an override can encode in them how the drop should be treated.
    return m_owner->CustomAcceptDrag(list, item, property, cell, dragged, source);
}

bool DataBrowserWnd::Forwarder::ReceiveDragOnCell(ControlRef list, ItemID item, PropertyID property,
                                                  VxWidgets::DataBrowserDragFlags flags,
                                                  const std::vector<ItemID>& dragged,
                                                  ControlRef source)
{
    return m_owner->CustomReceiveDrag(list, item, property, flags, dragged, source);
}
