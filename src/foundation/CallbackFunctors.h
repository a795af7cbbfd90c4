#pragma once
// Callback objects of the event layer: command processing, command enabling, main-loop timers
// and picking. Each family has an abstract base with the call and a template that binds an
// object (not owned) and a member function of the same signature. Owners delete callbacks
// through the base, so every base has a virtual destructor.

#include "platform/events/VxCommand.h"

#include <cstdint>

class MacTimerHandler;

class ProcessCommandBaseFunctor
{
public:
    virtual ~ProcessCommandBaseFunctor() = default;
    virtual VxEvents::OSStatus operator()(VxEvents::HICommand command) = 0;
};

template <class T>
class ProcessCommandMethodFunctor : public ProcessCommandBaseFunctor
{
public:
    using Method = VxEvents::OSStatus (T::*)(VxEvents::HICommand);
    ProcessCommandMethodFunctor(T* object, Method method) : m_object(object), m_method(method) {}
    VxEvents::OSStatus operator()(VxEvents::HICommand command) override
    {
        return (m_object->*m_method)(command);
    }

private:
    T* m_object;
    Method m_method;
};

class ProcessCommandStaticFunctor : public ProcessCommandBaseFunctor
{
public:
    using Function = VxEvents::OSStatus (*)(VxEvents::HICommand);
    explicit ProcessCommandStaticFunctor(Function function) : m_function(function) {}
    VxEvents::OSStatus operator()(VxEvents::HICommand command) override
    {
        return m_function(command);
    }

private:
    Function m_function;
};

// Enable callbacks set the item's state themselves (SetCommandEnabled, SetCommandCheckmark);
// their answer is ignored.
class SetCommandUIBaseFunctor
{
public:
    virtual ~SetCommandUIBaseFunctor() = default;
    virtual VxEvents::OSStatus operator()(VxEvents::HICommand command) = 0;
};

template <class T>
class SetCommandUIMethodFunctor : public SetCommandUIBaseFunctor
{
public:
    using Method = VxEvents::OSStatus (T::*)(VxEvents::HICommand);
    SetCommandUIMethodFunctor(T* object, Method method) : m_object(object), m_method(method) {}
    VxEvents::OSStatus operator()(VxEvents::HICommand command) override
    {
        return (m_object->*m_method)(command);
    }

private:
    T* m_object;
    Method m_method;
};

class HandleTimerBaseFunctor
{
public:
    virtual ~HandleTimerBaseFunctor() = default;
    virtual void operator()(MacTimerHandler* timer) = 0;
};

template <class T>
class HandleTimerMethodFunctor : public HandleTimerBaseFunctor
{
public:
    using Method = void (T::*)(MacTimerHandler*);
    HandleTimerMethodFunctor(T* object, Method method) : m_object(object), m_method(method) {}
    void operator()(MacTimerHandler* timer) override { (m_object->*m_method)(timer); }

private:
    T* m_object;
    Method m_method;
};

// The value of a picked object; positive infinity rejects the hit.
class PickingValueBaseFunctor
{
public:
    virtual ~PickingValueBaseFunctor() = default;
    virtual double operator()(uint32_t objectId) = 0;
};

template <class T>
class PickingValueMethodFunctor : public PickingValueBaseFunctor
{
public:
    using Method = double (T::*)(uint32_t);
    PickingValueMethodFunctor(T* object, Method method) : m_object(object), m_method(method) {}
    double operator()(uint32_t objectId) override { return (m_object->*m_method)(objectId); }

private:
    T* m_object;
    Method m_method;
};
