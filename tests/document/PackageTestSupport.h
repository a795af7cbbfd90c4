#pragma once

// The documents of the package tests: the real document, told apart by the name of its one
// layer, and a minimal element standing in for it where a test needs data files written
// beside the XML file at points it can fail or be killed at.

#include "SettingsTestSupport.h"

#include "document/Element.h"
#include "document/ElementManager.h"
#include "document/LenticularImage.h"
#include "document/VxLayer.h"
#include "foundation/VxFile.h"
#include "serialization/Converters.h"

#include <map>
#include <string>
#include <vector>

namespace packagetest {

using namespace settingstest;

class StandIn : public Element
{
public:
    OSType GetPackageOSType() override { return 0x6C446F63; } // 'lDoc'
    OSType GetXmlOSType() override { return 0x6C446F63; }
    tstring GetFileExtension() override { return L"ldoc"; }
    int GetFileTypeNameID() override { return 10156; }
    FileLocation GetTemporaryFolderForElement() const override
    {
        return FileLocation::GetVxUnsavedDocumentsDirectory();
    }

    int Serialize(VxSerialization::SerializationStream& stream, int version, void* context) override
    {
        VxSerialization::BaseConverter<Element> base(this);
        stream.Serialize(base, "element", context);
        stream.Serialize(m_text, "text", tstring(), true);
        int count = static_cast<int>(m_parts.size());
        stream.Serialize(count, "parts", 0, true);
        const fs::path folder(
            stream.GetSerializationTarget()->GetLocation().GetParent().GetPosixPath());
        if (stream.IsWriting()) {
            for (int i = 0; i < count; ++i) {
                if (ms_failAtPart == i)
                    throw ErrorException(VX_LOC, CANT_CREATE_FILE_ERR);
                WriteBytes(folder / ("part" + std::to_string(i) + ".bin"), m_parts[i]);
                if (ElementManager::ms_saveStepHook)
                    ElementManager::ms_saveStepHook(1000 + i);
            }
        } else {
            m_parts.clear();
            for (int i = 0; i < count && i < 16; ++i)
                m_parts.push_back(ReadBytes(folder / ("part" + std::to_string(i) + ".bin")));
        }
        (void)version;
        return 0;
    }

    tstring m_text;
    std::vector<std::string> m_parts;
    static inline int ms_failAtPart = -1;
};

// A real document whose text is the name of its one layer.
inline LenticularImage* NewDocument(const wchar_t* text)
{
    auto* doc = new LenticularImage();
    auto* layer = new VxLayer();
    layer->SetDocument(doc);
    doc->InsertGraphicalObject(layer, nullptr);
    layer->SetName(text);
    return doc;
}

inline tstring TextOf(Element* element)
{
    auto* doc = dynamic_cast<LenticularImage*>(element);
    if (!doc || doc->GetNumberOfGraphicalObjects() != 1)
        return L"<not a document of one layer>";
    return doc->GetGraphicalObject(0)->GetName();
}

inline void SetText(Element* element, const wchar_t* text)
{
    dynamic_cast<LenticularImage&>(*element).GetGraphicalObject(0)->SetName(text);
}

inline void RegisterStandIn()
{
    static const bool s_done = [] {
        VxSerialization::ObjectFactory::GetGlobalObjectFactory().RegisterClass<StandIn>(
            "TestStandIn", 1, 1);
        return true;
    }();
    (void)s_done;
}

// Every file and folder below root with its bytes ("<dir>" for folders).
inline std::map<std::string, std::string> Snapshot(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        files[relative] = entry.is_directory() ? "<dir>" : ReadBytes(entry.path());
    }
    return files;
}

class PackageTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        RegisterStandIn();
        StandIn::ms_failAtPart = -1;
        ElementManager::ms_saveStepHook = nullptr;
    }
    void TearDown() override
    {
        ElementManager::DestroyInstance();
        ElementManager::ms_saveStepHook = nullptr;
        StandIn::ms_failAtPart = -1;
        SettingsTest::TearDown();
    }

    static StandIn* NewStandIn(const wchar_t* text, std::vector<std::string> parts)
    {
        auto* doc = new StandIn();
        doc->m_text = text;
        doc->m_parts = std::move(parts);
        return doc;
    }

    // A saved package at path holding text and parts; nothing stays open.
    void MakeSavedPackage(const fs::path& path, const wchar_t* text,
                          std::vector<std::string> parts = {"one", "two"})
    {
        FileLocation location = Loc(path);
        ElementLink link(NewStandIn(text, std::move(parts)), &location);
        ElementManager::GetInstance()->SaveElement(*link.GetElement(), false);
    }

    // A saved package at path holding a real document of that text; nothing stays open.
    void MakeSavedDocument(const fs::path& path, const wchar_t* text)
    {
        FileLocation location = Loc(path);
        ElementLink link(NewDocument(text), &location);
        ElementManager::GetInstance()->SaveElement(*link.GetElement(), false);
    }

    static StandIn* Doc(ElementLink& link) { return dynamic_cast<StandIn*>(link.GetElement()); }
    static tstring Text(ElementLink& link) { return TextOf(link.GetElement()); }
};

} // namespace packagetest
