/*
 * Keeps the lenses the user can choose from in two enciphered tables, one certified and one
 * custom. The first GetInstance builds the manager, which reads both tables with
 * ms_inBuildingProcess set and falls back to the built-in lenses when the certified table gives
 * none. From then on a lens read from a document checks its name against the tables through the
 * manager and is renamed if a different lens has it. DestroyInstance, which the clean-up manager
 * also runs, ends the manager, and its destructor calls SaveCustomLenses.
 */
#include "document/LensType.h"

#include "foundation/UIServices.h"
#include "foundation/VxCleanupManager.h"
#include "foundation/VxException.h"
#include "serialization/Converters.h"
#include "serialization/SelfSerializable.h"
#include "serialization/VxCryptor.h"

#include <sstream>
#include <utility>

using VxSerialization::MapConverter;
using VxSerialization::PairPtrConverter;
using VxSerialization::SerializationStream;

namespace {

const wchar_t kLensDocumentName[] = L"Ambrel_Lens";
const char kLensTableObjectName[] = "LensTypeTable";
const wchar_t kCertifiedTableName[] = L".vxl.xml";
const wchar_t kCustomTableName[] = L".cl.xml";

// The rows below fill these fields in declared order, and enum value v uses row v - 1. Value 4 is
// the second 20 lpi row: viewing angle 29, sizes 10 to 50, parallax 1 to 3, 45 views, 3D.
struct BuiltInLens
{
    double lpi, viewingAngle, minImageSize, maxImageSize, minParallax, maxParallax;
    int32_t views;
    bool is3D;
};

// Lenses 10 and 11 were measured in single precision; their limits keep the widened floats.
const BuiltInLens s_builtInLenses[kLastBuiltInLens] = {
    {10, 49, 20, 100, 2, 4, 50, false},
    {15, 47, 20, 100, 2, 4, 50, false},
    {20, 47, 10, 50, 1, 3, 45, false},
    {20, 29, 10, 50, 1, 3, 45, true},
    {30, 49, 5, 40, 1, 3, 30, false},
    {40, 25, 4, 40, 0.6, 1.6, 23, true},
    {60, 26, 4, 40, 0.45, 1.5, 14, true},
    {62, 42, 10, 28, 0.5, 1.1, 15, true},
    {70, 46, 3.5, 8, 0.45, 0.55, 14, true},
    {75, 49, 2, 28, static_cast<double>(0.3f), static_cast<double>(0.7f), 12, false},
    {90, 29, 2, 28, static_cast<double>(0.4f), static_cast<double>(0.8f), 15, true},
};

// The caller owns the result. WriteBuiltInLensTable and the manager that reads the tables both get
// their cipher here, which keeps their keys the same.
VxCryptor* NewLensTableCryptor()
{
    SystemIDs key(16, SystemIDs::kLensTableKey, 0);
    return new VxBlowFishCryptor(key.Get(), static_cast<unsigned long>(key.GetLength()));
}

// A plain pointer, not an owning static: the clean-up manager ends the table, and at process
// exit it may run after function statics are gone, so nothing here may have a destructor.
LensTypeManager*& Instance()
{
    static LensTypeManager* s_instance = nullptr;
    return s_instance;
}

} // namespace

// --- LensType --------------------------------------------------------------------------------

LensType::LensType() = default;

LensType::LensType(LensTypeEnum value)
{
    if (value < kFirstBuiltInLens || value > kLastBuiltInLens)
        return;
    const BuiltInLens& l = s_builtInLenses[value - 1];
    // The empty name makes SetValues build one: value 3 becomes "20 lpi " and value 4 "20 lpi 3D",
    // so the two 20 lpi lenses get different table keys.
    SetValues(tstring(), l.lpi, l.viewingAngle, l.minImageSize, l.maxImageSize, l.minParallax,
              l.maxParallax, l.views, l.is3D);
}

LensType::LensType(const LensType& other) = default;

