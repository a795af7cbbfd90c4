/*
 * Saves and loads one object per XML file, enciphered when a cryptor is given. SelfXMLSerializable
 * and DocumentXMLSerializable both end in WriteDocumentFile and ReadDocumentFile and differ mainly
 * in file type, context and the errors they make of a framework status. When saving, data runs
 * from the object through XmlSerStream and the framing into MacFileXMLFormatTarget; its Finish
 * must come after the stream is closed and before the rename. When loading, framework and parser
 * failures are first noted in local flags and raised only once the stream and its source are
 * destroyed.
 */
#include "serialization/SelfSerializable.h"

#include "foundation/VxException.h"
#include "foundation/VxFile.h"
#include "serialization/VxEncrFraming.h"
#include "serialization/VxFileInputSource.h"

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/XMLException.hpp>

#include <cstdint>

XERCES_CPP_NAMESPACE_USE

using VxSerialization::Serializable;
using VxSerialization::SerializationStream;
using VxSerialization::SerializeErr;
using VxSerialization::SerStatus;

namespace {

// Does not return, so callers can go on as if their check had passed.
[[noreturn]] void RaiseFileError(const tstring& where, int msgId, const FileLocation& location)
{
    ParamParser params;
    params.AddVar(L"FILE", location.GetFullName());
    throw ErrorException(where, msgId, params);
}

// The pointer holds the type code in its own bits and is never dereferenced; a null pointer gives
// 0.
OSType FileTypeCode(void* fileType)
{
    return static_cast<OSType>(reinterpret_cast<uintptr_t>(fileType));
}

// A leftover of a failed save. Its removal is best effort: the failure being reported
// matters more, and a stray temporary file harms nothing.
void RemoveLeftover(FileLocation location)
{
    // This runs while another exception is being handled, and one escaping from here would replace
    // it.
    try {
        if (location.IsExisting())
            location.DeleteFile(true);
    } catch (const VxException&) {}
}

// An error raised by the objects themselves while a document is read or written names no
// file: they do not know it. The reader or writer adds it, and for a stored value that is
// refused, where in the document it stood.
void NameTheFile(VxException& e, const FileLocation& location)
{
    // A name that is already there stays, so an error about some other file keeps pointing at that
    // file.
    if (!e.GetParams().HasVar(L"FILE"))
        e.GetParams().AddVar(L"FILE", location.GetFullName());
}

void NameThePosition(VxException& e, const tstring& position)
{
    // Only LOAD_ELEMENT_ERR gets a position, and an EXT already present is kept. An empty position
    // means the root and is shown as "at /".
    if (e.GetMessageId() == LOAD_ELEMENT_ERR && !e.GetParams().HasVar(L"EXT"))
        e.GetParams().AddVar(L"EXT", L"at " + (position.empty() ? tstring(L"/") : position));
}

// Writes the document into a new file beside destination and renames it over destination
// once it is complete and on disk.
void WriteDocumentFile(const FileLocation& destination, const std::wstring& documentName,
                       int version, const std::string& objectName, Serializable& object,
                       OSType fileType, void* context, VxCryptor* cryptor)
{
    // Checked first, because the folder and the temporary name are both derived from this path.
    if (destination.GetPosixPath().empty())
        RaiseFileError(VX_LOC, CANT_FIND_FILE_ERR, destination);
    // The temporary file goes into the destination's own folder, so the final move stays within
    // one directory.
    const FileLocation folder = destination.GetParent();
    FileLocation staging = FileLocation::CreateTemporaryFileLocation(
        &folder, tstring(), L"." + destination.GetName(true) + L"-");
    bool created = false;
    try {
        // An exception and a false result are treated alike; both end in the error below, which
        // names the destination and not the temporary file.
        created = staging.CreateFile(fileType, false, FileLocation::kVxCreator);
    } catch (const VxException&) {
        created = false;
    }
    if (!created || !staging.IsExisting())
        RaiseFileError(VX_LOC, CANT_CREATE_FILE_ERR, destination);

    try {
        // Declared outside the stream's block because the framing still writes into it while the
        // stream closes. It is also inside the try, so it is already destroyed when the handler
        // below removes the staging file.
        auto file = std::make_unique<MacFileXMLFormatTarget>(staging);
        // The failure is only noted here, so that the error is raised after the stream has been
        // destroyed.
        bool frameworkFailed = false;
        {
            // The stream owns the framing, whose destruction (in Close) writes the last block.
            XmlSerStream stream(
                SerializationStream::SER_WRITE,
                new VxEncrXMLFormatTarget(file.get(), cryptor ? ENCR_MODE_CRYPTOR : ENCR_MODE_PLAIN,
                                          cryptor));
            try {
                int documentVersion = version;
                stream.BeginDocument(documentName.c_str(), documentVersion);
                stream.Serialize(object, objectName.c_str(), context, 0);
                stream.EndDocument();
                // Closing inside the try matters: the last block is written here, and a failure in
                // it must be caught like any other.
                stream.Close();
            } catch (const SerializeErr&) {
                frameworkFailed = true;
            } catch (const XMLException&) {
                frameworkFailed = true;
            } catch (VxException& e) {
                // The object's own error passes through with its message id intact; only the file
                // name is added, and it is the destination's.
                NameTheFile(e, destination);
                throw;
            }
        }
        // The particular framework status is dropped when saving; every one becomes
        // SAVE_ELEMENT_ERR.
        if (frameworkFailed)
            RaiseFileError(VX_LOC, SAVE_ELEMENT_ERR, destination);
        // Write errors kept by writeChars surface only here. Without this call before the move, an
        // incomplete file could replace the good one.
        try {
            file->Finish();
        } catch (const VxException&) {
            // Reported under the name the user knows, not the staging file's.
            RaiseFileError(VX_LOC, CANT_CREATE_FILE_ERR, destination);
        }
        file.reset();
        staging.MoveTo(destination);
    } catch (...) {
        // Reached by every failure after the staging file was created, a failed move included.
        RemoveLeftover(staging);
        throw;
    }
}

// Parses the file (through the framing) and reads object from it. A framework status is
// handed to onStatus after every part of the reader is gone.
template <typename OnStatus>
void ReadDocumentFile(const FileLocation& location, const std::wstring& documentName,
                      const std::string& objectName, Serializable& object, void* context,
                      VxCryptor* cryptor, const tstring& typeName, OnStatus onStatus)
{
    if (!location.IsExisting())
        RaiseFileError(VX_LOC, CANT_FIND_FILE_ERR, location);
    // The parser opens the file itself and would wait for ever on a pipe.
    if (!VxFile(location).Open(VxFile::kReadMode))
        RaiseFileError(VX_LOC, CANT_OPEN_FILE_ERR, location);

    // These three variables carry the outcome out of the try blocks. The initial status is never
    // used, since status is read only when failed is true.
    bool parsed = true;
    bool failed = false;
    SerStatus status = VxSerialization::SER_MISSING;
    try {
        // Only local files: the path is taken as a path, never as a URL.
        VxEncrInputSource source(new VxFileInputSource(location), cryptor);
        // Declared after source, and therefore destroyed before it; the stream holds a pointer to
        // source while it reads.
        XmlSerStream stream(SerializationStream::SER_READ, &source);
        try {
            int version = 0;
            stream.BeginDocument(documentName.c_str(), version);
            // With this flag a missing field that is not optional throws, instead of quietly
            // taking its default value.
            stream.SetFlags(stream.GetFlags() | VxSerialization::SER_REQUIRE_FIELDS);
            stream.Serialize(object, objectName.c_str(), context, 0);
            stream.EndDocument();
        } catch (const SerializeErr& e) {
            failed = true;
            status = e.GetStatus();
        } catch (VxException& e) {
            NameTheFile(e, location);
            // The inner try sits inside the stream's lifetime because the position must be asked
            // for while the stream still exists.
            NameThePosition(e, stream.GetReadPosition());
            throw;
        }
    } catch (const XMLException&) {
        // The XML library reports through several separate exception types, so each needs its own
        // handler to reach the same result.
        parsed = false;
    } catch (const SAXException&) {
        parsed = false;
    } catch (const DOMException&) {
        parsed = false;
    } catch (const OutOfMemoryException&) {
        parsed = false;
    }
    if (!parsed) {
        // Damaged, cut short, or enciphered with another key or cipher; the document loader
        // tells these apart from other failures to retry with its older cryptor.
        ParamParser params;
        params.AddVar(L"FILE", location.GetFullName());
        params.AddVar(L"ELEMENT", typeName);
        throw ErrorException(VX_LOC, LOAD_NOT_ELEMENT_FILE, params);
    }
    // Handled before onStatus, so both ways of loading report an oversized file with the same
    // message.
    if (failed && status == VxSerialization::SER_TOO_LARGE) {
        // Said in the units a person sees in a file browser's size column.
        constexpr double kMegabyte = 1024.0 * 1024.0;
        VxFile file(location);
        // The size serves only the message; if the file cannot be opened again, it is shown as 0.
        const int64_t size = file.Open(VxFile::kReadMode) ? file.GetLength() : 0;
        ParamParser params;
        params.AddVar(L"FILE", location.GetFullName());
        // A file of 1572864 bytes, for instance, is shown as 1.5 MB.
        params.AddVar(L"VALUE", double(size) / kMegabyte, L"%.1f MB");
        params.AddVar(L"MAX", double(XmlSerStream::kDocumentSizeLimit) / kMegabyte, L"%.0f MB");
        throw ErrorException(VX_LOC, DOCUMENT_TOO_LARGE_ERR, params);
    }
    // Both handlers passed in this file throw. One that returned would make a failed load look
    // like a success to the caller.
    if (failed)
        onStatus(status);
}

} // namespace

