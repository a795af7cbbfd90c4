/*
 * Keeps document elements in packages, folders with their own files, and counts the links that
 * share an element. An Element knows its package and takes nested packages along when it moves; an
 * ElementLink remembers a package path and turns it into a loaded Element on first use. Linking,
 * unlinking and saving go through the single ElementManager. Serializing a link handles its path
 * alone, so reading one does not load the element behind it.
 */
#include "document/Element.h"

#include "document/ElementManager.h"
#include "foundation/UIServices.h"
#include "foundation/VxException.h"
#include "foundation/VxExtensionList.h"
#include "imageio/VxFilePtr.h"
#include "serialization/Converters.h"
#include "serialization/FileLocationSerialization.h"

using VxSerialization::SerializationStream;

// --- Element::ElementFileRefInfo --------------------------------------------------------------

int Element::ElementFileRefInfo::Serialize(SerializationStream& stream, int, void*)
{
    FileLocation& location = *this;
    FileLocationConverter record(&location);
    stream.Serialize(record, "FileLocation", nullptr);
    stream.Serialize(isContained, "isContained", false, true);
    int count = refCount;
    stream.Serialize(count, "refCount", 0, true);
    refCount = count;
    // Has to follow the read of isContained, which decides whether the path must be a relative one
    // and gets checked; other paths stay as stored.
    if (stream.IsReading() && isContained)
        SetFullFileName(VxSerialization::CheckedRelativePath(GetFullName()));
    return 0;
}

// --- Element ----------------------------------------------------------------------------------

Element::Element() = default;

Element::~Element() = default;

int Element::Serialize(SerializationStream& stream, int, void* context)
{
    // On reading, context must be a FileLocation pointer, as the cast is unchecked.
    // ElementLink::Serialize expects an Element pointer instead.
    if (stream.IsReading() && context)
        m_package = *static_cast<FileLocation*>(context);
    stream.Serialize(m_name, "m_name", tstring(), true);
    using FilesConverter =
        VxSerialization::MapConverter<tstring, ElementFileRefInfo,
                                      VxSerialization::PairConverter<tstring, ElementFileRefInfo>>;
    if (stream.IsReading()) {
        m_usedFiles.clear();
        FilesConverter files(&m_usedFiles);
        try {
            stream.Serialize(files, "usedFiles", nullptr);
        } catch (const VxSerialization::SerializeErr& e) {
            // A record without usedFiles is accepted and leaves the map empty; other errors go on
            // to the caller.
            if (e.GetStatus() != VxSerialization::SER_MISSING)
                throw;
        }
    } else {
        // Entries whose count is not above zero are left out of the stored map but stay in
        // m_usedFiles.
        UsedFiles inUse;
        for (const auto& [key, info] : m_usedFiles) {
            if (info.refCount > 0)
                inUse.emplace(key, info);
        }
        FilesConverter files(&inUse);
        stream.Serialize(files, "usedFiles", nullptr);
    }
    return 0;
}

// Nested packages keep their relative path: when /a/P becomes /b/Q, a linked /a/P/Contents/S
// becomes /b/Q/Contents/S, while packages outside /a/P stay put. The manager is told last, after
// the nested elements have reported their own moves.
void Element::ChangeElementPackage(const FileLocation& newPackage)
{
    const FileLocation oldPackage = m_package;
    m_package = newPackage;
    std::vector<ElementLink*> links;
    GetUsedElementLinks(links);
    for (ElementLink* link : links) {
        // Testing *link loads the element if needed; one that cannot be loaded is passed over.
        if (!link || !*link)
            continue;
        Element* sub = link->GetElement();
        if (sub->GetPackage().IsContainedIn(oldPackage)) {
            const tstring relative = sub->GetPackage().GetRelativeTo(oldPackage);
            sub->ChangeElementPackage(FileLocation(newPackage, relative));
        }
    }
    ElementManager::GetInstance()->ElementPackageChanged(*this, oldPackage);
}

void Element::GetUsedElementLinks(std::vector<ElementLink*>&) {}

bool Element::IsInTemporaryLocation()
{
    // The separator is stripped so that equal folders compare equal. Only a package directly in
    // the temporary folder counts, not one deeper down.
    tstring parent = m_package.GetPath();
    FileLocation::RemoveLastSeparator(&parent);
    return parent == GetTemporaryFolderForElement().GetFullName();
}

FileLocation Element::GetElementXMLFile() const
{
    return ElementManager::GetElementDataXmlFile(m_package);
}

FileLocation Element::GetElementContentsDir() const
{
    return FileLocation(m_package, L"Contents");
}

FileLocation Element::ContentRelative2Absolute(const FileLocation& relative) const
{
    return FileLocation(GetElementContentsDir(), relative.GetFullName());
}

