/*
 * Transforms buffers in place behind the VxCryptor interface, with two forms of Blowfish, a XOR
 * key stream, or no change at all. Key bytes built by SystemIDs go to a cryptor's constructor,
 * which expands them into tables that Encode and Decode afterwards only read. VxBlowFishCryptor
 * reaches its cipher through CBlowFish and swaps word order around it, while VxBlowFishCryptor3
 * uses bf_setkey and the block functions. Both forms start from the same initial tables and share
 * the round structure, but differ in key byte order and S-box indexing, so neither can read what
 * the other wrote.
 */
#include "serialization/VxCryptor.h"

#include "foundation/VxException.h"
#include "serialization/BlowfishTables.h"
#include "serialization/VxCipherSettings.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

// The P-array holds two words more than this, 18 in all: one for each round and two mixed in after
// the last.
constexpr int kRounds = 16;

uint32_t LoadBigEndian(const unsigned char* bytes)
{
    // Each byte is widened before the shift, since a plain byte promotes to int and a shift by 24
    // could reach its sign bit. Bytes 01 02 03 04 give 0x01020304 on every host.
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
           uint32_t(bytes[3]);
}

void StoreBigEndian(uint32_t word, unsigned char* bytes)
{
    bytes[0] = static_cast<unsigned char>(word >> 24);
    bytes[1] = static_cast<unsigned char>(word >> 16);
    bytes[2] = static_cast<unsigned char>(word >> 8);
    bytes[3] = static_cast<unsigned char>(word);
}

// Rewrites each big-endian word of the whole blocks as a native one, or back: the order in
// which CBlowFish, working on native words, sees the halves of a block as the cipher defines
// them.
void SwapWordsOfWholeBlocks(unsigned char* buffer, unsigned long blocks, bool toNative)
{
    for (unsigned long i = 0; i < blocks * 2; ++i) {
        // The words are moved with memcpy, so the buffer needs no particular alignment.
        unsigned char* bytes = buffer + 4 * i;
        uint32_t word;
        if (toNative) {
            word = LoadBigEndian(bytes);
            std::memcpy(bytes, &word, 4);
        } else {
            std::memcpy(&word, bytes, 4);
            StoreBigEndian(word, bytes);
        }
    }
}

// Counts units, not bytes. With unitSize 2 and length 5 the gcd is 2 and the step 4, so the rest
// of 1 is filled up by 3 to 8 units, which are 16 bytes. With unitSize 8 the step is 1 and no
// length changes.
unsigned long BlockOutputLength(unsigned long length, int unitSize)
{
    if (unitSize <= 0)
        return length;
    // Units of g bytes fill whole 8-byte blocks exactly when their count is a multiple of
    // 8 / gcd(unitSize, 8).
    const unsigned long step = 8 / std::gcd(static_cast<unsigned long>(unitSize), 8ul);
    const unsigned long rest = length % step;
    if (rest == 0)
        return length;
    const unsigned long add = step - rest;
    // No such count fits the type: the request is absurd; give the length back unchanged
    // rather than a wrapped-around one below it.
    return length > ~0ul - add ? length : length + add;
}

} // namespace

// --- VxCryptor ----------------------------------------------------------------------------

VxCryptor::~VxCryptor() = default;

unsigned long VxCryptor::GetOutputLength(unsigned long length, int)
{
    return length;
}

const unsigned char* VxCryptor::GetIV(int* length)
{
    if (length)
        *length = 0;
    return nullptr;
}

void VxCryptor::Reset() {}

// --- CBlowFish ----------------------------------------------------------------------------

CBlowFish::CBlowFish() : m_p(new uint32_t[18]), m_s(new uint32_t[4 * 256])
{
    // Until Initialize runs, the tables hold only the published starting values and no key has any
    // influence.
    std::copy(kBlowfishInitP, kBlowfishInitP + 18, m_p.get());
    for (int box = 0; box < 4; ++box)
        std::copy(kBlowfishInitS[box], kBlowfishInitS[box] + 256, m_s.get() + 256 * box);
}

