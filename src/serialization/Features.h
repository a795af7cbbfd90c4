#pragma once

// Typed settings: a named value of one of a few types, found by name in a table that owns
// its settings and saves itself as one XML document. The user's preferences are such a
// table. A setting is stored with its class name ("FeatureT<bool>", ...), so a table read
// back holds each setting in the type it was written with.

#include "foundation/FileList.h"
#include "foundation/FileLocation.h"
#include "foundation/VxGeometry.h"
#include "foundation/VxRGBColor.h"
#include "foundation/tstring.h"
#include "serialization/SelfSerializable.h"

#include <cstdint>
#include <map>

namespace VxSerialization {
class ObjectFactory;
}

class Feature : public VxSerialization::Serializable
{
public:
    Feature();
    Feature(const tstring& name, const tstring& description);
    ~Feature() override;

    // "Name", "Description" and "FeatureType", all required.
    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;
    // The name, a tab, the description.
    virtual tstring ToString();
    virtual int32_t FeatureType();

    const tstring& GetName() const { return m_name; }
    const tstring& GetDescription() const { return m_description; }

protected:
    tstring m_name;
    tstring m_description;
    int32_t m_kind = -1;
};

// The value is public: the preference accessors read and change it in place. Instances: bool,
// int32_t (stored as "FeatureT<long>"), double, tstring, VxRGBColor, FileList, FileLocation,
// VxRect<int>.
template <typename T>
class FeatureT : public Feature
{
public:
    FeatureT() : m_data() {}
    FeatureT(const tstring& name, const tstring& description, const T& value)
        : Feature(name, description), m_data(value)
    {}

    // The base fields, then the value under "data" (required).
    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;
    // The name, the type name, the value as text and the description, tab separated.
    tstring ToString() override;
    virtual tstring DataToString();

    // The word for the type in ToString: "on/off", "numeric (long int)", ...
    static const wchar_t* TypeName();

    T m_data;
};

extern template class FeatureT<bool>;
extern template class FeatureT<int32_t>;
extern template class FeatureT<double>;
extern template class FeatureT<tstring>;
extern template class FeatureT<VxRGBColor>;
extern template class FeatureT<FileList>;
extern template class FeatureT<FileLocation>;
extern template class FeatureT<VxRect<int>>;

class FeaturesTable : public SelfXMLSerializable
{
public:
    using FeatureMap = std::map<tstring, Feature*>;

    FeaturesTable();
    ~FeaturesTable() override;
    FeaturesTable(const FeaturesTable&) = delete;
    FeaturesTable& operator=(const FeaturesTable&) = delete;

    // The setting of that name, or null.
    Feature* FindFeature(const tstring& name) const;
    // Takes ownership. Replaces (and destroys) a setting of the same name unless it is the
    // same setting; null is ignored.
    void AddFeature(Feature* feature);
    void RemoveAllFeatures();
    const FeatureMap& GetFeatures() const { return m_features; }

    // The map under "Features", one "Key" and "Value" per setting.
    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;

private:
    FeatureMap m_features;
};

// Registers the settings classes; called by RegisterSerializationClasses.
void RegisterSettingsClasses(VxSerialization::ObjectFactory& factory);
