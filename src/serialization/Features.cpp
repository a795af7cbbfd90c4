/*
 * Gives each setting a class by its value type and runs reading and writing through the same code,
 * with the stream deciding the direction. The table hands its map to the stream, each entry
 * serializes its base fields, and FeatureT then passes m_data to the SerializeData overload chosen
 * by T; DataText and TypeText are chosen the same way for display. The table owns its settings
 * through plain pointers, so whatever drops an entry must also delete it. Reading finds classes by
 * their registered names, so RegisterSettingsClasses has to run first.
 */
#include "serialization/Features.h"

#include "serialization/Converters.h"
#include "serialization/FileLocationSerialization.h"
#include "serialization/GeometryConverters.h"
#include "serialization/ObjectFactory.h"
#include "serialization/VxRGBColorSerialization.h"

#include <iterator>
#include <locale>
#include <sstream>

using VxSerialization::SerializationStream;

// --- Feature ------------------------------------------------------------------------------

Feature::Feature() = default;

Feature::Feature(const tstring& name, const tstring& description)
    : m_name(name), m_description(description)
{}

Feature::~Feature() = default;

int Feature::Serialize(SerializationStream& stream, int, void*)
{
    stream.Serialize(m_name, "Name");
    stream.Serialize(m_description, "Description");
    // The stream works on a plain int. When reading, the copy back below is what carries the
    // stored number into the member.
    int kind = m_kind;
    stream.Serialize(kind, "FeatureType");
    m_kind = kind;
    return 0;
}

tstring Feature::ToString()
{
    return m_name + L"\t" + m_description;
}

// Gives -1 for a setting built by the constructors here; Serialize can replace that with the
// stored number.
int32_t Feature::FeatureType()
{
    return m_kind;
}

// --- FeatureT -----------------------------------------------------------------------------