bool Element::SelectFileAndSave(int dialogKey, FileLocation* startFolder)
{
    // The dialog offers the element's own kind: without a kind it would not open at all.
    const tstring extensions[] = {GetFileExtension(), tstring()};
    const PopupTypeAndExtensions kinds[] = {{GetFileTypeNameID(), nullptr, extensions},
                                            {0, nullptr, nullptr}};
    std::unique_ptr<FileLocation> chosen(
        UIServices::SaveFileDlg(m_name, startFolder, dialogKey, kinds, nullptr));
    if (!chosen)
        return false;

    ElementManager* manager = ElementManager::GetInstance();
    // Saving over a package that another open document holds would pull its files away
    // from under it.
    if (Element* holder = manager->FindElement(*chosen); holder && holder != this)
        throw ErrorException(VX_LOC, CANT_CREATE_FILE_ERR, FileParams(*chosen));

    // Read now, because ChangeElementPackage overwrites m_package and the clean-up at the end
    // needs both values.
    const FileLocation oldPackage = m_package;
    const bool wasTemporary = IsInTemporaryLocation();
    if (chosen->GetCanonical() != oldPackage.GetCanonical()) {
        FileLocation folder = *chosen;
        // The folder is made before the switch, so a failure leaves the element at its old
        // package.
        if (!folder.IsExisting() && !folder.CreateFolder(0, FileLocation::kVxCreator, false))
            throw ErrorException(VX_LOC, CANT_CREATE_FOLDER_ERR, FolderParams(folder));
        ChangeElementPackage(*chosen);
    }
    m_name = m_package.GetName(true);
    manager->SaveElement(*this, false);
    // Not reached when SaveElement throws, so the temporary package outlives a failed save.
    if (wasTemporary && m_package != oldPackage) {
        FileLocation old = oldPackage;
        if (old.IsExisting())
            old.DeleteFile(true);
    }
    return true;
}

// --- ElementLink ------------------------------------------------------------------------------

ElementLink::ElementLink() = default;

ElementLink::ElementLink(const FileLocation& package) : m_elementPackage(package) {}

ElementLink::ElementLink(Element* element, FileLocation* location)
{
    if (!element)
        return;
    ElementManager* manager = ElementManager::GetInstance();
    const bool hadPackage =
        element->m_package.GetFullName() != L" " && !element->m_package.GetFullName().empty();
    if (!hadPackage) {
        if (location) {
            element->m_package = *location;
        } else {
            const FileLocation folder = manager->GetTemporaryFolderForElement(*element);
            element->m_package = FileLocation::CreateTemporaryFileLocation(&folder, L"", L"_tmp");
        }
        manager->CreateElementPackage(*element);
        element->SetNeedsSave(true);
    }
    m_elementPackage = element->m_package;
    manager->AddNewElement(element);
    ++element->m_linkCount;
    m_element = element;
    // An element that had a package is moved only now, once it is registered and linked; one
    // without was given location directly.
    if (hadPackage && location)
        element->ChangeElementPackage(*location);
}

ElementLink::ElementLink(const ElementLink& other) : VxSerialization::Serializable()
{
    *this = other;
}

ElementLink& ElementLink::operator=(const ElementLink& other)
{
    if (this == &other)
        return *this;
    UnLink();
    m_elementPackage = other.m_elementPackage;
    m_element = other.m_element;
    if (m_element)
        ++m_element->m_linkCount;
    // A failed load is not inherited: the copy tries for itself.
    m_loadFailed = false;
    return *this;
}

ElementLink::~ElementLink()
{
    try {
        UnLink();
    } catch (VxException& e) {
        UIServices::ShowException(e);
    }
}

Element* ElementLink::Link(bool throwErrors)
{
    if (m_element)
        return m_element;
    // A failed load is remembered, so repeated tests do not retry; a caller that asks for errors
    // does try again.
    if (m_loadFailed && !throwErrors)
        return nullptr;
    Element* element = ElementManager::GetInstance()->Link(m_elementPackage, throwErrors);
    m_element = element;
    m_loadFailed = element == nullptr;
    return element;
}

ElementLink::operator bool()
{
    if (!m_element && !m_loadFailed)
        Link(false);
    return m_element != nullptr;
}

void ElementLink::UnLink()
{
    if (!m_element)
        return;
    Element* element = m_element;
    // The element may have moved since it was linked, and a later Link needs its present path.
    m_elementPackage = element->m_package;
    // Cleared before the manager is called, so if that throws the destructor does not unlink a
    // second time.
    m_element = nullptr;
    ElementManager::GetInstance()->UnLink(element);
}

int ElementLink::Serialize(SerializationStream& stream, int, void* context)
{
    FileSearchInfo search(FileSearchInfo::kSearchFoldersOnly);
    if (auto* holder = static_cast<Element*>(context)) {
        tstring relative;
        // For a package /h/Contents/sub/E and the contents folder /h/Contents this is sub. Reading
        // joins it to the holder's present contents folder as a place to search, so the linked
        // package can be found after the holder has moved.
        if (stream.IsWriting())
            relative = m_elementPackage.GetParent().GetRelativeTo(holder->GetElementContentsDir());
        stream.Serialize(relative, "relToParentPath", tstring(), true);
        if (stream.IsReading()) {
            // Like every stored path, the linked package's folder stays inside the holder's.
            relative = VxSerialization::CheckedRelativePath(relative);
            tstring folder = holder->GetElementContentsDir().GetFullName() +
                             FileLocation::ms_pathSeparatorChar + relative;
            FileLocation::MakeCanonical(&folder);
            search.AddSearchFolder(folder);
        }
    }
    FileLocationConverter record(&m_elementPackage);
    stream.Serialize(record, "m_elementPackage", &search);
    return 0;
}
