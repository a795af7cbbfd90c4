#pragma once

// The stream every persistent object is saved through and loaded from. One Serialize per
// class serves both directions; the stream decides, by its mode, whether a field operation
// writes the object's value or assigns the stored one. Everything that is the same for every
// file format lives here: typed fields with defaults, base-class parts, object identity,
// ownership of the objects a read creates, shared owners and versions. The XML stream is the
// concrete format.

#include "foundation/tstring.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class VxFile;

namespace VxSerialization {

class Converter;
class DerivationConverter;
class SerializationStream;

enum SerStatus : int32_t
{
    SER_BAD_STORAGE = 1, // a pointer element of an unknown storage kind, or one that names
                         // an object which already has an owner
    SER_NO_ROOT = 2,
    SER_WRONG_ROOT = 3,
    SER_UNRESOLVED_ID = 4,
    SER_MISSING = 5,
    SER_BAD_INDEX = 6,
    SER_LIB_TOO_OLD = 7,
    SER_CLASS_TOO_OLD = 8, // also: a class this program does not know, or cannot create
    SER_TOO_LARGE = 9      // the document, or the text its entities expand to, passed its cap
};

// The failure of the framework: a status and nothing else. Not a VxException; the document
// loaders turn it into one.
class SerializeErr
{
public:
    explicit SerializeErr(SerStatus status) : m_status(status) {}
    SerStatus GetStatus() const { return m_status; }

    SerStatus m_status;
};

enum SerFlags : uint32_t
{
    // A missing typed field fails the read unless the call marks it optional.
    SER_REQUIRE_FIELDS = 2
};

class Serializable
{
public:
    virtual ~Serializable();

    // Saves or loads the fields; version is the stored one on read, the current one on
    // write. context is passed down unchanged to nested objects. Returns 0.
    virtual int Serialize(SerializationStream& stream, int version, void* context) = 0;

    // The current version of the object's class from the registry; the oldest version it can
    // read goes to *minReadVersion. -2 for both when the class is not registered.
    virtual int GetCurrentVersions(int* minReadVersion) const;
};

// Whether a pointer field owns what it points to. At most one owning field may receive an
// object during a read; any number of alias fields may.
enum class FieldOwnership
{
    Owning,
    Alias
};

class SerializationStream
{
public:
    enum SerMode : int32_t
    {
        SER_READ = 1,
        SER_WRITE = 2
    };

    // The framework's own file conventions, written on every root element.
    static constexpr int32_t m_serVersion = 1;
    static constexpr int32_t m_serMinVersion = 1;

    explicit SerializationStream(SerMode mode);
    SerializationStream(const SerializationStream&) = delete;
    SerializationStream& operator=(const SerializationStream&) = delete;
    virtual ~SerializationStream();

    SerMode GetMode() const { return m_mode; }
    bool IsReading() const { return m_mode == SER_READ; }
    bool IsWriting() const { return m_mode == SER_WRITE; }

    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    int32_t GetDocVersion() const { return m_docVersion; }

    // Forgets every id; releases the stream's share of each shared object.
    virtual void Close();

    // An object embedded by value. Returns what the object's Serialize returned.
    virtual int Serialize(Serializable& object, const char* key, void* context,
                          long occurrence) = 0;

    // Write: opens a child element with the class, storage kind, versions and id. Read:
    // selects the occurrence-th child named key and stores its versions (0 when absent).
    virtual void BeginObject(const char* key, const char* className, unsigned long id,
                             const char* storage, int* version, int* minReadVersion,
                             long occurrence) = 0;
    virtual void EndObject(const char* key) = 0;

    virtual void BeginDocument(const wchar_t* rootName, int& version) = 0;
    virtual void EndDocument() = 0;

    virtual void WriteVal(const char* key, const tstring& value) = 0;
    virtual tstring ReadVal(const char* key, long occurrence) = 0;
    // Narrow values are UTF-8.
    virtual void WriteStringToVal(const std::string& value, const char* key) = 0;
    virtual std::string ReadValToString(const char* key, long occurrence) = 0;

    // An object pointer field. The object returned by ReadObject belongs to the caller when
    // it was created by this call; converters settle that through ClaimObject.
    virtual Serializable* ReadObject(const char* key, void* context, long occurrence) = 0;
    virtual void WriteObject(Serializable* object, const char* key, void* context) = 0;

    virtual void BeginContainer(const char* key, unsigned long& count, const char* itemTypeName,
                                long occurrence) = 0;
    virtual void EndContainer() = 0;
    virtual void WriteContainerItem(Converter& itemConverter, void* context) = 0;
    virtual void ReadNextContainerItem(Converter& itemConverter, int& nextIndex, int& count,
                                       void* context) = 0;
    // The number of items the current container element really holds.
    virtual int GetContainerSize() = 0;

