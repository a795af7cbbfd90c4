#pragma once

// The registry of open elements and the keeper of their packages on disk.
//
// A package is "<name>.ldoc/Contents/" with "PkgInfo", ".InternalData", "ElementData.xml" and
// the element's own files; auto-save writes "Contents/Backup/ElementBackup.xml" and its own
// copies. Every save writes the whole new folder into a staging folder beside the live one,
// forces it to the disk and only then swaps it in, so a failure or a crash at any point leaves
// either the old or the new content; opening a package first finishes or rolls back a swap
// that a crash interrupted.
//
// Packages are keyed by their canonical path, so two spellings of one folder are one package.

#include "document/Element.h"
#include "foundation/FileList.h"
#include "foundation/FileLocation.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "serialization/SelfSerializable.h"

class VxBlowFishCryptor;
class VxBlowFishCryptor3;

// The top object of every element file: one pointer to the element.
class ElementSerializer : public SelfXMLSerializable
{
public:
    ElementSerializer(Element* element, bool ownsElement)
        : m_element(element), m_ownsElement(ownsElement)
    {}
    ~ElementSerializer() override;

    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;
    tstring GetTypeName() override { return L"object"; }
    int GetDocumentVersion() override { return 16843008; }

    Element* m_element;
    bool m_ownsElement;
};

class ElementManager
{
public:
    using FileSet = std::set<FileLocation, FileLocationLessWithPath>;

    struct ElementInfo
    {
        Element* element = nullptr;
        FileSet fileList;
        // The package could not be written when it was opened (read-only media or folder):
        // nothing is removed from it and no backup is written into it.
        bool readOnly = false;
    };

    static ElementManager* GetInstance();
    // Ends the manager: elements are destroyed and never-saved scratch packages deleted. The
    // clean-up at quit calls it before GL and Qt go, as elements own textures.
    static void DestroyInstance();

    ElementManager(const ElementManager&) = delete;
    ElementManager& operator=(const ElementManager&) = delete;
    virtual ~ElementManager();

    Element* Link(const FileLocation& package, bool throwErrors);
    void UnLink(Element* element);
    void AddNewElement(Element* element);
    void CreateElementPackage(Element& element);
    void SaveElement(Element& element, bool backup);
    Element* LoadElement(const FileLocation& package, bool throwErrors);
    Element* LoadElementHelper(const FileLocation& package, const FileLocation& xmlFile);
    void ElementPackageChanged(Element& element, FileLocation oldPackage);
    void GetElementFileList(Element& element, FileSet& files);
    FileLocation GetTemporaryFolderForElement(const Element& element);
    bool ElementNeverSaved(Element& element);
    void SetBackupXmlParams(bool openBackupsWithoutAsking)
    {
        m_openBackups = openBackupsWithoutAsking;
    }

    // The element another holder has open at this package (any spelling), or null.
    Element* FindElement(const FileLocation& package) const;
    // True for an element opened from a package that could not be written.
    bool IsReadOnly(Element& element);

    static FileLocation GetElementDataXmlFile(const FileLocation& package);
    static FileLocation GetElementBackupXmlFile(const FileLocation& package);
    static bool PackageContainsBackupXmlFile(const FileLocation& package);

    // Finishes or rolls back a save that a crash interrupted. Called before every load and
    // save; safe on a package in any state.
    static void RecoverPackage(const FileLocation& package);

    // Called at each step of a save with a running number; tests stop the process there.
    static std::function<void(int)> ms_saveStepHook;

private:
    ElementManager();
    static FileLocation Key(const FileLocation& package);
    ElementInfo* Find(Element& element);
    // fromBackup tells whether the element came from the package's backup.
    Element* LoadElement(const FileLocation& package, bool throwErrors, bool& fromBackup);
    void WriteStaging(Element& element, bool backup, const FileLocation& staging);

    std::map<FileLocation, ElementInfo> m_registry;
    bool m_openBackups = false;
    std::unique_ptr<VxBlowFishCryptor3> m_cryptor;
    std::unique_ptr<VxBlowFishCryptor> m_olderCryptor;
    std::vector<FileLocation> m_temporaryFolders;
};
