// Documents are outside input: the parser opens nothing a document names, reaches no network
// and stops runaway entity expansion.

#include "../imageio/AllocationPeak.h"
#include "SerTestSupport.h"
#include "foundation/VxCharConverter.h"
#include "foundation/VxFile.h"

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace sertest;

namespace {

class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vx-ser-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

SerStatus RootStatus(XmlSerStream& in)
{
    try {
        int version = 0;
        in.BeginDocument(L"R", version);
    } catch (const SerializeErr& e) {
        return e.GetStatus();
    }
    return SerStatus(0);
}

// An endless document: its start, then the filler over and over.
class EndlessSource : public xercesc::InputSource
{
public:
    EndlessSource(std::string start, std::string filler)
        : m_start(std::move(start)), m_filler(std::move(filler))
    {}
    xercesc::BinInputStream* makeStream() const override { return new Stream(*this); }
    mutable uint64_t m_served = 0;

private:
    class Stream : public xercesc::BinInputStream
    {
    public:
        explicit Stream(const EndlessSource& source) : m_source(source) {}
        XMLFilePos curPos() const override { return m_source.m_served; }
        XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override
        {
            for (XMLSize_t i = 0; i < maxToRead; ++i, ++m_source.m_served) {
                const uint64_t at = m_source.m_served;
                toFill[i] =
                    at < m_source.m_start.size()
                        ? m_source.m_start[at]
                        : m_source
                              .m_filler[(at - m_source.m_start.size()) % m_source.m_filler.size()];
            }
            return maxToRead;
        }
        const XMLCh* getContentType() const override { return nullptr; }

    private:
        const EndlessSource& m_source;
    };

    std::string m_start;
    std::string m_filler;
};

} // namespace

TEST(XmlHardening, ExternalEntitiesOpenNothingAndReachNoNetwork)
{
    StartUp();
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::filesystem::path secret = folder.Path() / "secret.txt";
    const std::filesystem::path dtd = folder.Path() / "secret.dtd";
    WriteFile(secret, "SECRET");
    WriteFile(dtd, "<!ENTITY e \"from the dtd\">");

    // Any open or read of the two files shows up here.
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, secret.c_str(), IN_OPEN | IN_ACCESS), 0);
    ASSERT_GE(inotify_add_watch(watch, dtd.c_str(), IN_OPEN | IN_ACCESS), 0);

    // Any connection attempt shows up here.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";

    const std::string s = secret.string();
    const std::string cases[] = {
        "<!DOCTYPE R [<!ENTITY e SYSTEM \"" + s + "\">]>\n<R ver=\"1\"><v>&e;</v></R>\n",
        "<!DOCTYPE R [<!ENTITY e SYSTEM \"file://" + s + "\">]>\n<R ver=\"1\"><v>&e;</v></R>\n",
        "<!DOCTYPE R [<!ENTITY % p SYSTEM \"" + s + "\"> %p;]>\n<R ver=\"1\"/>\n",
        "<!DOCTYPE R SYSTEM \"" + dtd.string() + "\">\n<R ver=\"1\"><v>&e;</v></R>\n",
        "<!DOCTYPE R [<!ENTITY e SYSTEM \"" + url + "\">]>\n<R ver=\"1\"><v>&e;</v></R>\n",
        "<!DOCTYPE R SYSTEM \"" + url + "\">\n<R ver=\"1\"/>\n",
        "<!DOCTYPE R PUBLIC \"-//x//y\" \"" + url + "\">\n<R ver=\"1\"/>\n",
    };
    for (const std::string& doc : cases) {
        SCOPED_TRACE(doc);
        std::unique_ptr<XmlSerStream> in;
        try {
            in = ParseDocument(doc);
        } catch (...) {
            // A refusal while parsing is as good, as long as nothing was touched.
            continue;
        }
        // A document with a DOCTYPE before its root has no root for the reader.
        EXPECT_EQ(RootStatus(*in), SER_NO_ROOT);
    }

    // The same through a document file that names its neighbour by a relative path.
    const std::filesystem::path docPath = folder.Path() / "doc.xml";
    WriteFile(docPath,
              "<!DOCTYPE R [<!ENTITY e SYSTEM \"secret.txt\">]>\n<R ver=\"1\"><v>&e;</v></R>\n");
    {
        xercesc::LocalFileInputSource source(
            VxCharConverter::TStringToUTF16String(VxCharConverter::StringToTString(docPath.c_str()))
                .c_str());
        XmlSerStream in(SerializationStream::SER_READ, &source);
        EXPECT_EQ(RootStatus(in), SER_NO_ROOT);
    }

    char events[4096];
    EXPECT_LT(read(watch, events, sizeof events), 0) << "a file named by a document was opened";
    EXPECT_LT(accept(listener, nullptr, nullptr), 0) << "a document reached the network";
    close(watch);
    close(listener);
}