// Copies field by field, so a new field has to be added here and in HasSameFields and Serialize;
// the defaulted copy constructor takes it up by itself.
LensType& LensType::operator=(const LensType& other)
{
    if (this != &other) {
        m_viewingAngle = other.m_viewingAngle;
        m_lpi = other.m_lpi;
        m_maxImageSize = other.m_maxImageSize;
        m_minImageSize = other.m_minImageSize;
        m_maxParallax = other.m_maxParallax;
        m_minParallax = other.m_minParallax;
        m_numberOfViews = other.m_numberOfViews;
        m_is3DLens = other.m_is3DLens;
        m_name = other.m_name;
    }
    return *this;
}

LensType::~LensType() = default;

void LensType::SetValues(const tstring& name, double lpi, double viewingAngle, double minImageSize,
                         double maxImageSize, double minParallax, double maxParallax,
                         int numberOfViews, bool is3DLens)
{
    m_lpi = lpi;
    m_viewingAngle = viewingAngle;
    m_minImageSize = minImageSize;
    m_maxImageSize = maxImageSize;
    m_minParallax = minParallax;
    m_maxParallax = maxParallax;
    m_numberOfViews = numberOfViews;
    m_is3DLens = is3DLens;
    if (!name.empty()) {
        m_name = name;
        return;
    }
    std::wostringstream text;
    // The name is a table key and is stored, so it must not follow the user's locale: 62.5 gives
    // "62.5 lpi ", not "62,5 lpi ". The name of a lens that is not 3D ends in a space, which
    // counts when names are compared.
    text.imbue(std::locale::classic());
    text << lpi << L" lpi " << (is3DLens ? L"3D" : L"");
    m_name = text.str();
}

double LensType::CalcSpecificRecommendedParallax(double imageSize) const
{
    if (m_minImageSize == -1 && m_minParallax == -1)
        return -1;
    // A straight line through the lens's limits: sizes 10 to 50 with parallax 1 to 3 give 1 + 20 /
    // 40 * 2 = 2 for size 30, and 3.5 for size 60.
    const double r = m_minParallax + (imageSize - m_minImageSize) /
                                         (m_maxImageSize - m_minImageSize) *
                                         (m_maxParallax - m_minParallax);
    // A small picture can take the line below zero: sizes 10 to 20 with parallax 1 to 3 give 1 - 6
    // / 10 * 2 = -0.2 for size 4, and half the minimum, 0.5, is returned instead.
    return r < 0 ? m_minParallax / 2 : r;
}

bool LensType::HasSameFields(const LensType& other) const
{
    return m_viewingAngle == other.m_viewingAngle && m_lpi == other.m_lpi &&
           m_maxImageSize == other.m_maxImageSize && m_minImageSize == other.m_minImageSize &&
           m_maxParallax == other.m_maxParallax && m_minParallax == other.m_minParallax &&
           m_numberOfViews == other.m_numberOfViews && m_is3DLens == other.m_is3DLens &&
           m_name == other.m_name;
}

