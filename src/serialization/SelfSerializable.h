#pragma once

// One stored object in one file. A self-serializing object knows its file, the name of the
// document's root and the key of its own element, and saves and loads itself;
// DocumentXMLSerializable does the same for an object that does not carry its file.
//
// Saving never touches the old file until the new one is complete: the document is written
// into a new file beside it, flushed and renamed over it, so a failed save leaves the
// previous content as it was. Every failure comes back as an ErrorException with the file's
// full path as "FILE".

#include "foundation/FileLocation.h"
#include "foundation/tstring.h"
#include "serialization/SerializationStream.h"
#include "serialization/XmlSerStream.h"

#include <xercesc/framework/XMLFormatter.hpp>

#include <exception>
#include <memory>
#include <string>

class VxCryptor;
class VxFile;

namespace VxSerialization {

class SelfSerializable : public virtual Serializable
{
public:
    SelfSerializable();
    // fileType carries the four-character type a new file receives.
    SelfSerializable(const FileLocation& location, const std::wstring& documentName,
                     const std::string& objectName, void* fileType, void* context,
                     VxCryptor* cryptor);
    ~SelfSerializable() override;

    // Stores nothing; derived classes store their fields.
    int Serialize(SerializationStream& stream, int version, void* context) override;
    // The word that messages use for the kind of object.
    virtual tstring GetTypeName();
    // Written on the root element.
    virtual int GetDocumentVersion();
    // Here: only checks that the file exists (CANT_FIND_FILE_ERR).
    virtual void LoadSelf(const FileLocation& location, const std::wstring& documentName,
                          const std::string& objectName, void* context, VxCryptor* cryptor);
    // Here: nothing.
    virtual void SaveSelf(const FileLocation& location, const std::wstring& documentName,
                          const std::string& objectName, void* fileType, void* context,
                          VxCryptor* cryptor);
    // With the object's own file, names, context and cryptor; LOGICAL_ERROR without a file.
    virtual void Load();
    virtual void Save();

protected:
    std::unique_ptr<FileLocation> m_location;
    std::wstring m_documentName;
    std::string m_objectName;
    void* m_fileType = nullptr;
    void* m_context = nullptr;
    VxCryptor* m_cryptor = nullptr;
};

} // namespace VxSerialization

class SelfXMLSerializable : public VxSerialization::SelfSerializable
{
public:
    SelfXMLSerializable() = default;
    SelfXMLSerializable(const FileLocation& location, const std::wstring& documentName,
                        const std::string& objectName, void* fileType, void* context,
                        VxCryptor* cryptor);

    // Without a cryptor the file is plain XML; with one it is framed and enciphered.
    void SaveSelf(const FileLocation& location, const std::wstring& documentName,
                  const std::string& objectName, void* fileType, void* context,
                  VxCryptor* cryptor) override;
    // A plain file is read as plain XML even when a cryptor is given. A file that does not
    // parse (damaged, cut short, another key) fails with LOAD_NOT_ELEMENT_FILE; the
    // framework's statuses become LOAD_VERSION_ERR, LOAD_NOT_ELEMENT_FILE or
    // LOAD_ELEMENT_ERR.
    void LoadSelf(const FileLocation& location, const std::wstring& documentName,
                  const std::string& objectName, void* context, VxCryptor* cryptor) override;
};

class DocumentXMLSerializable
{
public:
    // The location must outlive this object.
    explicit DocumentXMLSerializable(FileLocation& location);

    // Creates the file when it is not there yet.
    void SaveDocument(const std::wstring& documentName, int version, const std::string& objectName,
                      VxSerialization::Serializable& object, void* context, VxCryptor* cryptor);
    // The object is read with no context; the stored document version is not returned.
    // Statuses of the framework become SERIALIZATION_ERROR with "ErrorStatus".
    void LoadDocument(const std::wstring& documentName, int version, const std::string& objectName,
                      VxSerialization::Serializable& object, VxCryptor* cryptor);

private:
    FileLocation& m_location;
};

// Writes the document into its file. The file is truncated when opened; every write is
// checked, and the first failure is kept (the XML library cannot carry it) and raised by
// Finish, which also forces the data to the disk and closes the file.
class MacFileXMLFormatTarget : public xercesc::XMLFormatTarget, public VxFileFormatTarget
{
public:
    // CANT_CREATE_FILE_ERR when the file cannot be opened for writing.
    explicit MacFileXMLFormatTarget(const FileLocation& location);
    ~MacFileXMLFormatTarget() override;

    void writeChars(const XMLByte* const toWrite, const XMLSize_t count,
                    xercesc::XMLFormatter* const formatter) override;
    VxFile* GetTargetFile() override { return m_file.get(); }

    void Finish();

private:
    std::unique_ptr<VxFile> m_file;
    std::exception_ptr m_failure;
};