namespace {

// Every value is required: a setting without its value is damaged.
void SerializeData(SerializationStream& stream, bool& value, void*)
{
    stream.Serialize(value, "data");
}

void SerializeData(SerializationStream& stream, int32_t& value, void*)
{
    int stored = value;
    stream.Serialize(stored, "data");
    value = stored;
}

void SerializeData(SerializationStream& stream, double& value, void*)
{
    stream.Serialize(value, "data");
}

void SerializeData(SerializationStream& stream, tstring& value, void*)
{
    stream.Serialize(value, "data");
}

void SerializeData(SerializationStream& stream, VxRGBColor& value, void* context)
{
    VxRGBColorConverter converter(&value);
    stream.Serialize(converter, "data", context);
}

// The context goes on to each location in the list, where it decides between full paths and names
// looked up in search folders.
void SerializeData(SerializationStream& stream, FileList& value, void* context)
{
    FileListConverter converter(&value);
    stream.Serialize(converter, "data", context);
}

void SerializeData(SerializationStream& stream, FileLocation& value, void* context)
{
    FileLocationConverter converter(&value);
    stream.Serialize(converter, "data", context);
}

void SerializeData(SerializationStream& stream, VxRect<int>& value, void* context)
{
    VxRectConverter<int> converter(&value);
    stream.Serialize(converter, "data", context);
}

// Doubles get the stream's default six significant digits, so 0.1234567 becomes "0.123457". This
// is text for display; stored values do not pass through here.
template <typename T>
tstring Streamed(const T& value)
{
    // Numbers in the "C" form whatever the user's locale.
    std::wostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

tstring DataText(const bool& value)
{
    return value ? L"On" : L"Off";
}

tstring DataText(const int32_t& value)
{
    return Streamed(static_cast<long>(value));
}

tstring DataText(const double& value)
{
    return Streamed(value);
}

tstring DataText(const tstring& value)
{
    return value;
}

tstring DataText(const VxRGBColor& value)
{
    return Streamed(value.red) + L"," + Streamed(value.green) + L"," + Streamed(value.blue);
}

// The text is empty for a list of any length. ToString still writes the tabs on both sides, so the
// description stays in the fourth column.
tstring DataText(const FileList&)
{
    return tstring();
}

tstring DataText(const FileLocation& value)
{
    return value.GetFullName();
}

tstring DataText(const VxRect<int>& value)
{
    // Left 1, top 2, right 3 and bottom 4 give "(1, 2) - (3, 4)".
    return L"(" + Streamed(value.left) + L", " + Streamed(value.top) + L") - (" +
           Streamed(value.right) + L", " + Streamed(value.bottom) + L")";
}

// These overloads use only the type of the argument and never dereference it, which lets the
// static TypeName pass a null pointer when it has no value at hand.
const wchar_t* TypeText(const bool*)
{
    return L"on/off";
}

const wchar_t* TypeText(const int32_t*)
{
    return L"numeric (long int)";
}

const wchar_t* TypeText(const double*)
{
    return L"numeric (floating point)";
}

const wchar_t* TypeText(const tstring*)
{
    return L"text";
}

const wchar_t* TypeText(const VxRGBColor*)
{
    return L"color";
}

const wchar_t* TypeText(const FileList*)
{
    return L"file list";
}

const wchar_t* TypeText(const FileLocation*)
{
    return L"file location";
}

const wchar_t* TypeText(const VxRect<int>*)
{
    return L"integer rect";
}

} // namespace

template <typename T>
const wchar_t* FeatureT<T>::TypeName()
{
    return TypeText(static_cast<const T*>(nullptr));
}

template <typename T>
int FeatureT<T>::Serialize(SerializationStream& stream, int version, void* context)
{
    // Calling the base directly opens no element of its own, so its fields sit beside "data". The
    // version passed on is that of the FeatureT class; the base ignores it.
    Feature::Serialize(stream, version, context);
    SerializeData(stream, m_data, context);
    return 0;
}

template <typename T>
tstring FeatureT<T>::ToString()
{
    // A bool setting "Grid" holding true and described as "Show grid" gives the columns Grid,
    // on/off, On, Show grid.
    return m_name + L"\t" + TypeName() + L"\t" + DataToString() + L"\t" + m_description;
}

template <typename T>
tstring FeatureT<T>::DataToString()
{
    return DataText(m_data);
}

// The member definitions are visible only in this file, so other files link against these
// instances. A new value type needs a line here and in the header, its own SerializeData, DataText
// and TypeText overloads, and a registered name below.
template class FeatureT<bool>;
template class FeatureT<int32_t>;
template class FeatureT<double>;
template class FeatureT<tstring>;
template class FeatureT<VxRGBColor>;
template class FeatureT<FileList>;
template class FeatureT<FileLocation>;
template class FeatureT<VxRect<int>>;

// --- FeaturesTable ------------------------------------------------------------------------

FeaturesTable::FeaturesTable() = default;

FeaturesTable::~FeaturesTable()
{
    RemoveAllFeatures();
}

// The table keeps ownership of the result, so callers must not delete it.
Feature* FeaturesTable::FindFeature(const tstring& name) const
{
    auto it = m_features.find(name);
    return it == m_features.end() ? nullptr : it->second;
}

void FeaturesTable::AddFeature(Feature* feature)
{
    if (!feature)
        return;
    auto it = m_features.find(feature->GetName());
    if (it != m_features.end()) {
        if (it->second != feature)
            delete it->second;
        // The old entry has to go first: emplace does nothing when the key exists, and the new
        // setting would then be neither stored nor owned.
        m_features.erase(it);
    }
    m_features.emplace(feature->GetName(), feature);
}

void FeaturesTable::RemoveAllFeatures()
{
    // Clearing the map frees only its nodes, so the settings are deleted first.
    for (auto& entry : m_features)
        delete entry.second;
    m_features.clear();
}

int FeaturesTable::Serialize(SerializationStream& stream, int, void* context)
{
    VxSerialization::MapConverter<tstring, Feature*,
                                  VxSerialization::PairPtrConverter<tstring, Feature*>>
        converter(&m_features);
    stream.Serialize(converter, "Features", context);
    // Without this step FindFeature's null could not be told from a stored null, and loops over
    // GetFeatures would meet null pointers. The erase call returns the following entry, so the
    // loop never steps on from a removed one.
    if (stream.IsReading()) {
        // An entry whose value is not a setting (another class stored under the key) reads as
        // null; the table holds settings only.
        for (auto it = m_features.begin(); it != m_features.end();)
            it = it->second ? std::next(it) : m_features.erase(it);
    }
    return 0;
}

// --- registration -------------------------------------------------------------------------

void RegisterSettingsClasses(VxSerialization::ObjectFactory& factory)
{
    using namespace VxSerialization;
    factory.RegisterAbstractClass<SelfSerializable>("VxSerialization::SelfSerializable", 1, 1);
    // The second name is accepted when reading; objects are written as "FileLocation".
    factory.RegisterClass<SerializableFileLocation>("FileLocation", 1, 1,
                                                    {"vx_project::FileLocation"});
    factory.RegisterClass<SerializableFileList>("FileList", 1, 1, {"vx_project::FileList"});
    factory.RegisterClass<Feature>("Feature", 1, 1);
    factory.RegisterClass<FeatureT<bool>>("FeatureT<bool>", 1, 1);
    // The name says long although the type is int32_t. It is the text found in stored files, so it
    // must not be changed to match the C++ type.
    factory.RegisterClass<FeatureT<int32_t>>("FeatureT<long>", 1, 1);
    factory.RegisterClass<FeatureT<double>>("FeatureT<double>", 1, 1);
    factory.RegisterClass<FeatureT<tstring>>("FeatureT<tstring>", 1, 1);
    factory.RegisterClass<FeatureT<VxRGBColor>>("FeatureT<VxRGBColor>", 1, 1);
    factory.RegisterClass<FeatureT<FileList>>("FeatureT<FileList>", 1, 1);
    factory.RegisterClass<FeatureT<FileLocation>>("FeatureT<FileLocation>", 1, 1);
    factory.RegisterClass<FeatureT<VxRect<int>>>("FeatureT<VxRect<int> >", 1, 1);
    factory.RegisterClass<FeaturesTable>("FeaturesTable", 1, 1);
}