int LensType::Serialize(SerializationStream& stream, int, void*)
{
    stream.Serialize(m_viewingAngle, "LensViewingAngle", m_viewingAngle, true);
    stream.Serialize(m_lpi, "Lpi", m_lpi, true);
    stream.Serialize(m_maxImageSize, "MaxImageSize", m_maxImageSize, true);
    stream.Serialize(m_minImageSize, "MinImageSize", m_minImageSize, true);
    stream.Serialize(m_maxParallax, "MaxParallax", m_maxParallax, true);
    stream.Serialize(m_minParallax, "MinParallax", m_minParallax, true);
    int views = m_numberOfViews;
    stream.Serialize(views, "numberOfViews", views, true);
    m_numberOfViews = views;
    stream.Serialize(m_is3DLens, "is3DLens", m_is3DLens, true);
    stream.Serialize(m_name, "LensName", m_name, true);

    // While the tables load, the manager is still in its constructor and Instance() is still null.
    // Without this return, GetInstance would build a second manager, which would read the tables
    // again, and so on without end.
    if (!stream.IsReading() || LensTypeManager::ms_inBuildingProcess)
        return 0;

    LensTypeManager* manager = LensTypeManager::GetInstance();
    tstring candidate = m_name;
    // A name will do if no table lens has it, or if the one that has it agrees in pitch and
    // viewing angle; other differences do not count. If the table's "20 lpi 3D" has angle 29 and
    // the document's has 35, "20 lpi 3D#1" is tried, then "20 lpi 3D#2". Each try starts from
    // m_name, so suffixes do not pile up.
    for (int n = 1;; ++n) {
        const LensType* found = manager->GetLensByName(candidate);
        if (!found || (found->m_lpi == m_lpi && found->m_viewingAngle == m_viewingAngle))
            break;
        candidate = m_name + L"#" + std::to_wstring(n);
    }
    if (candidate != m_name) {
        ParamParser params;
        params.AddVar(L"LENS_NAME", candidate);
        UIServices::OKDlg(IMPORTED_LENS_EXISTS, -1, &params, nullptr);
        m_name = candidate;
    }
    return 0;
}

// --- LensTypeTable -----------------------------------------------------------------------------

LensTypeTable::LensTypeTable() = default;

LensTypeTable::~LensTypeTable()
{
    Clear();
}

LensType* LensTypeTable::FindLensByName(const tstring& name)
{
    for (auto& [key, lens] : m_lenses) {
        if (lens && lens->m_name == name)
            return lens;
    }
    return nullptr;
}

void LensTypeTable::AddLens(LensType* lens)
{
    // The guard deletes the lens if its key is taken or the insertion throws, and lets go only
    // once the map holds it. The lens must not be null, since its name is the key.
    std::unique_ptr<LensType> owned(lens);
    if (m_lenses.try_emplace(lens->m_name, lens).second)
        owned.release();
}

void LensTypeTable::Clear()
{
    for (auto& [key, lens] : m_lenses)
        delete lens;
    m_lenses.clear();
}

int LensTypeTable::Serialize(SerializationStream& stream, int, void* context)
{
    MapConverter<tstring, LensType*, PairPtrConverter<tstring, LensType*>> map(&m_lenses);
    stream.Serialize(map, "AllLensTable", context);
    if (stream.IsReading()) {
        // An item of another class reads as a null lens; it is no lens of the table.
        std::erase_if(m_lenses, [](const auto& entry) { return entry.second == nullptr; });
    }
    return 0;
}

void FillWithBuiltInLenses(LensTypeTable& table)
{
    for (int value = kFirstBuiltInLens; value <= kLastBuiltInLens; ++value)
        table.AddLens(new LensType(static_cast<LensTypeEnum>(value)));
}

void WriteBuiltInLensTable(FileLocation& file)
{
    LensTypeTable table;
    FillWithBuiltInLenses(table);
    std::unique_ptr<VxCryptor> cryptor(NewLensTableCryptor());
    DocumentXMLSerializable document(file);
    document.SaveDocument(kLensDocumentName, 1, kLensTableObjectName, table, nullptr,
                          cryptor.get());
}

// --- LensTypeManager ---------------------------------------------------------------------------

bool LensTypeManager::ms_inBuildingProcess = false;

namespace {

class EndLensTypeManager : public CleanupRequestBaseFunctor
{
public:
    int operator()(int32_t) override
    {
        LensTypeManager::DestroyInstance();
        return 0;
    }
};

} // namespace

LensTypeManager* LensTypeManager::GetInstance()
{
    auto& instance = Instance();
    if (!instance) {
        instance = new LensTypeManager();
        // The static makes the request once per process, however often the manager is ended and
        // built again. One is enough, because DestroyInstance looks up the current instance when
        // it runs.
        static const bool s_registered = [] {
            VxCleanupManager::GetInstance().AddRequest(new EndLensTypeManager(), 300);
            return true;
        }();
        (void)s_registered;
    }
    return instance;
}

