/*
 * Checks byte for byte what the cryptors write, since stored data can only be read back while that
 * output stays the same. Encode and Decode work in place on a caller's buffer, so the tests keep a
 * copy of the plain bytes and compare against it. Expected values come from published Blowfish
 * vectors, from the lower-level block functions run beside the cryptors, or from arithmetic on the
 * constants in VxCipherSettings. Apart from the shared VxDefaultCryptor instance, each test builds
 * its own cryptors and buffers, so the tests need no particular order.
 */
#include "serialization/VxCipherSettings.h"
#include "serialization/VxCryptor.h"
#include "foundation/VxException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Reads two hex digits per byte, so "0123" gives 0x01, 0x23. A lone last digit is dropped, and a
// pair that does not start as a number makes std::stoi throw.
Bytes Hex(const std::string& text)
{
    Bytes out;
    // Written as i + 1 < size rather than i < size - 1, because the unsigned subtraction would
    // wrap on an empty string.
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// Makes repeatable test data without a random source, so a failure comes back with the same bytes.
// Pattern(10, 5) starts with 85, then 131 + 85 = 216, and its byte 8 is (1048 + 85 + 1) & 0xFF =
// 110. The i >> 3 term adds one per 8-byte block, which keeps the data from simply repeating after
// 256 bytes.
Bytes Pattern(size_t n, unsigned seed)
{
    Bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>((i * 131 + seed * 17 + (i >> 3)) & 0xFF);
    return out;
}

// Eric Young's ECB test vectors of Blowfish: key, plain text, cipher text.
const struct
{
    // Each string in the table has 16 hex digits: an 8-byte key, and one 8-byte block before and
    // after encryption.
    const char* key;
    const char* plain;
    const char* cipher;
} kVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

// Ties VxBlowFishCryptor3 to standard Blowfish and separately fixes how it treats the end of a
// buffer.
TEST(Crypt, DocumentCipherReproducesPublishedVectorsAndAddsTailConstant)
{
    for (const auto& v : kVectors) {
        // The std::string in the middle is needed: two const char pointers cannot be joined with
        // +. The trace names the failing vector.
        SCOPED_TRACE(v.key + std::string(" ") + v.plain);
        const Bytes key = Hex(v.key);
        const Bytes plain = Hex(v.plain);
        VxBlowFishCryptor3 cryptor(key.data(), key.size());

        // The last 8 bytes of a buffer never go through the block cipher.
        Bytes buffer = plain;
        // The plain block is doubled to 16 bytes so that the first copy is enciphered and the
        // second is the tail. A lone 8-byte buffer would be all tail and never reach the cipher.
        buffer.insert(buffer.end(), plain.begin(), plain.end());
        EXPECT_EQ(cryptor.Encode(buffer.data(), buffer.size()), 0);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 8), Hex(v.cipher));
        // The addition is done in int, so the cast back to a byte is what makes the expected value
        // wrap modulo 256 as the stored byte does.
        for (size_t i = 8; i < 16; ++i)
            EXPECT_EQ(buffer[i],
                      static_cast<unsigned char>(plain[i - 8] + VxCipherSettings::kTailConstant));

        // The same through the single-block interface, and back.
        BLOWFISH_context context;
        bf_setkey(&context, key.data(), static_cast<unsigned>(key.size()));
        unsigned char block[8];
        encrypt_block(&context, block, plain.data());
        EXPECT_EQ(Bytes(block, block + 8), Hex(v.cipher));
        // Source and destination are the same array, so this also requires that decrypt_block can
        // work in place.
        decrypt_block(&context, block, block);
        EXPECT_EQ(Bytes(block, block + 8), plain);
    }
}

