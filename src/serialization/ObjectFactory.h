#pragma once

// The class registry. Stored files name the class of every object element; the registry maps
// that name to a creator and to the class's two versions (current, oldest readable). Names
// are part of the file format: each class is registered under a literal name, never one
// derived from the compiler's type names. Registration is explicit: each layer has one
// registration function (RegisterSerializationClasses here), called from main and from the
// tests before anything is read or written; the registry is only read afterwards.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace VxSerialization {

class Serializable;

class BaseObjectCreator
{
public:
    BaseObjectCreator(int32_t currentVersion, int32_t minReadVersion)
        : m_currentVersion(currentVersion), m_minReadVersion(minReadVersion)
    {}
    virtual ~BaseObjectCreator();

    // A new object owned by the caller, or none for a class that is only ever stored as a
    // base part or embedded (an abstract one).
    virtual Serializable* CreateObject() = 0;

    int32_t m_currentVersion;
    int32_t m_minReadVersion;
};

template <typename T>
class ObjectCreator : public BaseObjectCreator
{
public:
    using BaseObjectCreator::BaseObjectCreator;
    // Through the language's conversion: some classes reach Serializable by a virtual base.
    Serializable* CreateObject() override { return new T(); }
};

template <typename T>
class VirtualObjectCreator : public BaseObjectCreator
{
public:
    using BaseObjectCreator::BaseObjectCreator;
    Serializable* CreateObject() override { return nullptr; }
};

class ObjectFactory
{
public:
    ObjectFactory();
    ObjectFactory(const ObjectFactory&) = delete;
    ObjectFactory& operator=(const ObjectFactory&) = delete;
    virtual ~ObjectFactory();

    static ObjectFactory& GetGlobalObjectFactory();

    // A creator already registered under the name is replaced.
    void AddCreator(std::shared_ptr<BaseObjectCreator> creator, const char* name);
    BaseObjectCreator* GetCreator(const char* name) const;
    Serializable* CreateObject(const char* name) const;
    // -2 for a name nobody registered.
    int GetCurrentClassVersion(const char* name) const;
    int GetClassMinReadVersion(const char* name) const;

    // Registers T under name (and each older name, by which files written earlier refer to
    // it); objects of dynamic type T are written under name.
    template <typename T>
    void RegisterClass(const char* name, int32_t currentVersion, int32_t minReadVersion,
                       std::initializer_list<const char*> olderNames = {})
    {
        Register(std::make_shared<ObjectCreator<T>>(currentVersion, minReadVersion), typeid(T),
                 name, olderNames);
    }

    // A class that is never created by name: abstract, or only stored as a base part.
    template <typename T>
    void RegisterAbstractClass(const char* name, int32_t currentVersion, int32_t minReadVersion,
                               std::initializer_list<const char*> olderNames = {})
    {
        Register(std::make_shared<VirtualObjectCreator<T>>(currentVersion, minReadVersion),
                 typeid(T), name, olderNames);
    }

    // A class whose creator does not use the default constructor: creator makes the objects
    // of type, which are written under name.
    void Register(std::shared_ptr<BaseObjectCreator> creator, const std::type_info& type,
                  const char* name, std::initializer_list<const char*> olderNames = {});

    // The registered name of a type, or null.
    const std::string* FindTypeName(const std::type_info& type) const;

    // Every name a creator is registered under, in order.
    std::vector<std::string> GetRegisteredNames() const;

private:
    std::map<std::string, std::shared_ptr<BaseObjectCreator>> m_creators;
    std::map<std::type_index, std::string> m_typeNames;
};

// The portable name of a type from its run-time type name (an Itanium mangled encoding):
// "b".."i" give the built-in types ("bool", "char", "double", "float", "int"); anything else
// is demangled, with the standard library's inline namespaces left out ("std::basic_string<
// wchar_t, ...>"), and two closing brackets written "> >".
std::string GetPortableTypeName(const char* mangledName);

// The name a type is stored under: the registered literal when there is one (global
// registry), else GetPortableTypeName of its run-time type name.
std::string PortableTypeName(const std::type_info& type);

// Registers the classes of the serialization layer into factory. Later layers add their own
// function beside this one; main calls them all, lowest layer first.
void RegisterSerializationClasses(ObjectFactory& factory = ObjectFactory::GetGlobalObjectFactory());

} // namespace VxSerialization
