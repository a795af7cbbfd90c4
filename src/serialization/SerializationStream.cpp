/*
 * Holds the part of a serialization stream that does not depend on the storage format: typed
 * fields with defaults, base class parts, and the identity and ownership of objects. When writing,
 * each new object is entered under its id before its fields, so later pointers to it can become
 * references. When reading, ReadNewObject creates and logs objects, ClaimObject and ClaimShared
 * record who holds them, and DiscardObject deletes what nobody else holds. The tables
 * m_readObjects, m_readInfo and m_readLog must stay in step for this, and Close empties them all.
 */
#include "serialization/SerializationStream.h"

#include "serialization/Converters.h"
#include "serialization/ObjectFactory.h"

#include <typeinfo>

namespace VxSerialization {

Serializable::~Serializable() = default;

// Looks the versions up under the name of the object's dynamic type, so a derived class gets its
// own entry without overriding this. The pointer may be null when only the current version is
// wanted.
int Serializable::GetCurrentVersions(int* minReadVersion) const
{
    const ObjectFactory& factory = ObjectFactory::GetGlobalObjectFactory();
    const std::string name = PortableTypeName(typeid(*this));
    if (minReadVersion)
        *minReadVersion = factory.GetClassMinReadVersion(name.c_str());
    return factory.GetCurrentClassVersion(name.c_str());
}

SerializationStream::SerializationStream(SerMode mode) : m_mode(mode) {}

SerializationStream::~SerializationStream()
{
    // Named explicitly because the derived part is already gone in this destructor; a derived
    // stream must do its own closing earlier.
    SerializationStream::Close();
    m_mode = SerMode(0);
}

void SerializationStream::Close()
{
    m_writtenObjects.clear();
    m_readObjects.clear();
    m_readInfo.clear();
    m_readLog.clear();
    // Drops the stream's own share of each object; one that no field holds is deleted at this
    // point.
    m_sharedObjects.clear();
}

VxFile* SerializationStream::GetSerializationTarget()
{
    return nullptr;
}

// --- typed fields -------------------------------------------------------------------------

template <typename T>
int SerializationStream::SerializeTyped(T& field, const char* key, const T& defaultValue,
                                        bool optional)
{
    PrimitiveConverter<T> converter(&field);
    if (!IsReading()) {
        converter.Serialize(*this, key, nullptr, 0);
        return 0;
    }
    try {
        converter.Serialize(*this, key, nullptr, 0);
        return 0;
    } catch (const SerializeErr& e) {
        // Only a missing field is replaced by the default. A value that is present but bad still
        // fails.
        if (e.m_status != SER_MISSING)
            throw;
        // Assigned before the check below, so the field holds its default even when the exception
        // goes on to the caller.
        field = defaultValue;
        if (!optional && (m_flags & SER_REQUIRE_FIELDS))
            throw;
        return SER_MISSING;
    }
}

int SerializationStream::Serialize(float& field, const char* key, float defaultValue, bool optional)
{
    return SerializeTyped(field, key, defaultValue, optional);
}

int SerializationStream::Serialize(int& field, const char* key, int defaultValue, bool optional)
{
    return SerializeTyped(field, key, defaultValue, optional);
}

int SerializationStream::Serialize(long& field, const char* key, long defaultValue, bool optional)
{
    return SerializeTyped(field, key, defaultValue, optional);
}

int SerializationStream::Serialize(bool& field, const char* key, bool defaultValue, bool optional)
{
    return SerializeTyped(field, key, defaultValue, optional);
}

int SerializationStream::Serialize(double& field, const char* key, double defaultValue,
                                   bool optional)
{
    return SerializeTyped(field, key, defaultValue, optional);
}

int SerializationStream::Serialize(tstring& field, const char* key, tstring defaultValue,
                                   bool optional)
{
    return SerializeTyped(field, key, defaultValue, optional);
}

// The current value serves as the default. It is passed by value, so the copy survives whatever
// the converter does to the field, and a missing element leaves the field as it was.
int SerializationStream::Serialize(float& field, const char* key)
{
    return Serialize(field, key, field, false);
}

int SerializationStream::Serialize(int& field, const char* key)
{
    return Serialize(field, key, field, false);
}

int SerializationStream::Serialize(long& field, const char* key)
{
    return Serialize(field, key, field, false);
}

int SerializationStream::Serialize(bool& field, const char* key)
{
    return Serialize(field, key, field, false);
}

int SerializationStream::Serialize(double& field, const char* key)
{
    return Serialize(field, key, field, false);
}

int SerializationStream::Serialize(tstring& field, const char* key)
{
    return Serialize(field, key, field, false);
}

int SerializationStream::Serialize(Converter& converter, const char* key, void* context)
{
    return converter.Serialize(*this, key, context, 0);
}

// Stores the base class part as a nested element of its own, with its own versions, so base and
// derived class can change independently.
int SerializationStream::Serialize(DerivationConverter& converter, const char* key, void* context)
{
    const std::string baseName = converter.GetBaseClassName();
    int version = -2;
    int minReadVersion = -2;
    if (IsWriting())
        version = converter.GetBaseClassVersions(&minReadVersion);
    BeginObject(key, baseName.c_str(), 0, "base_obj", &version, &minReadVersion, 0);
    try {
        // If this program knows version 2 of the base class and the element demands at least 3,
        // reading stops here.
        if (IsReading() && converter.GetBaseClassVersions(nullptr) < minReadVersion)
            throw SerializeErr(SER_CLASS_TOO_OLD);
        converter.BaseSerialize(*this, version, context);
    } catch (...) {
        // A caller that tolerates the failure must find the stream where it was.
        if (IsReading())
            EndObject(key);
        throw;
    }
    EndObject(key);
    return 0;
}

// --- identity, write side -----------------------------------------------------------------

void SerializationStream::EnterWrittenObject(const Serializable* object, unsigned long id)
{
    m_writtenObjects[object] = id;
}

bool SerializationStream::FindWrittenObject(const Serializable* object, unsigned long& id) const
{
    const auto it = m_writtenObjects.find(object);
    if (it == m_writtenObjects.end())
        return false;
    id = it->second;
    return true;
}

// The object is written under its dynamic type, the same name its versions are looked up by, so a
// derived object behind a base pointer is stored as what it is.
int SerializationStream::WriteNewObject(Serializable* object, const char* key, unsigned long id,
                                        const char* storage, void* context, long occurrence)
{
    // Entered before the fields, so a field pointing back here becomes a reference.
    EnterWrittenObject(object, id);
    int minReadVersion = -2;
    int version = object->GetCurrentVersions(&minReadVersion);
    const std::string className = PortableTypeName(typeid(*object));
    BeginObject(key, className.c_str(), id, storage, &version, &minReadVersion, occurrence);
    const int result = object->Serialize(*this, version, context);
    EndObject(key);
    return result;
}

// --- identity and ownership, read side ----------------------------------------------------

void SerializationStream::EnterReadObject(const std::string& idText, Serializable* object)
{
    // An id that occurs again replaces the earlier entry here, while the log keeps both in reading
    // order.
    m_readObjects[idText] = object;
    m_readLog.emplace_back(idText, object);
}

Serializable* SerializationStream::ResolveReference(const std::string& idText) const
{
    const auto it = m_readObjects.find(idText);
    // A reference resolves only to an object already entered, so the object must come before it in
    // the document.
    if (it == m_readObjects.end())
        throw SerializeErr(SER_UNRESOLVED_ID);
    return it->second;
}

void SerializationStream::EnterEmbeddedObject(Serializable* object, const std::string& idText)
{
    EnterReadObject(idText, object);
    ReadInfo& info = m_readInfo[object];
    // Resets what may be left from an earlier object at the same address. Marking it owned makes a
    // later owning or shared claim fail, since the enclosing object destroys it.
    info = ReadInfo();
    info.owned = true;
}

Serializable* SerializationStream::ReadNewObject(const std::string& className,
                                                 const std::string& idText, int version,
                                                 int minReadVersion, void* context)
{
    Serializable* object = ObjectFactory::GetGlobalObjectFactory().CreateObject(className.c_str());
    // A class nobody registered comes from a newer program (or a damaged file); an abstract
    // one cannot be made. Either way this program cannot read the element.
    if (!object)
        throw SerializeErr(SER_CLASS_TOO_OLD);
    if (object->GetCurrentVersions(nullptr) < minReadVersion) {
        delete object;
        throw SerializeErr(SER_CLASS_TOO_OLD);
    }

    // Taken before the object is entered, so its own log entry belongs to its range.
    const size_t logBegin = m_readLog.size();
    // Entered before the fields, so references from inside resolve.
    EnterReadObject(idText, object);
    {
        ReadInfo& info = m_readInfo[object];
        info = ReadInfo();
        info.created = true;
        info.inProgress = true;
        info.logBegin = logBegin;
    }
    try {
        object->Serialize(*this, version, context);
    } catch (...) {
        // Nothing outside holds the object yet (fields inside it cannot own it), so it is
        // ours to delete; the ids of everything read inside it must stop resolving first.
        ReadInfo& info = m_readInfo[object];
        info.inProgress = false;
        // Must be worked out before DropReadRange, which erases the entry that info refers to.
        const bool deletable = !info.owned && !info.shared && info.holders == 0;
        DropReadRange(logBegin, m_readLog.size());
        if (deletable)
            delete object;
        throw;
    }
    ReadInfo& info = m_readInfo[object];
    info.inProgress = false;
    // The range covers the object and everything read inside it: if the log had 4 entries before
    // and two objects were nested, it is 4 up to but not including 7.
    info.logEnd = m_readLog.size();
    return object;
}

bool SerializationStream::IsBeingRead(const Serializable* object) const
{
    const auto it = m_readInfo.find(object);
    return it != m_readInfo.end() && it->second.inProgress;
}

// Makes the ids of a range stop resolving. The log itself is not shortened, so ranges stored for
// other objects keep their meaning.
void SerializationStream::DropReadRange(size_t begin, size_t end)
{
    for (size_t i = begin; i < end && i < m_readLog.size(); ++i) {
        const auto& [idText, object] = m_readLog[i];
        const auto it = m_readObjects.find(idText);
        // The id may since have passed to another object, whose entry must stay.
        if (it != m_readObjects.end() && it->second == object)
            m_readObjects.erase(it);
        // A shared object stays alive and known: the stream itself holds it.
        if (!m_sharedObjects.contains(object))
            m_readInfo.erase(object);
    }
}

void SerializationStream::ClaimObject(Serializable* object, FieldOwnership ownership)
{
    if (!object)
        return;
    ReadInfo& info = m_readInfo[object];
    if (ownership == FieldOwnership::Owning) {
        // An object can have one owner only, and none among its own fields while it is being read,
        // since it would then own itself.
        if (info.owned || info.shared || info.inProgress)
            throw SerializeErr(SER_BAD_STORAGE);
        info.owned = true;
    }
    // A field inside the object is destroyed with it and does not count as a holder.
    if (!info.inProgress)
        ++info.holders;
}

std::shared_ptr<Serializable> SerializationStream::ClaimShared(Serializable* object)
{
    ReadInfo& info = m_readInfo[object];
    // An object with a plain owner cannot be shared as well; it would be deleted twice.
    if (info.owned || info.inProgress)
        throw SerializeErr(SER_BAD_STORAGE);
    info.shared = true;
    ++info.holders;
    return GetSharePtrForObj(object);
}

void SerializationStream::DiscardObject(Serializable* object)
{
    if (!object)
        return;
    const auto it = m_readInfo.find(object);
    if (it == m_readInfo.end())
        return;
    ReadInfo& info = it->second;
    // Only objects made by ReadNewObject and fully read may be deleted here. Embedded ones belong
    // to their enclosing object, and shared ones to their shared pointers.
    if (!info.created || info.inProgress || info.shared)
        return;
    // The caller may be the one owning field that received it; any other holder keeps it.
    const int ownHold = info.owned ? 1 : 0;
    // An owned object with 2 holders has one besides its owner: 2 > 1, so it loses its owner,
    // keeps 1 holder and lives on. With 1 holder it is deleted.
    if (info.holders > ownHold) {
        if (info.owned) {
            info.owned = false;
            --info.holders;
        }
        return;
    }
    // Copied out first, because DropReadRange erases the entry that info refers to.
    const size_t begin = info.logBegin;
    const size_t end = info.logEnd;
    DropReadRange(begin, end);
    m_readInfo.erase(object);
    delete object;
}

// Searches the whole table because the same object may stand under several ids.
void SerializationStream::ForgetObject(const Serializable* object)
{
    for (auto it = m_readObjects.begin(); it != m_readObjects.end();) {
        if (it->second == object)
            it = m_readObjects.erase(it);
        else
            ++it;
    }
    m_readInfo.erase(object);
}

// Keeps one shared pointer per object and hands out copies. Two made separately from the same raw
// pointer would each delete it.
std::shared_ptr<Serializable> SerializationStream::GetSharePtrForObj(Serializable* object)
{
    auto& entry = m_sharedObjects[object];
    if (!entry)
        entry.reset(object);
    return entry;
}

} // namespace VxSerialization