    // The file being read or written, where the stream knows one.
    virtual VxFile* GetSerializationTarget();

    // Typed fields with a default. Return 0, or 5 when the field was missing and that was
    // tolerated (the field then holds the default).
    int Serialize(float& field, const char* key, float defaultValue, bool optional);
    int Serialize(int& field, const char* key, int defaultValue, bool optional);
    int Serialize(long& field, const char* key, long defaultValue, bool optional);
    int Serialize(bool& field, const char* key, bool defaultValue, bool optional);
    int Serialize(double& field, const char* key, double defaultValue, bool optional);
    int Serialize(tstring& field, const char* key, tstring defaultValue, bool optional);

    // The same with the field's own value as default and the field required.
    int Serialize(float& field, const char* key);
    int Serialize(int& field, const char* key);
    int Serialize(long& field, const char* key);
    int Serialize(bool& field, const char* key);
    int Serialize(double& field, const char* key);
    int Serialize(tstring& field, const char* key);

    // Every field that has a converter: structures, pointers, sequences, maps.
    int Serialize(Converter& converter, const char* key, void* context);
    // The part of an object that belongs to one of its base classes.
    int Serialize(DerivationConverter& converter, const char* key, void* context);

    // The stream's one shared owner of an object it read; made on first request.
    std::shared_ptr<Serializable> GetSharePtrForObj(Serializable* object);

    // Called by converters on what ReadObject returned. ClaimObject records that a field
    // now holds the object; an owning field fails with SER_BAD_STORAGE when the object
    // already has an owner (another owning field, a shared owner, the object that embeds
    // it) or is one of the objects still being read around the field. ClaimShared does the
    // same for a shared-pointer field and returns the stream's shared owner.
    void ClaimObject(Serializable* object, FieldOwnership ownership);
    std::shared_ptr<Serializable> ClaimShared(Serializable* object);
    // A field refused the object (wrong class, duplicate map key). When the object was
    // created by this read and nothing else holds it, it is deleted with everything it
    // owns, and its ids stop resolving; otherwise it is left to its holders.
    void DiscardObject(Serializable* object);
    // Makes the ids that name object stop resolving: for temporaries whose address is
    // about to be reused.
    void ForgetObject(const Serializable* object);

    // True while the object's own fields are being read: a field inside it that names it
    // (or an object around it) would make the tree it belongs to a loop.
    bool IsBeingRead(const Serializable* object) const;

    // Ids of written elements come from a counter of this stream, not from addresses, so
    // equal documents are written with equal bytes.
    unsigned long NextObjectId() { return ++m_lastObjectId; }

protected:
    void EnterWrittenObject(const Serializable* object, unsigned long id);
    bool FindWrittenObject(const Serializable* object, unsigned long& id) const;

    // Read side.
    // Resolves a reference; SER_UNRESOLVED_ID when no object read earlier carries the id.
    Serializable* ResolveReference(const std::string& idText) const;
    // Creates an object of the class through the registry and reads it (version checks,
    // identity, clean-up when its read fails).
    Serializable* ReadNewObject(const std::string& className, const std::string& idText,
                                int version, int minReadVersion, void* context);
    // An object embedded in another: it is owned by its container.
    void EnterEmbeddedObject(Serializable* object, const std::string& idText);

    // Writes the element of an object not written before; returns what its Serialize did.
    int WriteNewObject(Serializable* object, const char* key, unsigned long id, const char* storage,
                       void* context, long occurrence);

    SerMode m_mode;
    uint32_t m_flags = 0;
    int32_t m_docVersion = 0;

    std::map<const Serializable*, unsigned long> m_writtenObjects;
    std::map<std::string, Serializable*> m_readObjects;
    std::map<Serializable*, std::shared_ptr<Serializable>> m_sharedObjects;

private:
    template <typename T>
    int SerializeTyped(T& field, const char* key, const T& defaultValue, bool optional);

    struct ReadInfo
    {
        bool created = false;    // made by this stream; deleting it is ours to decide
        bool owned = false;      // an owning field or an embedding object holds it
        bool shared = false;     // the stream's shared owner holds it
        bool inProgress = false; // its fields are being read right now
        int holders = 0;         // fields outside the object that received it
        size_t logBegin = 0;     // the ids entered while it was read: [logBegin, logEnd)
        size_t logEnd = 0;
    };
    void EnterReadObject(const std::string& idText, Serializable* object);
    void DropReadRange(size_t begin, size_t end);

    unsigned long m_lastObjectId = 0;
    std::map<const Serializable*, ReadInfo> m_readInfo;
    std::vector<std::pair<std::string, Serializable*>> m_readLog;
};

} // namespace VxSerialization
