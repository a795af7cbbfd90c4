/*
 * Keeps two maps: names to creators for reading, and run-time types to names for writing. Register
 * fills both, so a stored name leads to a creator and an object's type leads back to the name it
 * is written under. A type with no registered name gets a demangled one. Neither map is locked, so
 * registration must be finished before other threads use the registry.
 */
#include "serialization/ObjectFactory.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>

namespace VxSerialization {

BaseObjectCreator::~BaseObjectCreator() = default;

ObjectFactory::ObjectFactory() = default;
ObjectFactory::~ObjectFactory() = default;

ObjectFactory& ObjectFactory::GetGlobalObjectFactory()
{
    // Built on the first call, so it is ready whatever the order in which static objects start.
    static ObjectFactory factory;
    return factory;
}

void ObjectFactory::AddCreator(std::shared_ptr<BaseObjectCreator> creator, const char* name)
{
    if (!name)
        return;
    // A replaced creator lives on while another name still shares it.
    m_creators[name] = std::move(creator);
}

BaseObjectCreator* ObjectFactory::GetCreator(const char* name) const
{
    if (!name)
        return nullptr;
    const auto it = m_creators.find(name);
    return it == m_creators.end() ? nullptr : it->second.get();
}

Serializable* ObjectFactory::CreateObject(const char* name) const
{
    BaseObjectCreator* creator = GetCreator(name);
    return creator ? creator->CreateObject() : nullptr;
}

int ObjectFactory::GetCurrentClassVersion(const char* name) const
{
    const BaseObjectCreator* creator = GetCreator(name);
    return creator ? creator->m_currentVersion : -2;
}

int ObjectFactory::GetClassMinReadVersion(const char* name) const
{
    const BaseObjectCreator* creator = GetCreator(name);
    return creator ? creator->m_minReadVersion : -2;
}

// The current and older names share one creator, and therefore the same versions. The name must
// not be null: AddCreator would skip it, but the type map copies it into a string.
void ObjectFactory::Register(std::shared_ptr<BaseObjectCreator> creator, const std::type_info& type,
                             const char* name, std::initializer_list<const char*> olderNames)
{
    AddCreator(creator, name);
    for (const char* older : olderNames)
        AddCreator(creator, older);
    m_typeNames[std::type_index(type)] = name;
}

const std::string* ObjectFactory::FindTypeName(const std::type_info& type) const
{
    const auto it = m_typeNames.find(std::type_index(type));
    return it == m_typeNames.end() ? nullptr : &it->second;
}

std::vector<std::string> ObjectFactory::GetRegisteredNames() const
{
    std::vector<std::string> names;
    names.reserve(m_creators.size());
    for (const auto& entry : m_creators)
        names.push_back(entry.first);
    return names;
}

namespace {

void ReplaceAll(std::string& text, const std::string& piece, const std::string& with)
{
    // The search resumes after the inserted text, so a replacement that contains the piece cannot
    // loop forever.
    for (size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + with.size()))
        text.replace(at, piece.size(), with);
}

} // namespace

std::string GetPortableTypeName(const char* mangledName)
{
    if (!mangledName)
        return std::string();
    if (std::strlen(mangledName) == 1) {
        switch (mangledName[0]) {
        case 'b':
            return "bool";
        case 'c':
            return "char";
        case 'd':
            return "double";
        case 'f':
            return "float";
        case 'i':
            return "int";
        default:
            break;
        }
    }
    int status = 0;
    // The result is allocated with malloc, so it is released with free on both paths; free accepts
    // null.
    char* demangled = abi::__cxa_demangle(mangledName, nullptr, nullptr, &status);
    if (status != 0 || !demangled) {
        std::free(demangled);
        return mangledName;
    }
    std::string name(demangled);
    std::free(demangled);
    // Library versions that tag their types with inline namespaces must write the same names.
    ReplaceAll(name, "std::__cxx11::", "std::");
    ReplaceAll(name, "std::__1::", "std::");
    return name;
}

std::string PortableTypeName(const std::type_info& type)
{
    if (const std::string* registered = ObjectFactory::GetGlobalObjectFactory().FindTypeName(type))
        return *registered;
    return GetPortableTypeName(type.name());
}

} // namespace VxSerialization