// --- SelfSerializable ---------------------------------------------------------------------

namespace VxSerialization {

SelfSerializable::SelfSerializable() = default;

// The location is copied, but context and cryptor are kept as plain pointers and not deleted here,
// so they must stay valid until the last Load or Save.
SelfSerializable::SelfSerializable(const FileLocation& location, const std::wstring& documentName,
                                   const std::string& objectName, void* fileType, void* context,
                                   VxCryptor* cryptor)
    : m_location(std::make_unique<FileLocation>(location)),
      m_documentName(documentName),
      m_objectName(objectName),
      m_fileType(fileType),
      m_context(context),
      m_cryptor(cryptor)
{}

SelfSerializable::~SelfSerializable() = default;

int SelfSerializable::Serialize(SerializationStream&, int, void*)
{
    return 0;
}

tstring SelfSerializable::GetTypeName()
{
    return L"object";
}

int SelfSerializable::GetDocumentVersion()
{
    return 0;
}

void SelfSerializable::LoadSelf(const FileLocation& location, const std::wstring&,
                                const std::string&, void*, VxCryptor*)
{
    if (!location.IsExisting())
        RaiseFileError(VX_LOC, CANT_FIND_FILE_ERR, location);
}

void SelfSerializable::SaveSelf(const FileLocation&, const std::wstring&, const std::string&, void*,
                                void*, VxCryptor*)
{}

// Goes through the virtual LoadSelf, so a derived class changes only how the file is read. The
// file type is not passed on, as only a newly created file needs it.
void SelfSerializable::Load()
{
    if (!m_location)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    LoadSelf(*m_location, m_documentName, m_objectName, m_context, m_cryptor);
}

void SelfSerializable::Save()
{
    if (!m_location)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    SaveSelf(*m_location, m_documentName, m_objectName, m_fileType, m_context, m_cryptor);
}

} // namespace VxSerialization

