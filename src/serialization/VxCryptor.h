#pragma once

// Ciphers that transform a buffer in place, block by block, for the framing of stored files.
// None of them keeps state from one call to the next, so one cryptor serves every block of
// every file of its kind. They report nothing: a wrong key shows only when the deciphered
// text does not parse.

#include <cstdint>
#include <memory>

class VxCryptor
{
public:
    virtual ~VxCryptor();

    // The smallest count, not below length, of units of unitSize bytes that fills whole 8-byte
    // blocks. Here: the length itself.
    virtual unsigned long GetOutputLength(unsigned long length, int unitSize);
    // Both return 0.
    virtual int Encode(unsigned char* buffer, unsigned long length) = 0;
    virtual int Decode(unsigned char* buffer, unsigned long length) = 0;
    virtual int GetID() = 0;
    // None here: null, and 0 through length.
    virtual const unsigned char* GetIV(int* length);
    // Called before each block is enciphered; nothing here.
    virtual void Reset();
};

// The Blowfish variant of lens tables and older documents: the first key byte goes to the
// low bits of each key word and the S-boxes are indexed from the other end of the round
// input. The object owns its tables.
class CBlowFish
{
public:
    CBlowFish();
    ~CBlowFish();
    CBlowFish(const CBlowFish&) = delete;
    CBlowFish& operator=(const CBlowFish&) = delete;

    void Initialize(const unsigned char* key, int keyLength);
    // Works on native 32-bit words; a last partial block is completed with zero bytes, so the
    // output holds the size rounded up to a multiple of 8, which is returned. Input and output
    // may be the same buffer.
    unsigned long Encode(const unsigned char* input, unsigned char* output, unsigned long size);
    unsigned long Decode(const unsigned char* input, unsigned char* output, unsigned long size);
    void Blowfish_encipher(uint32_t* xl, uint32_t* xr) const;
    void Blowfish_decipher(uint32_t* xl, uint32_t* xr) const;

private:
    uint32_t Round(uint32_t x) const;
    unsigned long Transform(const unsigned char* input, unsigned char* output, unsigned long size,
                            bool encipher);

    std::unique_ptr<uint32_t[]> m_p; // 18 words
    std::unique_ptr<uint32_t[]> m_s; // S-boxes 1 to 4, 256 words each
};

class VxBlowFishCryptor : public VxCryptor
{
public:
    VxBlowFishCryptor(const unsigned char* key, unsigned long keyLength);

    unsigned long GetOutputLength(unsigned long length, int unitSize) override;
    // Every whole 8-byte block, each as two big-endian halves. Bytes after the last whole
    // block (the framing never leaves any) stay as they are, so Decode restores any length.
    int Encode(unsigned char* buffer, unsigned long length) override;
    int Decode(unsigned char* buffer, unsigned long length) override;
    int GetID() override { return 0; }

private:
    CBlowFish m_cipher;
};

// Standard Blowfish, the published algorithm.
struct BLOWFISH_context
{
    uint32_t s0[256];
    uint32_t s1[256];
    uint32_t s2[256];
    uint32_t s3[256];
    uint32_t p[18];
};

// 0, or 9 for a weak key (an S-box ends up holding two equal entries); the tables are usable
// either way.
int bf_setkey(BLOWFISH_context* context, const unsigned char* key, unsigned int keyLength);
// One 8-byte block, big-endian halves; output and input may be the same.
void encrypt_block(const BLOWFISH_context* context, unsigned char* output,
                   const unsigned char* input);
void decrypt_block(const BLOWFISH_context* context, unsigned char* output,
                   const unsigned char* input);
void encrypt(const BLOWFISH_context* context, uint32_t* xl, uint32_t* xr);
void decrypt(const BLOWFISH_context* context, uint32_t* xl, uint32_t* xr);

// The cipher of documents: standard Blowfish in ECB on every 8-byte block but the last; the
// last 1 to 8 bytes only get the tail constant added. Restores every length.
class VxBlowFishCryptor3 : public VxCryptor
{
public:
    VxBlowFishCryptor3(const unsigned char* key, unsigned long keyLength);

    unsigned long GetOutputLength(unsigned long length, int unitSize) override;
    int Encode(unsigned char* buffer, unsigned long length) override;
    int Decode(unsigned char* buffer, unsigned long length) override;
    int GetID() override { return 5; }

private:
    BLOWFISH_context m_context;
};

// XORs the bytes with the legacy key stream, restarted at the first byte. Applied twice it
// restores the data.
void VxApplyLegacyKeyStream(unsigned char* buffer, uint64_t length);

class VxOldCryptor : public VxCryptor
{
public:
    int Encode(unsigned char* buffer, unsigned long length) override;
    int Decode(unsigned char* buffer, unsigned long length) override;
    int GetID() override { return -2; }
};

// Leaves every byte as it is; what the framing uses when it is given no cryptor.
class VxDefaultCryptor : public VxCryptor
{
public:
    int Encode(unsigned char*, unsigned long) override { return 0; }
    int Decode(unsigned char*, unsigned long) override { return 0; }
    int GetID() override { return -1; }

    static VxDefaultCryptor* GetInstance();
};

// Builds the key bytes of a cryptor at run time from the cipher settings.
class SystemIDs
{
public:
    enum Selector : long
    {
        kDocumentKey = 1,      // the document cipher
        kOlderDocumentKey = 2, // documents written with the older cipher
        kLensTableKey = 3
    };

    // The combining mode is kept for the callers that pass one; the keys do not depend on it.
    SystemIDs(int keyLength, long selector, int combiningMode);
    ~SystemIDs();
    SystemIDs(const SystemIDs&) = delete;
    SystemIDs& operator=(const SystemIDs&) = delete;

    // Built on the first call and kept; the same bytes afterwards. The key setting is repeated
    // to fill the length. Raises LOGICAL_ERROR for an unknown selector or a length below 1.
    const unsigned char* Get();
    int GetLength() const { return m_keyLength; }

private:
    std::unique_ptr<unsigned char[]> m_key;
    int m_keyLength;
    int m_combiningMode;
    long m_selector;
};