TEST(XmlHardening, EntityExpansionIsBounded)
{
    std::string doc = "<!DOCTYPE R [\n<!ENTITY a0 \"lol\">\n";
    for (int level = 1; level < 10; ++level) {
        doc += "<!ENTITY a" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i)
            doc += "&a" + std::to_string(level - 1) + ";";
        doc += "\">\n";
    }
    doc += "]>\n<R><v>&a9;</v></R>\n";
    // Expanded, this is three billion characters: the refusal itself shows it was bounded
    // (and a parser that expanded it would run the test into its time limit).
    EXPECT_ANY_THROW(ParseDocument(doc));

    // Character escapes of our own documents are not entity expansions.
    tstring many(5000, L'&');
    const std::string written =
        WriteDocument(L"R", 1, [&](XmlSerStream& stream) { stream.Serialize(many, "v"); });
    auto in = OpenDocument(written);
    tstring back;
    in->Serialize(back, "v");
    EXPECT_EQ(back, many);
}

TEST(XmlHardening, LocalDocumentFilesReadAndNameTheirFile)
{
    StartUp();
    TempFolder folder;
    const std::filesystem::path docPath = folder.Path() / "doc.xml";
    WriteFile(docPath, Doc("<n>12</n>\n"));
    xercesc::LocalFileInputSource source(
        VxCharConverter::TStringToUTF16String(VxCharConverter::StringToTString(docPath.c_str()))
            .c_str());
    XmlSerStream in(SerializationStream::SER_READ, &source);
    int version = 0;
    in.BeginDocument(L"R", version);
    int n = 0;
    in.Serialize(n, "n");
    EXPECT_EQ(n, 12);
    ASSERT_NE(in.GetSerializationTarget(), nullptr);
    EXPECT_EQ(in.GetSerializationTarget()->GetLocation().GetFullName(),
              VxCharConverter::StringToTString(docPath.c_str()));

    // A missing file fails while parsing, with the library's exception.
    xercesc::LocalFileInputSource missing(u"/nonexistent/vx/doc.xml");
    EXPECT_ANY_THROW(XmlSerStream(SerializationStream::SER_READ, &missing));
}

TEST(XmlHardening, ExpansionPastItsCapIsRefusedBeforeTheTreeHoldsIt)
{
    // Each case is about half a megabyte of file; fully expanded, a few hundred megabytes.
    const std::string big(500000, 'x');
    const std::string declare = "<!DOCTYPE R [<!ENTITY a \"" + big + "\">]>\n";
    std::string inText = declare + "<R ver=\"1\"><v>";
    std::string inAttributes = declare + "<R ver=\"1\">";
    std::string byDefault = "<!DOCTYPE R [<!ATTLIST v d CDATA \"" + big + "\">]>\n<R ver=\"1\">";
    for (int i = 0; i < 999; ++i) {
        inText += "&a;";
        inAttributes += "<v a=\"&a;\"/>";
        byDefault += "<v/>";
    }
    inText += "</v></R>\n";
    inAttributes += "</R>\n";
    byDefault += "</R>\n";

    const struct
    {
        const char* what;
        const std::string& doc;
    } cases[] = {
        {"entity in text", inText},
        {"entity in attributes", inAttributes},
        {"attribute default", byDefault},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<XmlSerStream> in;
        const int64_t peak =
            allocationpeak::PeakAllocatedDuring([&] { in = ParseDocument(c.doc); });
        EXPECT_LT(peak, int64_t(40) << 20);
        EXPECT_EQ(RootStatus(*in), SER_TOO_LARGE);
    }

    // Expansion well inside the cap parses; such a document is then refused only for its
    // DOCTYPE, like any other.
    std::string modest = "<!DOCTYPE R [<!ENTITY a \"" + std::string(1000, 'y') + "\">]>\n<R><v>";
    for (int i = 0; i < 500; ++i)
        modest += "&a;";
    modest += "</v></R>\n";
    EXPECT_EQ(RootStatus(*ParseDocument(modest)), SER_NO_ROOT);
}

TEST(XmlHardening, DocumentPastItsSizeCapIsRefused)
{
    StartUp();
    // An endless comment keeps the parser reading until something stops it.
    EndlessSource endless("<R><!--", "0123456789abcdef");
    std::unique_ptr<XmlSerStream> in;
    const int64_t peak = allocationpeak::PeakAllocatedDuring(
        [&] { in = std::make_unique<XmlSerStream>(SerializationStream::SER_READ, &endless); });
    EXPECT_GT(endless.m_served, XmlSerStream::kDocumentSizeLimit);
    EXPECT_LT(endless.m_served, XmlSerStream::kDocumentSizeLimit + (1 << 20));
    EXPECT_LT(peak, int64_t(XmlSerStream::kDocumentSizeLimit) * 8);
    EXPECT_EQ(RootStatus(*in), SER_TOO_LARGE);

    // A large document under the cap reads: the text of one value, a few megabytes.
    tstring value(3 << 20, L'z');
    const std::string written =
        WriteDocument(L"R", 1, [&](XmlSerStream& stream) { stream.Serialize(value, "v"); });
    auto back = OpenDocument(written);
    EXPECT_EQ(back->ReadVal("v", 0), value);
}