// Covers lengths up to and including 8, where the whole buffer is tail. The boundary matters: at
// exactly 8 bytes there is a full block, yet it still gets only the added constant.
TEST(Crypt, ShortBuffersOnlyCarryTheTailConstant)
{
    const Bytes key = Hex("0123456789ABCDEF");
    VxBlowFishCryptor3 cryptor(key.data(), key.size());
    for (size_t n : {1u, 5u, 8u}) {
        Bytes buffer = Pattern(n, 3);
        const Bytes before = buffer;
        cryptor.Encode(buffer.data(), n);
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(buffer[i],
                      static_cast<unsigned char>(before[i] + VxCipherSettings::kTailConstant));
    }
    // With length 0 the four bytes of value 7 must stay as they are, although the pointer is valid
    // and there is memory to write to.
    Bytes empty(4, 7);
    cryptor.Encode(empty.data(), 0);
    EXPECT_EQ(empty, Bytes(4, 7));
}

// Round trip for both cryptors over key sizes of 1, 8, 16, 56 and 72 bytes. 56 bytes is the usual
// Blowfish maximum of 448 bits, and 72 bytes fills all 18 subkey words of 4 bytes.
TEST(Crypt, BothBlowfishCryptorsRestoreEveryLengthTheyAccept)
{
    const std::vector<Bytes> keys = {
        Bytes(VxCipherSettings::kDocumentKey, VxCipherSettings::kDocumentKey + 16), Hex("00"),
        Hex("FFFFFFFFFFFFFFFF"), Pattern(56, 9), Pattern(72, 2)};
    for (const Bytes& key : keys) {
        VxBlowFishCryptor older(key.data(), key.size());
        VxBlowFishCryptor3 current(key.data(), key.size());
        // Lengths 0 to 41 run from an empty buffer to five whole blocks plus one byte, and meet
        // each remainder from 0 to 7 on the way.
        for (size_t n = 0; n <= 41; ++n) {
            SCOPED_TRACE(testing::Message() << "key " << key.size() << " length " << n);
            // The vector is 8 bytes longer than the length passed on, and the length also serves
            // as seed so the data changes from round to round.
            const Bytes plain = Pattern(n + 8, static_cast<unsigned>(n));
            // Guard bytes behind the buffer: nothing may be written past its length.
            Bytes a = plain, b = plain;
            older.Encode(a.data(), n);
            current.Encode(b.data(), n);
            EXPECT_TRUE(std::equal(a.begin() + n, a.end(), plain.begin() + n));
            EXPECT_TRUE(std::equal(b.begin() + n, b.end(), plain.begin() + n));
            // Only from one whole block on is the older cryptor required to change the data; for
            // shorter input the test asks just for a correct round trip.
            if (n >= 8) {
                EXPECT_NE(a, plain);
            }
            older.Decode(a.data(), n);
            current.Decode(b.data(), n);
            // Compares the full vectors, guard bytes included, so Decode is held to the same limit
            // as Encode.
            EXPECT_EQ(a, plain);
            EXPECT_EQ(b, plain);
        }
    }
}

// VxBlowFishCryptor must not be swapped for a standard Blowfish: with the same key it gives
// different blocks, and data written with it would no longer decode.
TEST(Crypt, OlderVariantDiffersFromTheStandardYetRestoresItsOwnOutput)
{
    const Bytes key(VxCipherSettings::kLensTableKey, VxCipherSettings::kLensTableKey + 16);
    VxBlowFishCryptor older(key.data(), key.size());
    BLOWFISH_context standard;
    bf_setkey(&standard, key.data(), 16);

    Bytes a = Pattern(64, 1);
    Bytes b = a;
    older.Encode(a.data(), a.size());
    // Enciphers the same 64 bytes with the standard functions, block by block in place, to get the
    // output to compare with.
    for (size_t i = 0; i < b.size(); i += 8)
        encrypt_block(&standard, b.data() + i, b.data() + i);
    // Checked per block, because comparing the whole buffers would already pass if a single one of
    // the eight blocks differed.
    for (size_t i = 0; i < a.size(); i += 8)
        EXPECT_NE(Bytes(a.begin() + i, a.begin() + i + 8), Bytes(b.begin() + i, b.begin() + i + 8));
    // ECB: equal plain blocks give equal cipher blocks, each on its own.
    Bytes twice = Pattern(8, 4);
    twice.insert(twice.end(), twice.begin(), twice.end());
    older.Encode(twice.data(), twice.size());
    EXPECT_EQ(Bytes(twice.begin(), twice.begin() + 8), Bytes(twice.begin() + 8, twice.end()));
}

