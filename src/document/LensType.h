#pragma once

// Lens sheets: what a lens suits (pitch, viewing angle, picture sizes, parallax, views) and
// the two tables the user picks lenses from, the certified one shipped in the resources and
// the user's own custom one in the preferences folder.

#include "foundation/FileLocation.h"
#include "foundation/tstring.h"
#include "serialization/SerializationStream.h"

#include <cstdint>
#include <map>
#include <memory>

class VxBlowFishCryptor;

// The built-in lenses, 1 to 11; every other value stands for the "Unknown" lens.
enum LensTypeEnum : int32_t
{
    kUnknownLensType = 0,
    kFirstBuiltInLens = 1,
    kLastBuiltInLens = 11
};

class LensType : public VxSerialization::Serializable
{
public:
    // The "Unknown" lens.
    LensType();
    explicit LensType(LensTypeEnum value);
    LensType(const LensType& other);
    LensType& operator=(const LensType& other);
    ~LensType() override;

    // An empty name is replaced by the pitch, " lpi " and, for a 3D lens, "3D".
    void SetValues(const tstring& name, double lpi, double viewingAngle, double minImageSize,
                   double maxImageSize, double minParallax, double maxParallax, int numberOfViews,
                   bool is3DLens);

    double GetImageLpi() const { return m_lpi; }
    double GetLensViewingAngle() const { return m_viewingAngle; }
    tstring GetName() const { return m_name; }

    // The total parallax that suits a picture of this size (inches); not clamped to the
    // lens's size range. -1 for a lens without a recommendation.
    double CalcSpecificRecommendedParallax(double imageSize) const;

    // A lens read from a document whose name a different table lens holds is renamed
    // "<name>#<n>" and the user is told.
    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;

    bool HasSameFields(const LensType& other) const;

    double m_viewingAngle = 10;
    double m_lpi = 10;
    double m_maxImageSize = 100;
    double m_minImageSize = 0;
    double m_maxParallax = 100;
    double m_minParallax = 0;
    int32_t m_numberOfViews = 100;
    bool m_is3DLens = true;
    tstring m_name = L"Unknown";
};

class LensTypeTable : public VxSerialization::Serializable
{
public:
    using LensMap = std::map<tstring, LensType*>;

    LensTypeTable();
    LensTypeTable(const LensTypeTable&) = delete;
    LensTypeTable& operator=(const LensTypeTable&) = delete;
    ~LensTypeTable() override;

    LensMap* GetLenses() { return &m_lenses; }
    // By the lens's own name, in key order; the key is not consulted.
    LensType* FindLensByName(const tstring& name);
    // Takes ownership; a key already present keeps its lens and the new one is deleted.
    void AddLens(LensType* lens);
    void Clear();

    int Serialize(VxSerialization::SerializationStream& stream, int version,
                  void* context) override;

private:
    LensMap m_lenses;
};

class LensTypeManager
{
public:
    // True while the tables are read: lenses from a table keep their stored names.
    static bool ms_inBuildingProcess;

    static LensTypeManager* GetInstance();
    // Ends the manager (saving the custom table when it changed); the next GetInstance reads
    // the tables again. Called by the clean-up at quit and by tests that change the files.
    static void DestroyInstance();

    LensTypeManager(const LensTypeManager&) = delete;
    LensTypeManager& operator=(const LensTypeManager&) = delete;
    virtual ~LensTypeManager();

    LensTypeTable::LensMap* GetCertifiedLens() { return m_certified->GetLenses(); }
    LensTypeTable::LensMap* GetCustomLens() { return m_custom->GetLenses(); }
    // The certified table answers first.
    LensType* GetLensByName(const tstring& name);
    void SaveCustomLenses();

    // True when the custom table's file exists but could not be read; it is then never
    // written, so the user's file is not lost.
    bool IsCustomTableUnreadable() const { return m_customUnreadable; }

    static FileLocation GetCertifiedTableFile();
    static FileLocation GetCustomTableFile();

private:
    LensTypeManager();
    void InitializeLensTypeManager();

    std::unique_ptr<LensTypeTable> m_certified;
    std::unique_ptr<LensTypeTable> m_custom;
    std::unique_ptr<VxBlowFishCryptor> m_cryptor;
    bool m_modified = false;
    bool m_customUnreadable = false;
};

// The eleven built-in lenses as a table.
void FillWithBuiltInLenses(LensTypeTable& table);

// Writes the certified table that ships in the resources: the built-in lenses, enciphered
// with the lens-table key. The same input always gives the same bytes.
void WriteBuiltInLensTable(FileLocation& file);