// --- SelfXMLSerializable ------------------------------------------------------------------

SelfXMLSerializable::SelfXMLSerializable(const FileLocation& location,
                                         const std::wstring& documentName,
                                         const std::string& objectName, void* fileType,
                                         void* context, VxCryptor* cryptor)
    : SelfSerializable(location, documentName, objectName, fileType, context, cryptor)
{}

// The object being written is this one, so the derived class's Serialize supplies the content and
// its GetDocumentVersion the number on the root.
void SelfXMLSerializable::SaveSelf(const FileLocation& location, const std::wstring& documentName,
                                   const std::string& objectName, void* fileType, void* context,
                                   VxCryptor* cryptor)
{
    WriteDocumentFile(location, documentName, GetDocumentVersion(), objectName, *this,
                      FileTypeCode(fileType), context, cryptor);
}

void SelfXMLSerializable::LoadSelf(const FileLocation& location, const std::wstring& documentName,
                                   const std::string& objectName, void* context, VxCryptor* cryptor)
{
    // Used for both kinds of failure: a file that does not parse and a status handled in the
    // lambda.
    const tstring typeName = GetTypeName();
    ReadDocumentFile(location, documentName, objectName, *this, context, cryptor, typeName,
                     [&](SerStatus status) {
                         ParamParser params;
                         params.AddVar(L"FILE", location.GetFullName());
                         params.AddVar(L"ELEMENT", typeName);
                         int msgId = LOAD_ELEMENT_ERR;
                         // A missing field or a version this program is too old for counts as a
                         // version problem, and a missing or different root as the wrong kind of
                         // file. Any other status keeps LOAD_ELEMENT_ERR and travels as a number
                         // in EXT.
                         switch (status) {
                         case VxSerialization::SER_MISSING:
                         case VxSerialization::SER_LIB_TOO_OLD:
                         case VxSerialization::SER_CLASS_TOO_OLD:
                             msgId = LOAD_VERSION_ERR;
                             break;
                         case VxSerialization::SER_NO_ROOT:
                         case VxSerialization::SER_WRONG_ROOT:
                             msgId = LOAD_NOT_ELEMENT_FILE;
                             break;
                         default:
                             params.AddVar(L"EXT", static_cast<int>(status), L"%d");
                             break;
                         }
                         throw ErrorException(VX_LOC, msgId, params);
                     });
}

