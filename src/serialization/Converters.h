#pragma once

// Converters bind one field of an object to the stream. A Serialize makes one on the spot for
// each field that is not a plain typed value and hands it to the stream with the field's key;
// the same converter reads or writes according to the stream's mode. Converters own nothing.

#include "serialization/ObjectFactory.h"
#include "serialization/PrimitiveText.h"
#include "serialization/SerializationStream.h"

#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace VxSerialization {

class Converter
{
public:
    virtual ~Converter();

    // Write mode: Write; read mode: Read.
    virtual int Serialize(SerializationStream& stream, const char* key, void* context,
                          long occurrence);
    virtual int Read(SerializationStream& stream, const char* key, void* context, long occurrence);
    virtual int Write(SerializationStream& stream, const char* key, void* context);
};

// A value stored as one nested element whose sub-fields SerializeStruct stores.
class StructConverter : public Converter
{
public:
    int Serialize(SerializationStream& stream, const char* key, void* context,
                  long occurrence) override;

    virtual int SerializeStruct(SerializationStream& stream, const char* key, int version,
                                void* context, long occurrence);

    // The registry entry under GetPortableName(); -2 and -2 for every converter that does not
    // stand in for a registered class.
    virtual int GetCurrentVersions(int* minReadVersion) const;

    // The "class" written on the element: the converter's own portable type name.
    virtual std::string GetPortableName() const;
};

// The part of an object that belongs to one of its base classes.
class DerivationConverter
{
public:
    virtual ~DerivationConverter();

    virtual int BaseSerialize(SerializationStream& stream, int version, void* context) = 0;
    virtual std::string GetBaseClassName() const = 0;
    // The registry's versions of the base class; -2 for a class not registered.
    virtual int GetBaseClassVersions(int* minReadVersion) const;
};

// --- plain values -------------------------------------------------------------------------

template <typename T>
class PrimitiveConverter : public Converter
{
public:
    explicit PrimitiveConverter(T* value) : m_value(value) {}

    int Read(SerializationStream& stream, const char* key, void*, long occurrence) override
    {
        // Text that does not parse leaves the value as it was.
        TextToPrimitive(stream.ReadVal(key, occurrence), *m_value);
        return 0;
    }

    int Write(SerializationStream& stream, const char* key, void*) override
    {
        stream.WriteVal(key, PrimitiveToText(*m_value));
        return 0;
    }

    T* m_value;
};

// --- object pointers ----------------------------------------------------------------------

template <typename P>
class PointerConverter;

template <typename T>
class PointerConverter<T*> : public Converter
{
public:
    explicit PointerConverter(T** value, FieldOwnership ownership = FieldOwnership::Owning)
        : m_value(value), m_ownership(ownership)
    {}

    int Read(SerializationStream& stream, const char* key, void* context, long occurrence) override
    {
        Serializable* object = stream.ReadObject(key, context, occurrence);
        if (!object) {
            *m_value = nullptr;
            return 0;
        }
        T* typed = dynamic_cast<T*>(object);
        if (!typed) {
            // An object of another class than the field's gives a null field; the object
            // is not left behind.
            stream.DiscardObject(object);
            *m_value = nullptr;
            return 0;
        }
        stream.ClaimObject(object, m_ownership);
        *m_value = typed;
        return 0;
    }

    int Write(SerializationStream& stream, const char* key, void* context) override
    {
        // The language's conversion, so classes that reach Serializable through a virtual
        // base arrive at the right address.
        Serializable* object = *m_value;
        stream.WriteObject(object, key, context);
        return 0;
    }

    T** m_value;
    FieldOwnership m_ownership;
};

template <typename T>
class SharedPtrConverter : public Converter
{
public:
    explicit SharedPtrConverter(std::shared_ptr<T>* value) : m_value(value) {}

    int Read(SerializationStream& stream, const char* key, void* context, long occurrence) override
    {
        Serializable* object = stream.ReadObject(key, context, occurrence);
        if (!object)
            return 0;
        T* typed = dynamic_cast<T*>(object);
        if (!typed) {
            stream.DiscardObject(object);
            return 0;
        }
        // Every shared pointer that receives this object in one read shares one count.
        std::shared_ptr<Serializable> owner = stream.ClaimShared(object);
        *m_value = std::shared_ptr<T>(owner, typed);
        return 0;
    }

    int Write(SerializationStream& stream, const char* key, void* context) override
    {
        Serializable* object = m_value->get();
        stream.WriteObject(object, key, context);
        return 0;
    }

    std::shared_ptr<T>* m_value;
};

// --- sequences and maps -------------------------------------------------------------------

// A sequence of items, each written by an ItemConverter bound to the element. Read appends
// the items to what the sequence holds.
template <typename Sequence, typename ItemConverter>
class ContainerConverter : public Converter
{
public:
    using Item = typename Sequence::value_type;

    explicit ContainerConverter(Sequence* value) : m_value(value) {}

    int Read(SerializationStream& stream, const char* key, void* context, long occurrence) override
    {
        unsigned long storedCount = 0;
        const std::string itemType = PortableTypeName(typeid(Item));
        stream.BeginContainer(key, storedCount, itemType.c_str(), occurrence);
        // The items really there count, not the stored size: the size is outside input and
        // nothing is reserved from it.
        try {
            int count = stream.GetContainerSize();
            int next = 0;
            while (next < count) {
                Item item{};
                ItemConverter converter(&item);
                stream.ReadNextContainerItem(converter, next, count, context);
                m_value->push_back(std::move(item));
            }
        } catch (...) {
            // A caller that tolerates the failure must find the stream where it was.
            stream.EndContainer();
            throw;
        }
        stream.EndContainer();
        return 0;
    }

