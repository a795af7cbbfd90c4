/*
 * Turns serializable objects into XML text in memory and back, reads and writes raw files, and
 * gives each test its own folder tree and a scripted dialog service. The fixture points the home,
 * XDG and resource folders at that tree, then installs the scripted service and drops the lens
 * manager. A test queues its answers before the code under test asks for them, then inspects the
 * calls logged in the vector the fixture owns. Derived fixtures must call this SetUp before their
 * own work and this TearDown after it.
 */
#pragma once

// Helpers of the lens, settings and package tests: objects to and from XML text, a private
// preferences and resources folder per test, and dialog answers given by the test.

#include "DocTestSupport.h"

#include "document/LensType.h"
#include "foundation/FileLocation.h"
#include "foundation/UIServices.h"
#include "foundation/VxCharConverter.h"
#include "foundation/VxException.h"
#include "foundation/VxExtensionList.h"
#include "image/ImageClasses.h"
#include "platform/fs/VxResources.h"
#include "serialization/SelfSerializable.h"
#include "serialization/StringTarget.h"
#include "serialization/VxCryptor.h"
#include "serialization/XmlSerStream.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLFormatter.hpp>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace settingstest {

namespace fs = std::filesystem;

inline FileLocation Loc(const fs::path& path)
{
    return FileLocation(VxCharConverter::StringToTString(path.string()));
}

inline std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The braces make the end-of-stream iterator. A file that can't be opened gives an empty
    // string, the same result as an empty file.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const fs::path& path, const std::string& bytes)
{
    // Replaces earlier content. The parent folder must already exist, since a stream creates no
    // directories.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

using testsupport::StringTarget;

// The object embedded under key in a document of root "R".
inline std::string WriteEmbedded(VxSerialization::Serializable& object, const char* key,
                                 int rootVersion = 16843008)
{
    EXPECT_EQ(InitXmlSerialization(), 0);
    std::string out;
    XmlSerStream stream(VxSerialization::SerializationStream::SER_WRITE, new StringTarget(out));
    stream.BeginDocument(L"R", rootVersion);
    stream.Serialize(object, key, nullptr, 0);
    stream.EndDocument();
    // The stream is closed before the return because its destructor runs only after the returned
    // string has been formed.
    stream.Close();
    return out;
}

// Fills the caller's object in place; the key must be the one the text was written under.
inline void ReadEmbedded(const std::string& xml, VxSerialization::Serializable& object,
                         const char* key)
{
    EXPECT_EQ(InitXmlSerialization(), 0);
    // The source refers to the bytes of xml without copying them, and it is declared before the
    // stream so that it is destroyed after it.
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(),
                                      "memory");
    XmlSerStream stream(VxSerialization::SerializationStream::SER_READ, &source);
    int version = 0;
    stream.BeginDocument(L"R", version);
    stream.Serialize(object, key, nullptr, 0);
    stream.EndDocument();
    stream.Close();
}

// Writes a lens table file the way the program's own tables are written.
inline void WriteLensTable(const fs::path& path, const std::vector<LensType>& lenses)
{
    LensTypeTable table;
    for (const LensType& lens : lenses)
        table.AddLens(new LensType(lens));
    SystemIDs key(16, SystemIDs::kLensTableKey, 0);
    VxBlowFishCryptor cryptor(key.Get(), 16);
    FileLocation file = Loc(path);
    DocumentXMLSerializable(file).SaveDocument(L"Ambrel_Lens", 1, "LensTypeTable", table, nullptr,
                                               &cryptor);
}

// One logged dialog. A text-only OK dialog has messageId 0 and puts its whole message in lensName.
struct DialogCall
{
    std::string kind;
    int messageId;
    tstring lensName;
};

// Answers come from the queues; an empty queue answers Cancel.
class ScriptedUI : public UIServices
{
public:
    explicit ScriptedUI(std::vector<DialogCall>* calls) : m_calls(calls) {}