void LensTypeManager::DestroyInstance()
{
    // The pointer is cleared before the destructor starts, so GetInstance cannot hand out a
    // manager that is being destroyed. Deleting null does nothing, so a repeated call does no
    // harm.
    delete std::exchange(Instance(), nullptr);
}

LensTypeManager::LensTypeManager()
{
    ms_inBuildingProcess = true;
    try {
        // The cast holds only because NewLensTableCryptor creates a VxBlowFishCryptor. The cipher
        // has to exist before the next call, which reads the tables with it.
        m_cryptor.reset(static_cast<VxBlowFishCryptor*>(NewLensTableCryptor()));
        InitializeLensTypeManager();
    } catch (...) {
        // Left set, the flag would make lenses read from documents later skip their name check.
        ms_inBuildingProcess = false;
        throw;
    }
    ms_inBuildingProcess = false;
}

LensTypeManager::~LensTypeManager()
{
    // An exception leaving a destructor would end the program, so a VxException from the save is
    // shown to the user instead.
    try {
        SaveCustomLenses();
    } catch (VxException& e) {
        UIServices::ShowException(e);
    }
}

FileLocation LensTypeManager::GetCertifiedTableFile()
{
    std::unique_ptr<FileLocation> resources = FileLocation::GetBundleResourceDir();
    if (!resources)
        return FileLocation();
    return FileLocation(*resources, kCertifiedTableName);
}

FileLocation LensTypeManager::GetCustomTableFile()
{
    return FileLocation(FileLocation::GetPreferencesFolder(), kCustomTableName);
}

void LensTypeManager::InitializeLensTypeManager()
{
    m_certified = std::make_unique<LensTypeTable>();
    m_custom = std::make_unique<LensTypeTable>();

    // Without the shipped table the user still has the built-in lenses to choose from; a table
    // that stops half way is not trusted either.
    bool certifiedRead = false;
    FileLocation certified = GetCertifiedTableFile();
    if (certified.IsExisting()) {
        try {
            DocumentXMLSerializable(certified).LoadDocument(
                kLensDocumentName, 1, kLensTableObjectName, *m_certified, m_cryptor.get());
            certifiedRead = !m_certified->GetLenses()->empty();
        } catch (VxException&) {}
    }
    if (!certifiedRead) {
        // A load that stopped half way may have left lenses behind, and AddLens would keep them
        // over built-in ones of the same name.
        m_certified->Clear();
        FillWithBuiltInLenses(*m_certified);
    }

    FileLocation custom = GetCustomTableFile();
    if (custom.IsExisting()) {
        try {
            DocumentXMLSerializable(custom).LoadDocument(kLensDocumentName, 1, kLensTableObjectName,
                                                         *m_custom, m_cryptor.get());
        } catch (VxException& e) {
            // The user's own lenses are not ours to overwrite: the table stays empty for
            // this run and its file is left as it is.
            m_custom->Clear();
            m_customUnreadable = true;
            UIServices::ShowException(e);
        }
    }
    m_modified = false;
}

// The lens still belongs to its table, so callers must not delete it; null means that neither
// table has the name.
LensType* LensTypeManager::GetLensByName(const tstring& name)
{
    if (LensType* lens = m_certified->FindLensByName(name))
        return lens;
    return m_custom->FindLensByName(name);
}

void LensTypeManager::SaveCustomLenses()
{
    if (!m_modified || m_customUnreadable)
        return;
    FileLocation custom = GetCustomTableFile();
    if (!custom.IsExisting())
        custom.CreateFile(0, false, FileLocation::kVxCreator);
    DocumentXMLSerializable(custom).SaveDocument(kLensDocumentName, 1, kLensTableObjectName,
                                                 *m_custom, nullptr, m_cryptor.get());
    // Reached only when the save did not throw, so a failed one can be tried again.
    m_modified = false;
}
