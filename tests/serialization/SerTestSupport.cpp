/*
 * Writes and parses test documents in memory, so that tests need no files for them. WriteDocument
 * and ParseDocument both call StartUp first, and OpenDocument goes through ParseDocument, so a
 * test never has to register classes itself. OpenDocument expects the root R, which is the one Doc
 * puts around a body.
 */
#include "SerTestSupport.h"

#include <gtest/gtest.h>

namespace sertest {

void StartUp()
{
    // The initialiser of a local static runs on the first call alone, so later calls register
    // nothing twice.
    static const bool s_done = [] {
        EXPECT_EQ(InitXmlSerialization(), 0);
        ObjectFactory& factory = ObjectFactory::GetGlobalObjectFactory();
        RegisterSerializationClasses(factory);
        factory.RegisterClass<C>("C", 1, 1);
        factory.RegisterClass<B>("B", 2, 1);
        // Version 5 and minimum 2 reappear as ver and mRdVer in the hand-written D elements of the
        // tests.
        factory.RegisterClass<D>("D", 5, 2, {"vx_project::D"});
        factory.RegisterClass<E>("E", 1, 1);
        factory.RegisterClass<Node>("Node", 1, 1);
        factory.RegisterClass<Holder>("Holder", 1, 1);
        factory.RegisterAbstractClass<Abstract>("Abstract", 1, 1);
        return true;
    }();
    (void)s_done;
}

std::string WriteDocument(const wchar_t* root, int version,
                          const std::function<void(XmlSerStream&)>& body)
{
    StartUp();
    std::string out;
    XmlSerStream stream(SerializationStream::SER_WRITE, new StringTarget(out));
    stream.BeginDocument(root, version);
    body(stream);
    stream.EndDocument();
    // The target appends to out by reference, so the stream is closed before out is returned.
    stream.Close();
    return out;
}

std::unique_ptr<XmlSerStream> ParseDocument(const std::string& bytes)
{
    StartUp();
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(),
                                      "memory");
    return std::make_unique<XmlSerStream>(SerializationStream::SER_READ, &source);
}

std::unique_ptr<XmlSerStream> OpenDocument(const std::string& bytes, uint32_t flags)
{
    auto stream = ParseDocument(bytes);
    int version = 0;
    stream->BeginDocument(L"R", version);
    stream->SetFlags(flags);
    return stream;
}

std::string Doc(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
           "<R ver=\"1\" libVer=\"1\" libMinReadVer=\"1\" >\n" +
           body + "</R>\n";
}

} // namespace sertest
