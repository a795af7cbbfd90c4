/*
 * Provides the one settings object and turns a VxException from loading or saving into false;
 * other exceptions reach the caller. Both calls use m_fileLocation, which callers set beforehand.
 */
#include "serialization/Preferences.h"

#include "foundation/VxException.h"

Preferences& Preferences::GetInstance()
{
    static Preferences s_instance;
    return s_instance;
}

FileLocation Preferences::GetDefaultLocation()
{
    return FileLocation(FileLocation::GetPreferencesFolder(), kFileName);
}

bool Preferences::Load()
{
    try {
        // These names must match the ones Save passes.
        m_features.LoadSelf(m_fileLocation, kDocumentName, kObjectName, nullptr, nullptr);
    } catch (const VxException&) {
        // Missing or damaged preferences: every reader falls back on its default.
        return false;
    }
    return true;
}

bool Preferences::Save()
{
    try {
        m_features.SaveSelf(m_fileLocation, kDocumentName, kObjectName, nullptr, nullptr, nullptr);
    } catch (const VxException&) {
        return false;
    }
    return true;
}