TEST(Crypt, OlderVariantWorksOnBigEndianHalvesOfTheNativeCipher)
{
    // The byte order is part of the file format of lens tables: the cryptor must give what
    // the native-word cipher gives on the two big-endian halves of each block.
    const Bytes key = Hex("0123456789ABCDEF");
    VxBlowFishCryptor cryptor(key.data(), key.size());
    CBlowFish cipher;
    // CBlowFish takes its key in a separate step, which has to come before the first encipher
    // call.
    cipher.Initialize(key.data(), static_cast<int>(key.size()));
    Bytes block = Hex("0011223344556677");
    // The block 00 11 22 33 44 55 66 77 read as two big-endian words. Writing the words out as
    // numbers keeps the expectation independent of the byte order of the machine.
    uint32_t l = 0x00112233u, r = 0x44556677u;
    cipher.Blowfish_encipher(&l, &r);
    cryptor.Encode(block.data(), 8);
    // Printing each word as eight hex digits puts its highest byte first, so Hex returns the
    // halves in big-endian order. The array holds 16 digits and the closing null. The lambda reads
    // l and r by reference, so this must run before they are deciphered below.
    EXPECT_EQ(block, Hex([&] {
                  char text[17];
                  snprintf(text, sizeof text, "%08X%08X", l, r);
                  return std::string(text);
              }()));
    cipher.Blowfish_decipher(&l, &r);
    EXPECT_EQ(l, 0x00112233u);
    EXPECT_EQ(r, 0x44556677u);

    // CBlowFish alone pads a last partial block with zeros and says how much it wrote.
    Bytes in = Pattern(10, 5), out(16, 0xEE);
    // 10 bytes are one block plus 2 bytes, padded with 6 zeros to 16, so the output buffer must
    // have room for the rounded-up size.
    EXPECT_EQ(cipher.Encode(in.data(), out.data(), 10), 16u);
    Bytes back(16);
    EXPECT_EQ(cipher.Decode(out.data(), back.data(), 16), 16u);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 10), in);
    // Decode returns 16 and leaves the 6 padding zeros in place. The real length of 10 is not
    // recovered, so a caller has to keep it elsewhere.
    EXPECT_EQ(Bytes(back.begin() + 10, back.end()), Bytes(6, 0));
}

// VxOldCryptor XORs the data with the low bytes of a number sequence. The first byte uses the seed
// itself, before any step of the generator.
TEST(Crypt, LegacyKeyStream)
{
    Bytes data = Pattern(300, 8);
    const Bytes plain = data;
    VxOldCryptor cryptor;
    cryptor.Encode(data.data(), data.size());
    EXPECT_EQ(data[0],
              static_cast<unsigned char>(plain[0] ^ (VxCipherSettings::kLegacySeed & 0xFF)));
    // One step of the generator: multiply by 16807, then take the remainder modulo 2147483647. The
    // product is formed in 64 bits because it can exceed 32 bits, and a wrapped product would give
    // another remainder.
    const uint64_t second = (uint64_t(VxCipherSettings::kLegacySeed) * 16807u) % 2147483647u;
    EXPECT_EQ(data[1], static_cast<unsigned char>(plain[1] ^ (second & 0xFF)));
    EXPECT_NE(data, plain);
    // Restarted at each call: the same operation undoes it.
    cryptor.Decode(data.data(), data.size());
    EXPECT_EQ(data, plain);
    EXPECT_EQ(cryptor.GetID(), -2);
}