CBlowFish::~CBlowFish() = default;

// The lowest byte selects from the first S-box and the highest from the fourth, the reverse of
// StandardRound. The additions wrap modulo 2^32, and the mix of add, XOR, add must keep this
// order.
uint32_t CBlowFish::Round(uint32_t x) const
{
    const uint32_t* s = m_s.get();
    return ((s[x & 0xFF] + s[256 + ((x >> 8) & 0xFF)]) ^ s[512 + ((x >> 16) & 0xFF)]) +
           s[768 + (x >> 24)];
}

void CBlowFish::Blowfish_encipher(uint32_t* xl, uint32_t* xr) const
{
    uint32_t l = *xl;
    uint32_t r = *xr;
    for (int i = 0; i < kRounds; ++i) {
        l ^= m_p[i];
        r ^= Round(l);
        std::swap(l, r);
    }
    // Undoes the swap of the last round, so that the two remaining P words meet the right halves.
    std::swap(l, r);
    r ^= m_p[kRounds];
    l ^= m_p[kRounds + 1];
    *xl = l;
    *xr = r;
}

// The same network with the P words taken backwards, 17 down to 2 in the loop and then 1 and 0.
// Round itself needs no inverse, because its result is only XORed in.
void CBlowFish::Blowfish_decipher(uint32_t* xl, uint32_t* xr) const
{
    uint32_t l = *xl;
    uint32_t r = *xr;
    for (int i = kRounds + 1; i > 1; --i) {
        l ^= m_p[i];
        r ^= Round(l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= m_p[1];
    l ^= m_p[0];
    *xl = l;
    *xr = r;
}

void CBlowFish::Initialize(const unsigned char* key, int keyLength)
{
    // Starts again from the initial tables, so a second call replaces the earlier key instead of
    // mixing with it.
    std::copy(kBlowfishInitP, kBlowfishInitP + 18, m_p.get());
    for (int box = 0; box < 4; ++box)
        std::copy(kBlowfishInitS[box], kBlowfishInitS[box] + 256, m_s.get() + 256 * box);
    // A null or empty key skips only this mixing; the expansion below still runs. The test also
    // keeps the modulo by keyLength away from zero.
    if (key && keyLength > 0) {
        int j = 0;
        for (int i = 0; i < 18; ++i) {
            uint32_t data = 0;
            for (int k = 0; k < 4; ++k) {
                // Key bytes 01 02 03 04 become 0x04030201. The index j runs on across words and
                // wraps at the key's end, so a 16-byte key starts over at every fourth word.
                data |= uint32_t(key[j]) << (8 * k);
                j = (j + 1) % keyLength;
            }
            m_p[i] ^= data;
        }
    }
    uint32_t l = 0;
    uint32_t r = 0;
    // Each result is the input of the next encipherment and replaces table words that the next one
    // already uses. The order of the steps is therefore part of the cipher: changing it gives
    // other tables and makes stored data unreadable.
    for (int i = 0; i < 18; i += 2) {
        Blowfish_encipher(&l, &r);
        m_p[i] = l;
        m_p[i + 1] = r;
    }
    // The four boxes lie one after another in m_s, so one loop fills them in order, carrying on
    // with the halves left by the P loop.
    for (int i = 0; i < 4 * 256; i += 2) {
        Blowfish_encipher(&l, &r);
        m_s[i] = l;
        m_s[i + 1] = r;
    }
}

unsigned long CBlowFish::Transform(const unsigned char* input, unsigned char* output,
                                   unsigned long size, bool encipher)
{
    // With units of one byte the step is 8, so a size of 13 gives 16. The output buffer must have
    // room for this rounded count.
    const unsigned long outSize = BlockOutputLength(size, 1);
    for (unsigned long offset = 0; offset < outSize; offset += 8) {
        // Copying at most the bytes that remain keeps the read inside the input, and the zeros
        // complete a short last block. Working on a copy is also what lets input and output be the
        // same buffer.
        unsigned char block[8] = {};
        std::memcpy(block, input + offset, std::min<unsigned long>(8, size - offset));
        uint32_t halves[2];
        std::memcpy(halves, block, 8);
        if (encipher)
            Blowfish_encipher(&halves[0], &halves[1]);
        else
            Blowfish_decipher(&halves[0], &halves[1]);
        std::memcpy(output + offset, halves, 8);
    }
    return outSize;
}

unsigned long CBlowFish::Encode(const unsigned char* input, unsigned char* output,
                                unsigned long size)
{
    return Transform(input, output, size, true);
}

unsigned long CBlowFish::Decode(const unsigned char* input, unsigned char* output,
                                unsigned long size)
{
    return Transform(input, output, size, false);
}

// --- VxBlowFishCryptor --------------------------------------------------------------------

VxBlowFishCryptor::VxBlowFishCryptor(const unsigned char* key, unsigned long keyLength)
{
    // Initialize takes an int, so the length is capped at the largest one; a longer length could
    // otherwise turn negative and the key would be ignored.
    m_cipher.Initialize(key, static_cast<int>(std::min<unsigned long>(keyLength, 0x7FFFFFFF)));
}

unsigned long VxBlowFishCryptor::GetOutputLength(unsigned long length, int unitSize)
{
    return BlockOutputLength(length, unitSize);
}

int VxBlowFishCryptor::Encode(unsigned char* buffer, unsigned long length)
{
    // Only whole blocks: CBlowFish would write a padded last block past the caller's buffer.
    const unsigned long blocks = length / 8;
    if (!buffer || blocks == 0)
        return 0;
    // The halves must be native words while CBlowFish works on them and big-endian again
    // afterwards. Only whole blocks are passed, so CBlowFish adds no padding: of 20 bytes, 16 are
    // enciphered and 4 stay as they are.
    SwapWordsOfWholeBlocks(buffer, blocks, true);
    m_cipher.Encode(buffer, buffer, blocks * 8);
    SwapWordsOfWholeBlocks(buffer, blocks, false);
    return 0;
}

int VxBlowFishCryptor::Decode(unsigned char* buffer, unsigned long length)
{
    const unsigned long blocks = length / 8;
    if (!buffer || blocks == 0)
        return 0;
    // Both swaps run in the same order as in Encode, because the stored form is big-endian on
    // either side of the cipher.
    SwapWordsOfWholeBlocks(buffer, blocks, true);
    m_cipher.Decode(buffer, buffer, blocks * 8);
    SwapWordsOfWholeBlocks(buffer, blocks, false);
    return 0;
}

// --- standard Blowfish --------------------------------------------------------------------

namespace {

uint32_t StandardRound(const BLOWFISH_context* c, uint32_t x)
{
    return ((c->s0[x >> 24] + c->s1[(x >> 16) & 0xFF]) ^ c->s2[(x >> 8) & 0xFF]) + c->s3[x & 0xFF];
}

bool HasEqualEntries(const uint32_t* box)
{
    // Sorts a copy so that equal entries become neighbours; the box itself must keep its order,
    // since the position of an entry is what the rounds look up.
    uint32_t sorted[256];
    std::copy(box, box + 256, sorted);
    std::sort(sorted, sorted + 256);
    return std::adjacent_find(sorted, sorted + 256) != sorted + 256;
}

} // namespace

// Works on local copies and writes the halves back at the end. Since the context is only read,
// bf_setkey can call this while it is still filling the same tables.
void encrypt(const BLOWFISH_context* context, uint32_t* xl, uint32_t* xr)
{
    uint32_t l = *xl;
    uint32_t r = *xr;
    for (int i = 0; i < kRounds; ++i) {
        l ^= context->p[i];
        r ^= StandardRound(context, l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= context->p[kRounds];
    l ^= context->p[kRounds + 1];
    *xl = l;
    *xr = r;
}

void decrypt(const BLOWFISH_context* context, uint32_t* xl, uint32_t* xr)
{
    uint32_t l = *xl;
    uint32_t r = *xr;
    for (int i = kRounds + 1; i > 1; --i) {
        l ^= context->p[i];
        r ^= StandardRound(context, l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= context->p[1];
    l ^= context->p[0];
    *xl = l;
    *xr = r;
}

void encrypt_block(const BLOWFISH_context* context, unsigned char* output,
                   const unsigned char* input)
{
    // Both halves are loaded before anything is stored, which is what allows output and input to
    // be the same block.
    uint32_t l = LoadBigEndian(input);
    uint32_t r = LoadBigEndian(input + 4);
    encrypt(context, &l, &r);
    StoreBigEndian(l, output);
    StoreBigEndian(r, output + 4);
}

void decrypt_block(const BLOWFISH_context* context, unsigned char* output,
                   const unsigned char* input)
{
    uint32_t l = LoadBigEndian(input);
    uint32_t r = LoadBigEndian(input + 4);
    decrypt(context, &l, &r);
    StoreBigEndian(l, output);
    StoreBigEndian(r, output + 4);
}

int bf_setkey(BLOWFISH_context* context, const unsigned char* key, unsigned int keyLength)
{
    std::copy(kBlowfishInitP, kBlowfishInitP + 18, context->p);
    std::copy(kBlowfishInitS[0], kBlowfishInitS[0] + 256, context->s0);
    std::copy(kBlowfishInitS[1], kBlowfishInitS[1] + 256, context->s1);
    std::copy(kBlowfishInitS[2], kBlowfishInitS[2] + 256, context->s2);
    std::copy(kBlowfishInitS[3], kBlowfishInitS[3] + 256, context->s3);
    if (key && keyLength > 0) {
        unsigned int j = 0;
        for (int i = 0; i < 18; ++i) {
            uint32_t data = 0;
            for (int k = 0; k < 4; ++k) {
                // The first key byte ends in the high bits: 01 02 03 04 become 0x01020304, where
                // CBlowFish::Initialize gets 0x04030201.
                data = (data << 8) | key[j];
                j = (j + 1) % keyLength;
            }
            context->p[i] ^= data;
        }
    }
    uint32_t l = 0;
    uint32_t r = 0;
    for (int i = 0; i < 18; i += 2) {
        encrypt(context, &l, &r);
        context->p[i] = l;
        context->p[i + 1] = r;
    }
    // Takes the boxes in the order s0 to s3 and goes on with the running halves, so each entry
    // depends on the P words and on all entries written before it.
    for (uint32_t* box : {context->s0, context->s1, context->s2, context->s3}) {
        for (int i = 0; i < 256; i += 2) {
            encrypt(context, &l, &r);
            box[i] = l;
            box[i + 1] = r;
        }
    }
    // Checked only when every table is complete, so a return of 9 still leaves a full key schedule
    // in the context.
    for (const uint32_t* box : {context->s0, context->s1, context->s2, context->s3})
        if (HasEqualEntries(box))
            return 9;
    return 0;
}

// --- VxBlowFishCryptor3 -------------------------------------------------------------------

VxBlowFishCryptor3::VxBlowFishCryptor3(const unsigned char* key, unsigned long keyLength)
{
    // A weak key still gives usable tables; files must stay readable whatever the key.
    bf_setkey(&m_context, key,
              static_cast<unsigned int>(std::min<unsigned long>(keyLength, 0xFFFFFFFFu)));
}

unsigned long VxBlowFishCryptor3::GetOutputLength(unsigned long length, int unitSize)
{
    return BlockOutputLength(length, unitSize);
}

int VxBlowFishCryptor3::Encode(unsigned char* buffer, unsigned long length)
{
    if (!buffer || length == 0)
        return 0;
    // Leaves out the last block even when it is full: 16 bytes give 1 block and a tail of 8, 17
    // give 2 blocks and a tail of 1, and 8 or fewer give no block at all. A length of zero has to
    // return earlier, as the subtraction would wrap around.
    const unsigned long blocks = (length + 7) / 8 - 1;
    for (unsigned long i = 0; i < blocks; ++i)
        encrypt_block(&m_context, buffer + 8 * i, buffer + 8 * i);
    // The sum is cut to a byte and so wraps modulo 256, which the subtraction in Decode reverses
    // exactly.
    for (unsigned long i = blocks * 8; i < length; ++i)
        buffer[i] = static_cast<unsigned char>(buffer[i] + VxCipherSettings::kTailConstant);
    return 0;
}

int VxBlowFishCryptor3::Decode(unsigned char* buffer, unsigned long length)
{
    if (!buffer || length == 0)
        return 0;
    // The split depends on the length, so data must be decoded in the same pieces in which it was
    // encoded. Given 24 bytes as pieces of 16 and 8, this would treat bytes 8 to 15 as a tail
    // although they were enciphered.
    const unsigned long blocks = (length + 7) / 8 - 1;
    for (unsigned long i = 0; i < blocks; ++i)
        decrypt_block(&m_context, buffer + 8 * i, buffer + 8 * i);
    for (unsigned long i = blocks * 8; i < length; ++i)
        buffer[i] = static_cast<unsigned char>(buffer[i] - VxCipherSettings::kTailConstant);
    return 0;
}

// --- the legacy key stream ----------------------------------------------------------------

void VxApplyLegacyKeyStream(unsigned char* buffer, uint64_t length)
{
    if (!buffer)
        return;
    // Park and Miller's minimal standard generator; the first byte uses the seed itself.
    uint64_t state = VxCipherSettings::kLegacySeed;
    for (uint64_t i = 0; i < length; ++i) {
        buffer[i] ^= static_cast<unsigned char>(state & 0xFF);
        // The state stays below 2^31, so the product needs up to 46 bits and would overflow a
        // 32-bit type. A seed of 1 would give key byte 0x01, then state 16807, which is 0x41A7,
        // and key byte 0xA7.
        state = (state * 16807u) % 2147483647u;
    }
}

int VxOldCryptor::Encode(unsigned char* buffer, unsigned long length)
{
    VxApplyLegacyKeyStream(buffer, length);
    return 0;
}

int VxOldCryptor::Decode(unsigned char* buffer, unsigned long length)
{
    // The same call as in Encode, since XOR with the same stream is its own inverse. The stream
    // restarts on each call, so the pieces must begin where they began when encoding.
    VxApplyLegacyKeyStream(buffer, length);
    return 0;
}

VxDefaultCryptor* VxDefaultCryptor::GetInstance()
{
    // Constructed on the first call and shared by all callers, who must not delete it.
    static VxDefaultCryptor s_instance;
    return &s_instance;
}

// --- SystemIDs ----------------------------------------------------------------------------

SystemIDs::SystemIDs(int keyLength, long selector, int combiningMode)
    : m_keyLength(keyLength), m_combiningMode(combiningMode), m_selector(selector)
{}

SystemIDs::~SystemIDs() = default;

// The returned bytes belong to this object and stay valid only as long as it lives.
const unsigned char* SystemIDs::Get()
{
    if (m_key)
        return m_key.get();
    const unsigned char* setting = nullptr;
    switch (m_selector) {
    case kDocumentKey:
        setting = VxCipherSettings::kDocumentKey;
        break;
    case kOlderDocumentKey:
        setting = VxCipherSettings::kOlderDocumentKey;
        break;
    case kLensTableKey:
        setting = VxCipherSettings::kLensTableKey;
        break;
    default:
        break;
    }
    // Thrown before m_key is set, so a failed call leaves nothing behind and the next one fails
    // the same way.
    if (!setting || m_keyLength < 1)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    m_key.reset(new unsigned char[static_cast<size_t>(m_keyLength)]);
    // A length of 20 takes the 16 setting bytes and then the first 4 again; a length of 5 takes
    // just the first 5.
    for (int i = 0; i < m_keyLength; ++i)
        m_key[i] = setting[i % VxCipherSettings::kKeyLength];
    return m_key.get();
}
