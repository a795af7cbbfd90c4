#pragma once

// Undoable edits made in the timeline: moving segments, moving a key point to another view,
// adding an effect to a layer or removing it.

#include "document/Action.h"

#include <cstdint>
#include <memory>

class GraphicalObject;
class VxEffect;
class VxKeyPoint;
class VxSelection;

class MoveSegmentAction : public Action
{
public:
    // Keeps a copy of the selection: later changes of the live selection do not matter.
    MoveSegmentAction(VxSelection* selection, int32_t startDelta, int32_t endDelta);
    ~MoveSegmentAction() override;
    void Do() override;
    void Undo() override;

private:
    void Apply(int32_t startDelta, int32_t endDelta);

    std::shared_ptr<VxSelection> m_selection;
    int32_t m_startDelta;
    int32_t m_endDelta;
};

class MoveKeyPointAction : public Action
{
public:
    // Holds a reference on the key point, so that an effect deleted meanwhile cannot leave
    // the action pointing at nothing.
    MoveKeyPointAction(VxKeyPoint* keyPoint, int32_t oldFrame, int32_t newFrame);
    ~MoveKeyPointAction() override;
    void Do() override;
    void Undo() override;

private:
    void Apply(int32_t frame);

    VxKeyPoint* m_keyPoint;
    int32_t m_oldFrame;
    int32_t m_newFrame;
};

class AddRemoveEffectAction : public Action
{
public:
    // object: for an addition the layer or an object inside it.
    AddRemoveEffectAction(VxEffect* effect, GraphicalObject* object, bool add);
    ~AddRemoveEffectAction() override;
    void Do() override;
    void Undo() override;

private:
    void Add();
    void Remove();

    GraphicalObject* m_object;
    VxEffect* m_effect;
    bool m_add;
};