    int Write(SerializationStream& stream, const char* key, void* context) override
    {
        unsigned long count = static_cast<unsigned long>(m_value->size());
        const std::string itemType = PortableTypeName(typeid(Item));
        stream.BeginContainer(key, count, itemType.c_str(), 0);
        for (auto& item : *m_value) {
            ItemConverter converter(&item);
            stream.WriteContainerItem(converter, context);
        }
        stream.EndContainer();
        return 0;
    }

    Sequence* m_value;
};

// A pair stored as a structure with "Key" and "Value"; the value embedded by value.
template <typename K, typename V>
class PairConverter : public StructConverter
{
public:
    static_assert(std::is_same_v<K, tstring>, "pair keys are stored as wide strings");

    PairConverter(K* key, V* value) : m_key(key), m_value(value) {}
    explicit PairConverter(std::pair<K, V>* pair) : m_key(&pair->first), m_value(&pair->second) {}
    // Writing only: the key of a map entry is not changed.
    explicit PairConverter(std::pair<const K, V>* pair)
        : m_key(const_cast<K*>(&pair->first)), m_value(&pair->second)
    {}

    int SerializeStruct(SerializationStream& stream, const char*, int, void*, long) override
    {
        stream.Serialize(*m_key, "Key");
        Serializable& value = *m_value;
        stream.Serialize(value, "Value", nullptr, 0);
        return 0;
    }

    std::string GetPortableName() const override
    {
        return "VxSerialization::PairConverter<" + PortableTypeName(typeid(K)) + ", " +
               PortableTypeName(typeid(V)) + ">";
    }

    K* m_key;
    V* m_value;
};

// A pair whose value is an object pointer (owning).
template <typename K, typename V>
class PairPtrConverter;

template <typename K, typename V>
class PairPtrConverter<K, V*> : public StructConverter
{
public:
    static_assert(std::is_same_v<K, tstring>, "pair keys are stored as wide strings");

    PairPtrConverter(K* key, V** value) : m_key(key), m_value(value) {}
    explicit PairPtrConverter(std::pair<K, V*>* pair) : m_key(&pair->first), m_value(&pair->second)
    {}
    explicit PairPtrConverter(std::pair<const K, V*>* pair)
        : m_key(const_cast<K*>(&pair->first)), m_value(&pair->second)
    {}

    int SerializeStruct(SerializationStream& stream, const char*, int, void*, long) override
    {
        stream.Serialize(*m_key, "Key");
        PointerConverter<V*> value(m_value);
        value.Serialize(stream, "Value", nullptr, 0);
        return 0;
    }

    std::string GetPortableName() const override
    {
        return "VxSerialization::PairPtrConverter<" + PortableTypeName(typeid(K)) + ", " +
               PortableTypeName(typeid(V*)) + ">";
    }

    K* m_key;
    V** m_value;
};

// An ordered map stored as a container with one pair per entry. Read keeps an entry that the
// map already holds and drops the stored one.
template <typename K, typename V, typename PairConv>
class MapConverter : public Converter
{
public:
    using Map = std::map<K, V>;

    explicit MapConverter(Map* value) : m_value(value) {}

    int Read(SerializationStream& stream, const char* key, void* context, long occurrence) override
    {
        unsigned long storedCount = 0;
        const std::string pairType = PortableTypeName(typeid(std::pair<K, V>));
        stream.BeginContainer(key, storedCount, pairType.c_str(), occurrence);
        try {
            int count = stream.GetContainerSize();
            int next = 0;
            while (next < count) {
                // A fresh pair per item: a field missing from one entry must not inherit the
                // value of the entry before it.
                std::pair<K, V> entry{};
                PairConv converter(&entry);
                // The value is read into this temporary; its address means nothing later.
                try {
                    stream.ReadNextContainerItem(converter, next, count, context);
                } catch (...) {
                    if constexpr (std::is_base_of_v<Serializable, V>)
                        stream.ForgetObject(&entry.second);
                    throw;
                }
                if constexpr (std::is_base_of_v<Serializable, V>)
                    stream.ForgetObject(&entry.second);
                // try_emplace leaves the entry untouched when the key is taken.
                [[maybe_unused]] const bool inserted =
                    m_value->try_emplace(entry.first, std::move(entry.second)).second;
                if constexpr (std::is_pointer_v<V>) {
                    if (!inserted && entry.second)
                        stream.DiscardObject(entry.second);
                }
            }
        } catch (...) {
            stream.EndContainer();
            throw;
        }
        stream.EndContainer();
        return 0;
    }

    int Write(SerializationStream& stream, const char* key, void* context) override
    {
        unsigned long count = static_cast<unsigned long>(m_value->size());
        const std::string pairType = PortableTypeName(typeid(std::pair<K, V>));
        stream.BeginContainer(key, count, pairType.c_str(), 0);
        for (auto& entry : *m_value) {
            PairConv converter(&entry);
            stream.WriteContainerItem(converter, context);
        }
        stream.EndContainer();
        return 0;
    }

    Map* m_value;
};

// --- base-class parts ---------------------------------------------------------------------

template <typename T>
class BaseConverter : public DerivationConverter
{
public:
    explicit BaseConverter(T* object) : m_object(object) {}

    // The base class's own Serialize, not the overriding one.
    int BaseSerialize(SerializationStream& stream, int version, void* context) override
    {
        return m_object->T::Serialize(stream, version, context);
    }

    std::string GetBaseClassName() const override { return PortableTypeName(typeid(T)); }

    T* m_object;
};

} // namespace VxSerialization