TEST(Crypt, OutputLengthsIdsAndDefaults)
{
    const Bytes key = Hex("00");
    VxBlowFishCryptor older(key.data(), 1);
    VxBlowFishCryptor3 current(key.data(), 1);
    // Length and result count units, not bytes. Each non-zero unit gives the smallest count whose
    // byte size is a multiple of 8: 3 units of 4 are 12 bytes, rounded to 16, so 4 units. 5 units
    // of 3 are 15 bytes; 16 is not a whole number of units, so it goes on to 24 bytes, or 8 units.
    // A unit of 0 returns the length unchanged.
    const struct
    {
        unsigned long length;
        int unit;
        unsigned long expected;
    } cases[] = {{10, 1, 16}, {16, 1, 16}, {3, 4, 4}, {5, 3, 8}, {0, 1, 0}, {7, 0, 7}, {1, 8, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(older.GetOutputLength(c.length, c.unit), c.expected) << c.length << "," << c.unit;
        EXPECT_EQ(current.GetOutputLength(c.length, c.unit), c.expected)
            << c.length << "," << c.unit;
    }
    // The XOR stream has no blocks to fill, so 10 stays 10.
    EXPECT_EQ(VxOldCryptor().GetOutputLength(10, 1), 10u);
    EXPECT_EQ(older.GetID(), 0);
    EXPECT_EQ(current.GetID(), 5);
    EXPECT_EQ(VxDefaultCryptor::GetInstance(), VxDefaultCryptor::GetInstance());
    EXPECT_EQ(VxDefaultCryptor::GetInstance()->GetID(), -1);
    // Starts at 99 so that the 0 expected below proves GetIV wrote the length, besides returning a
    // null pointer.
    int ivLength = 99;
    EXPECT_EQ(current.GetIV(&ivLength), nullptr);
    EXPECT_EQ(ivLength, 0);

    Bytes data = Pattern(24, 1);
    const Bytes plain = data;
    // The default cryptor leaves the data as it is, here over 24 bytes, which would be enough for
    // whole blocks.
    VxDefaultCryptor::GetInstance()->Encode(data.data(), data.size());
    EXPECT_EQ(data, plain);
}

TEST(Crypt, SystemIDsBuildTheKeySettingsOnce)
{
    SystemIDs ids(16, SystemIDs::kDocumentKey, 0);
    const unsigned char* first = ids.Get();
    // Compares the pointers, not the bytes: a second Get must hand out the same buffer instead of
    // building a new one.
    EXPECT_EQ(ids.Get(), first);
    EXPECT_EQ(Bytes(first, first + 16),
              Bytes(VxCipherSettings::kDocumentKey, VxCipherSettings::kDocumentKey + 16));

    SystemIDs lens(16, SystemIDs::kLensTableKey, 0);
    SystemIDs older(16, SystemIDs::kOlderDocumentKey, 0);
    // Guards against two selectors ending up with the same key, which a round trip with one key
    // alone would not reveal.
    EXPECT_NE(Bytes(lens.Get(), lens.Get() + 16), Bytes(first, first + 16));
    EXPECT_NE(Bytes(older.Get(), older.Get() + 16), Bytes(first, first + 16));

    // The cryptor consumes the bytes at construction; the builder may go right after.
    Bytes data = Pattern(32, 2);
    const Bytes plain = data;
    // The temporary is destroyed when the lambda returns, before the cryptor is first used.
    // Encoding with it and decoding with one built from the still living ids shows that both hold
    // the same key.
    auto cryptor = [] {
        SystemIDs temporary(16, SystemIDs::kDocumentKey, 0);
        return std::make_unique<VxBlowFishCryptor3>(temporary.Get(), 16);
    }();
    VxBlowFishCryptor3 same(first, 16);
    cryptor->Encode(data.data(), data.size());
    same.Decode(data.data(), data.size());
    EXPECT_EQ(data, plain);

    // An unknown selector and a length of 0 both have to end in a VxException rather than in a
    // usable key pointer.
    EXPECT_THROW(SystemIDs(16, 42, 0).Get(), VxException);
    EXPECT_THROW(SystemIDs(0, SystemIDs::kDocumentKey, 0).Get(), VxException);
}

} // namespace
