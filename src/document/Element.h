#pragma once

// Anything stored as a package on disk (the lenticular document is the one kind), and the
// counted links through which windows and other elements hold one.

#include "foundation/FileLocation.h"
#include "foundation/tstring.h"
#include "serialization/SerializationStream.h"

#include <cstdint>
#include <map>
#include <vector>

class ElementLink;

class Element : public virtual VxSerialization::Serializable
{
public:
    // One file the element uses: relative to "Contents" when contained, else absolute.
    class ElementFileRefInfo : public FileLocation, public VxSerialization::Serializable
    {
    public:
        ElementFileRefInfo() = default;
        ElementFileRefInfo(const FileLocation& location, bool contained, int refCount)
            : FileLocation(location), isContained(contained), refCount(refCount)
        {}
        // A contained entry whose path could leave the package fails with LOAD_ELEMENT_ERR.
        int Serialize(VxSerialization::SerializationStream& stream, int version,
                      void* context) override;

        bool isContained = false;
        int32_t refCount = 0;
    };
    using UsedFiles = std::map<tstring, ElementFileRefInfo>;

    Element();
    ~Element() override;

    // Reading with a context (the package being loaded, a FileLocation*) takes the package
    // location from it. Entries nobody uses any more are not written.
    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;

    virtual OSType GetPackageOSType() = 0;
    virtual OSType GetXmlOSType() = 0;
    virtual tstring GetFileExtension() = 0;
    virtual int GetFileTypeNameID() = 0;
    virtual FileLocation GetTemporaryFolderForElement() const = 0;
    // Moves the element (and sub-elements inside its package) in memory; nothing moves on
    // disk until the next save.
    virtual void ChangeElementPackage(const FileLocation& newPackage);
    virtual void GetUsedElementLinks(std::vector<ElementLink*>& links);
    virtual bool GetNeedsSave() { return m_needsSave; }
    virtual void SetNeedsSave(bool needsSave) { m_needsSave = needsSave; }
    // True while the package lies directly in the element's temporary folder.
    virtual bool IsInTemporaryLocation();

    FileLocation GetElementXMLFile() const;
    FileLocation GetElementContentsDir() const;
    FileLocation ContentRelative2Absolute(const FileLocation& relative) const;
    // Save-as. False when the user cancelled; errors of the save propagate.
    bool SelectFileAndSave(int dialogKey, FileLocation* startFolder);

    const tstring& GetName() const { return m_name; }
    void SetName(const tstring& name) { m_name = name; }
    const FileLocation& GetPackage() const { return m_package; }
    void SetPackage(const FileLocation& package) { m_package = package; }
    UsedFiles& GetUsedFiles() { return m_usedFiles; }
    int32_t GetLinkCount() const { return m_linkCount; }

protected:
    tstring m_name;
    FileLocation m_package;
    bool m_needsSave = false;
    UsedFiles m_usedFiles;

private:
    friend class ElementManager;
    friend class ElementLink;
    int32_t m_linkCount = 0;
};

class ElementLink : public VxSerialization::Serializable
{
public:
    ElementLink();
    explicit ElementLink(const FileLocation& package);
    // A new element without a package gets one: at `location`, else a fresh "_tmp" package in
    // its temporary folder.
    ElementLink(Element* element, FileLocation* location);
    ElementLink(const ElementLink& other);
    ElementLink& operator=(const ElementLink& other);
    ~ElementLink() override;

    Element* Link(bool throwErrors);
    explicit operator bool();
    void UnLink();

    // The context is the element holding the link; the package is stored by name and found
    // again relative to that element's "Contents".
    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;

    const FileLocation& GetPackage() const { return m_elementPackage; }
    Element* GetElement() const { return m_element; }
    bool HasLoadFailed() const { return m_loadFailed; }

private:
    FileLocation m_elementPackage;
    Element* m_element = nullptr;
    bool m_loadFailed = false;
};

template <class T>
class TElementLink : public ElementLink
{
public:
    using ElementLink::ElementLink;
    TElementLink() = default;

    T* LinkTyped(bool throwErrors) { return dynamic_cast<T*>(Link(throwErrors)); }
    T* Get() const { return dynamic_cast<T*>(GetElement()); }
};