    int _ShowException(VxException& e) override
    {
        m_calls->push_back({"Exception", e.GetMessageId(), L""});
        return 0;
    }
    bool _OKCancelDlgInternal(int id, int, const ParamParser*, const ParamParser*) override
    {
        m_calls->push_back({"OKCancel", id, L""});
        // With m_okCancel holding one true, the first dialog returns true and the second false.
        return Pop(m_okCancel, false);
    }
    YesNoCancelAnswer _YesNoCancelDlgInternal(int id, int, const ParamParser*,
                                              const ParamParser*) override
    {
        m_calls->push_back({"YesNoCancel", id, L""});
        return Pop(m_yesNoCancel, YesNoCancelAnswer::Cancel);
    }
    void _OKDlgInternal(int id, int, const ParamParser* params, const ParamParser*) override
    {
        m_calls->push_back({"OK", id, params ? params->Parse(L"#LENS_NAME") : L""});
    }
    // The text-only questions have fixed answers: they are not logged and use up no queued answer.
    bool _OKCancelDlg(tstring, tstring) override { return false; }
    bool _YesNoDlg(tstring, tstring) override { return false; }
    YesNoCancelAnswer _YesNoCancelDlg(tstring, tstring) override
    {
        return YesNoCancelAnswer::Cancel;
    }
    void _OKDlg(tstring message, tstring) override { m_calls->push_back({"OK", 0, message}); }
    bool _FindFileOrFolderDlg(int, const ParamParser*, tstring*, bool, tstring*) override
    {
        return false;
    }
    FileLocation* _SaveFileDlg(tstring, FileLocation*, int, const void* kinds, int*) override
    {
        m_savedKinds.clear();
        // The list ends at the entry whose nameId is 0, and a null list counts as empty. The kinds
        // are recorded before the answer is chosen, so a cancelled dialog leaves them too.
        for (auto* k = static_cast<const PopupTypeAndExtensions*>(kinds); k && k->nameId != 0; ++k)
            m_savedKinds.emplace_back(k->nameId, k->extensions ? k->extensions[0] : tstring());
        if (m_saveAs.empty())
            return nullptr;
        auto* chosen = new FileLocation(m_saveAs.front());
        m_saveAs.pop_front();
        return chosen;
    }
    int _GenericDlg(tstring, tstring, int, tstring*, tstring*, tstring*) override { return -1; }

    std::deque<bool> m_okCancel;
    std::deque<YesNoCancelAnswer> m_yesNoCancel;
    std::deque<FileLocation> m_saveAs;
    // The kinds the last save dialog offered: name id and first extension of each.
    std::vector<std::pair<int32_t, tstring>> m_savedKinds;

private:
    template <typename T>
    static T Pop(std::deque<T>& queue, T fallback)
    {
        if (queue.empty())
            return fallback;
        // Copied out first, because pop_front destroys the element that front refers to.
        T value = queue.front();
        queue.pop_front();
        return value;
    }
    std::vector<DialogCall>* m_calls;
};

// A fresh folder per test with "res" for the shipped resources and the XDG folders; the lens
// manager starts over in each test.
class SettingsTest : public doctest::DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        static const bool s_imageClasses = [] {
            RegisterImageClasses();
            return true;
        }();
        (void)s_imageClasses;
        // A failure here leaves SetUp with m_root still empty. Googletest then skips the test body
        // but still runs TearDown, whose remove_all finds nothing to delete.
        ASSERT_EQ(InitXmlSerialization(), 0);
        // The process id keeps apart test processes running at once; remove_all clears what an
        // earlier run with the same id and name left behind.
        m_root = fs::temp_directory_path() /
                 ("vxsettings-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "res");
        fs::create_directories(m_root / "config");
        fs::create_directories(m_root / "data");
        fs::create_directories(m_root / "cache");
        // The variables belong to the whole process and outlast TearDown; the next SetUp
        // overwrites them.
        setenv("HOME", m_root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (m_root / "cache").c_str(), 1);
        SetVxResourceFolder((m_root / "res").string());
        m_ui = new ScriptedUI(&m_calls);
        UIServices::SetUIServices(m_ui);
        // Comes after the folders are switched, so that no instance made under earlier ones is
        // carried into the test.
        LensTypeManager::DestroyInstance();
    }

    void TearDown() override
    {
        // Goes first, while the dialog service and resource folder are still in place.
        LensTypeManager::DestroyInstance();
        UIServices::SetUIServices(nullptr);
        SetVxResourceFolder("");
        std::error_code ec;
        // The error_code form reports a failed removal without throwing, so the base TearDown
        // still runs its registry check.
        fs::remove_all(m_root, ec);
        DocumentTest::TearDown();
    }

    fs::path CustomTablePath() const
    {
        return fs::path(FileLocation::GetPreferencesFolder().GetPosixPath()) / ".cl.xml";
    }

    fs::path m_root;
    std::vector<DialogCall> m_calls;
    ScriptedUI* m_ui = nullptr;
};

} // namespace settingstest