// --- DocumentXMLSerializable --------------------------------------------------------------

DocumentXMLSerializable::DocumentXMLSerializable(FileLocation& location) : m_location(location) {}

// Passes 0 as the file type, so the new file gets no particular type code.
void DocumentXMLSerializable::SaveDocument(const std::wstring& documentName, int version,
                                           const std::string& objectName,
                                           VxSerialization::Serializable& object, void* context,
                                           VxCryptor* cryptor)
{
    WriteDocumentFile(m_location, documentName, version, objectName, object, 0, context, cryptor);
}

// The version argument is ignored and has no effect on what is accepted. A file that does not
// parse is reported with the general word "object" as its type.
void DocumentXMLSerializable::LoadDocument(const std::wstring& documentName, int,
                                           const std::string& objectName,
                                           VxSerialization::Serializable& object,
                                           VxCryptor* cryptor)
{
    ReadDocumentFile(m_location, documentName, objectName, object, nullptr, cryptor, L"object",
                     [&](SerStatus status) {
                         ParamParser params;
                         params.AddVar(L"ErrorStatus", static_cast<int>(status), L"%d");
                         throw ErrorException(VX_LOC, SERIALIZATION_ERROR, params);
                     });
}

// --- MacFileXMLFormatTarget ---------------------------------------------------------------

MacFileXMLFormatTarget::MacFileXMLFormatTarget(const FileLocation& location)
    : m_file(std::make_unique<VxFile>(location))
{
    if (!m_file->Open(VxFile::kWriteMode))
        RaiseFileError(VX_LOC, CANT_CREATE_FILE_ERR, location);
}

// Defined here because the header only forward-declares VxFile, and unique_ptr needs the full type
// to delete it.
MacFileXMLFormatTarget::~MacFileXMLFormatTarget() = default;

void MacFileXMLFormatTarget::writeChars(const XMLByte* const toWrite, const XMLSize_t count,
                                        XMLFormatter* const)
{
    // After the first failure all further output is dropped, so the kept exception is the original
    // cause and not a later consequence.
    if (m_failure || count == 0)
        return;
    try {
        m_file->Write(toWrite, static_cast<int64_t>(count));
    } catch (const VxException&) {
        m_failure = std::current_exception();
    }
}

// Call it once the stream is closed, because the last block also arrives through writeChars.
// Destroying the target without this call would lose a kept write failure silently.
void MacFileXMLFormatTarget::Finish()
{
    // Rethrown before the flush, with its original type, so a file known to be incomplete is not
    // treated as finished.
    if (m_failure)
        std::rethrow_exception(m_failure);
    m_file->Flush();
    m_file->Close();
}
