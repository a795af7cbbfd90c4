#pragma once

// The user's settings for the whole process: one table of typed settings and the file that
// holds it, plain XML in the XDG config folder. Every reader passes its own default, used
// whenever a setting is absent or stored with another type, so a missing or damaged file
// never stops the program. Main thread only.

#include "foundation/FileList.h"
#include "foundation/FileLocation.h"
#include "foundation/Observer.h"
#include "foundation/VxRGBColor.h"
#include "serialization/Features.h"

class Preferences : public Observable
{
public:
    static constexpr const wchar_t* kFileName = L"Re2D-uv-3O Preferences";
    static constexpr const wchar_t* kDocumentName = L"PreferencesDoc";
    static constexpr const char* kObjectName = "Preferences";

    static Preferences& GetInstance();

    // The preferences folder joined with kFileName.
    static FileLocation GetDefaultLocation();

    // A failure never stops the program: after a failed load the table keeps what was read,
    // after a failed save the settings stay in memory and the previous file is untouched.
    // Both return false then, for the callers that tell the user.
    bool Load();
    bool Save();

    template <typename T>
    T GetFeatureValueT(const tstring& name, const T& defaultValue) const
    {
        auto* feature = dynamic_cast<FeatureT<T>*>(m_features.FindFeature(name));
        return feature ? feature->m_data : defaultValue;
    }

    // Changes a setting of that type in place, or puts a new one in place of whatever the
    // name held. Neither saves nor notifies.
    template <typename T>
    void SetFeatureValueT(const tstring& name, const T& value)
    {
        if (auto* feature = dynamic_cast<FeatureT<T>*>(m_features.FindFeature(name)))
            feature->m_data = value;
        else
            m_features.AddFeature(new FeatureT<T>(name, tstring(), value));
    }

    // The setting of that name and type; when there is none, null, or with create a new one
    // holding the default. Valid until the setting is replaced or the table cleared.
    template <typename T>
    FeatureT<T>* GetFeatureT(const tstring& name, const T& defaultValue, bool create)
    {
        if (auto* feature = dynamic_cast<FeatureT<T>*>(m_features.FindFeature(name)))
            return feature;
        if (!create)
            return nullptr;
        auto* feature = new FeatureT<T>(name, tstring(), defaultValue);
        m_features.AddFeature(feature);
        return feature;
    }

    VxRGBColor GetColor(const tstring& name, const VxRGBColor& defaultValue) const
    {
        return GetFeatureValueT<VxRGBColor>(name, defaultValue);
    }
    void SetColor(const tstring& name, const VxRGBColor& value)
    {
        SetFeatureValueT<VxRGBColor>(name, value);
    }
    FeatureT<FileList>* GetFileListFeature(const tstring& name, bool create)
    {
        return GetFeatureT<FileList>(name, FileList(), create);
    }

    FileLocation m_fileLocation;
    FeaturesTable m_features;

private:
    Preferences() = default;
};
