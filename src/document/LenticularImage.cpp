/*
 * Keeps a lenticular document: its canvas cube, lens settings, colour profile, layers and undo
 * history. Add2DLayers gives each picture it can show a layer, and AddFlipLayer puts the pictures
 * into one layer whose segments share out the views; both take their pictures from PictureSource
 * and hand them to AddPictureSegment. Scene changes made here are performed as actions and then
 * pushed on m_actionStack, whose position also tells whether the document needs saving. Serialize
 * handles both directions by version and, after reading, checks the values, rebuilds the container
 * links and refills the element ids.
 */
#include "document/LenticularImage.h"

#include "document/AntiProjection.h"
#include "document/ImageFileComponent.h"
#include "document/LensType.h"
#include "document/OutputSettings.h"
#include "document/SceneActions.h"
#include "document/VxSegment.h"
#include "document/VxLayer.h"
#include "foundation/FileLocation.h"
#include "foundation/VxCharConverter.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "image/ColorProfileConverter.h"
#include "image/VxColorProfile.h"
#include "image/VxColorProfileManager.h"
#include "image/VxImage.h"
#include "imageio/ImageFileReader.h"
#include "imageio/ImageFileReaderPsd.h"
#include "serialization/Converters.h"
#include "serialization/GeometryConverters.h"
#include "serialization/Preferences.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <vector>

const wchar_t* const LenticularImage::kDefaultLensName = L"75 lpi ";
const wchar_t* const LenticularImage::kDefaultLensSetting = L"DefaultLensName";
long LenticularImage::ms_numLenticularImages = 0;

// Takes out the first entry with this id. An id that is not listed leaves the list as it is.
void ZOrderManager::RemoveElement(long id)
{
    const auto it = std::find(m_ids.begin(), m_ids.end(), id);
    if (it != m_ids.end())
        m_ids.erase(it);
}

namespace {

// A document needs some lens; when the named one is in neither table, the first built-in
// lens keeps the geometry computable.
LensType DefaultLens()
{
    LensTypeManager* manager = LensTypeManager::GetInstance();
    const tstring name = Preferences::GetInstance().GetFeatureValueT<tstring>(
        LenticularImage::kDefaultLensSetting, LenticularImage::kDefaultLensName);
    if (LensType* lens = manager->GetLensByName(name))
        return *lens;
    // The certified table is asked before the custom one. A missing table, an empty one or one
    // whose first entry is null is passed over, and a default-constructed lens is the last resort,
    // so a caller gets a value in every case.
    for (auto* table : {manager->GetCertifiedLens(), manager->GetCustomLens()})
        if (table && !table->empty() && table->begin()->second)
            return *table->begin()->second;
    return LensType();
}

} // namespace

LenticularImage::LenticularImage()
{
    // The arguments are lens, viewing distance and number of views, so a new document starts with
    // distance 10 and 10 views. Serialize falls back on this count when an old file stores none.
    m_settings.Set(DefaultLens(), 10.0, 10);
    // Counted up before the name is built, so the first document ends in "-1". The destructor does
    // not count down, so closing a document does not free its number for the next one.
    ++ms_numLenticularImages;
    Element::m_name =
        loadLocalizedString(UNTITLED_STR) + L"-" + std::to_wstring(ms_numLenticularImages);
    SetDocument(this);
}

LenticularImage::~LenticularImage()
{
    // Children hold the document as theirs; they go before the observable does.
    ClearGraphicalObjects();
}

OSType LenticularImage::GetPackageOSType()
{
    return 0x6C446F63; // 'lDoc'
}

OSType LenticularImage::GetXmlOSType()
{
    return 0x6C446F63;
}

tstring LenticularImage::GetFileExtension()
{
    return L"ldoc";
}

int LenticularImage::GetFileTypeNameID()
{
    return LENTICULAR_IMAGE_DOCUMENT_STR;
}

FileLocation LenticularImage::GetTemporaryFolderForElement() const
{
    return FileLocation::GetVxUnsavedDocumentsDirectory();
}

// --- scene ------------------------------------------------------------------------------------

void LenticularImage::InsertGraphicalObject(GraphicalObject* object, GraphicalObject* before)
{
    // The scene and the list of element ids are changed together here and in
    // RemoveGraphicalObject. Code that fills the scene by another way has to bring the ids in line
    // itself, as Serialize does after reading.
    VxSelectionOwner::InsertGraphicalObject(object, before);
    AddElement(reinterpret_cast<long>(object));
}

bool LenticularImage::RemoveGraphicalObject(GraphicalObject* object)
{
    // When the base class refuses the removal, the id stays listed as well, so the two lists still
    // agree.
    if (!VxSelectionOwner::RemoveGraphicalObject(object))
        return false;
    RemoveElement(reinterpret_cast<long>(object));
    return true;
}

ImageModel LenticularImage::GetImageModel() const
{
    // The model names no colour space of its own; what is known about colour comes from the
    // profile, once SetDefaultModel or a stored file has set one.
    ImageModel model(ImageModel::kNoSpace, ImageModel::kNoAlpha);
    if (m_profile)
        model.SetColorProfile(m_profile);
    return model;
}

// The view number is ignored: the canvas is the same cube in every view. The same holds for the
// cube in self coordinates below.
VxCube<double> LenticularImage::GetRelativeBoundingCube(int) const
{
    return m_dimensions;
}

VxCube<double> LenticularImage::GetRelativeCubeInSelfCoordinates(int) const
{
    return m_dimensions;
}

// The origin lies in the top left corner of the canvas, halfway through its depth. A depth of 4
// gives back = -2 and front = 2, so the canvas plane itself is at zero.
void LenticularImage::SetDimensions(double width, double height, double depth)
{
    m_dimensions.top = 0;
    m_dimensions.left = 0;
    m_dimensions.back = -depth / 2;
    m_dimensions.bottom = height;
    m_dimensions.right = width;
    m_dimensions.front = depth / 2;
}

// Uses the canvas diagonal as viewing distance, but no less than 12. A canvas of 30 by 40 gives
// 50; one of 3 by 4 has a diagonal of 5 and gets 12.
void LenticularImage::SetViewingDistanceByCurSize()
{
    const double w = m_dimensions.right - m_dimensions.left;
    const double h = m_dimensions.bottom - m_dimensions.top;
    m_settings.m_viewingDistance = std::max(12.0, std::sqrt(w * w + h * h));
}

double LenticularImage::TotalParallaxToTotalDepth(double totalParallax) const
{
    return m_settings.TotalParallaxToTotalDepth(totalParallax);
}

double LenticularImage::DepthToDisparity(double depth) const
{
    return m_settings.DepthToDisparity(depth);
}

double LenticularImage::GetCameraMovementForView(int view) const
{
    return m_settings.GetCameraMovementForView(view);
}

VxMatrix4x4 LenticularImage::GetAntiProjectionMatrix(GraphicalObject* object, int view,
                                                     double depth) const
{
    // The two centres below are in different coordinates, the canvas centre in the document's and
    // the object centre in the object's own. This matrix between the two levels is what lets the
    // calculator relate them, so all three must be taken for the same view.
    const VxMatrix4x4 m = GetMatrixBetweenLevels(this, object, view);
    const VxPoint3d<double> canvasCentre = GetRelativeBoundingCube(view).GetCenterPoint();
    const VxPoint3d<double> objectCentre =
        object->GetRelativeCubeInSelfCoordinates(view).GetCenterPoint();
    AntiProjectionCalculator calculator(m, canvasCentre, objectCentre,
                                        m_settings.GetViewingDistance());
    return calculator.GetMatrixForDepth(depth);
}

// Gives the document its colour profile from the first picture that can supply one. Once a profile
// is set, later calls change nothing, so the order in which pictures are added decides the result.
void LenticularImage::SetDefaultModel(const ImageModel& model)
{
    if (m_profile)
        return;
    m_profile = model.GetColorProfile();
    if (!m_profile && model.GetColorSpace() < ImageModel::kGray)
        return;
    VxColorProfileManager* manager = VxColorProfileManager::GetInstance();
    // A picture without a profile, or with one that cannot serve as a target of a transform, is
    // given the default profile for its colour space. Spaces that compare above kRGB all take the
    // CMYK default.
    if (!m_profile || !m_profile->CanTransformTo()) {
        const ImageModel::ColorSpace space = model.GetColorSpace();
        if (space == ImageModel::kRGB)
            m_profile = manager->GetDefaultRGBProfile();
        else if (space > ImageModel::kRGB)
            m_profile = manager->GetDefaultCMYKProfile();
        else if (space == ImageModel::kGray)
            m_profile = manager->GetDefaultGRAYProfile();
        else
            m_profile.reset();
    }
    // The document does not stay on a gray profile: a gray picture leads to the default RGB
    // profile, so that colour pictures added later are not held to gray.
    if (m_profile && m_profile->GetColorSpace() == ImageModel::kGray)
        m_profile = manager->GetDefaultRGBProfile();
}

// Fills the list with the layers, smallest back value first. Objects are collected from last to
// first, and the stable sort keeps that order between layers of equal depth. For example, back
// values 3, nothing shown, 1 come out as 1, nothing shown, 3: the middle layer keeps its slot.
void LenticularImage::GetLayersSortedByDepth(std::vector<VxLayer*>& layers, int view)
{
    layers.clear();
    for (int i = GetNumberOfGraphicalObjects() - 1; i >= 0; --i)
        if (auto* layer = dynamic_cast<VxLayer*>(GetGraphicalObject(i)))
            layers.push_back(layer);
    // Comparing a layer that shows nothing as equal to all others is no strict weak order,
    // so only the showing layers are sorted, within the slots they already hold.
    std::vector<size_t> slots;
    std::vector<VxLayer*> showing;
    for (size_t i = 0; i < layers.size(); ++i)
        if (layers[i]->GetActualObject(view)) {
            slots.push_back(i);
            showing.push_back(layers[i]);
        }
    std::stable_sort(showing.begin(), showing.end(), [view](VxLayer* a, VxLayer* b) {
        return a->GetRelativeBoundingCube(view).back < b->GetRelativeBoundingCube(view).back;
    });
    // slots and showing have the same length and slots is ascending, so the sorted layers go back
    // into just the places the showing layers were taken from.
    for (size_t k = 0; k < slots.size(); ++k)
        layers[slots[k]] = showing[k];
}

void LenticularImage::TurnAllKeyPointsOff()
{
    for (int i = 0; i < GetNumberOfGraphicalObjects(); ++i)
        if (auto* layer = dynamic_cast<VxLayer*>(GetGraphicalObject(i)))
            layer->TurnAllKeyPointsOff();
}

// --- adding layers ---------------------------------------------------------------------------

LenticularImage::DepthLayerFactory& LenticularImage::DepthFactory()
{
    // A static inside the function is built on first use, so a factory can be installed during
    // static initialisation of another module without depending on the order in which modules are
    // initialised.
    static DepthLayerFactory s_factory;
    return s_factory;
}

void LenticularImage::InstallDepthLayerFactory(DepthLayerFactory factory)
{
    DepthFactory() = std::move(factory);
}

// Creates an empty visible layer and adds it through an undoable action. The action goes on the
// stack only after Do has succeeded; if Do throws, it is deleted here and the stack is left
// untouched.
VxLayer* LenticularImage::AddTimeLineLayer(int index)
{
    auto* layer = new VxLayer();
    layer->SetDocument(this);
    layer->SetContainer(this);
    layer->m_visible = true;
    auto* action = new AddRemoveGraphicalObjectAction(layer, this, this, true, index);
    try {
        action->Do();
    } catch (...) {
        delete action;
        throw;
    }
    m_actionStack.AddAction(action);
    return layer;
}

// Shifts the layer so that the given point, or its own centre when none is given, lands on the
// canvas centre. With the canvas centre at (5, 4) and the point at (2, 1) the layer moves by (3,
// 3). Layers of one PSD are all given the same point, so they keep their places relative to each
// other.
void LenticularImage::CenterLayerOnCanvas(VxLayer* layer, VxPoint3d<double>* centre)
{
    const VxPoint3d<double> d = GetRelativeCenter(-1);
    const VxPoint3d<double> p =
        centre ? *centre : layer->GetRelativeBoundingCube(-1).GetCenterPoint();
    // The qualified call takes the matrix of the base class even if VxLayer has its own version of
    // the method.
    VxMatrix4x4 m = layer->GraphicalObject::GetLocationMatrix(-1);
    m.Translate(d.x - p.x, d.y - p.y, d.z - p.z, false);
    layer->SetLocationMatrix(m);
}

namespace {

constexpr long kMaxPictureSide = 8000;
constexpr double kDefaultPictureResolution = 72.0;
constexpr int kPictureBorder = 4;

// Halves go away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3. Offsets can be
// negative, since a PSD layer may begin left of or above the canvas.
long RoundHalfAway(double v)
{
    return static_cast<long>(std::lround(v));
}

// Layered reading applies only to a single file with the extension psd in upper or lower case.
// Several PSD files at once are treated like other files, one picture for each.
bool IsPsdMode(const FileList& files)
{
    return files.GetNumOfFiles() == 1 &&
           tstring_tolower(files.GetNthFile(0).GetExtension()) == L"psd";
}

// Pictures beyond the size limit keep all their pixels; only their resolution grows, so that
// they keep their physical size on a page.
double ScaleOf(const VxRect<long>& rect)
{
    // The longer side decides: 16000 pixels give 0.5, while 8000 or fewer give 1.
    const long side = std::max(rect.right - rect.left, rect.bottom - rect.top);
    return side > kMaxPictureSide ? static_cast<double>(kMaxPictureSide) / side : 1.0;
}

VxSize<double> WithDefaultResolution(VxSize<double> resolution)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, also falls
    // to the default, along with zero and negative values. The finite test then catches infinity.
    // Width and height are judged separately.
    if (!(resolution.width > 0) || !std::isfinite(resolution.width))
        resolution.width = kDefaultPictureResolution;
    if (!(resolution.height > 0) || !std::isfinite(resolution.height))
        resolution.height = kDefaultPictureResolution;
    return resolution;
}

bool IsEmptyRect(const VxRect<long>& rect)
{
    return rect.right - rect.left <= 0 || rect.bottom - rect.top <= 0;
}

// The pictures of an add operation: the layers of one layered PSD file, or one per file.
class PictureSource
{
public:
    explicit PictureSource(const FileList& files) : m_files(files), m_psd(IsPsdMode(files))
    {
        if (m_psd) {
            m_reader = std::make_unique<ImageFileReaderPsd>(SeqReaderCreationOptions(),
                                                            files.GetNthFile(0), 0);
            const int images = m_reader->GetNumberOfImages();
            // Image 0 is not offered as a layer: a reader reporting 5 images gives 4 pictures,
            // which Select reads as images 1 to 4. A file with just one image gives none.
            m_count = images > 1 ? images - 1 : 0;
            // Taken before the first SetImageNum call, because the reader's rectangle changes with
            // the selected image. All layers then share this one scale, which keeps their sizes
            // and offsets in proportion.
            m_wholeRect = m_reader->GetImageRect();
            m_scale = ScaleOf(m_wholeRect);
            m_rawResolution = m_reader->GetResolution();
        } else {
            m_count = static_cast<int>(files.GetNumOfFiles());
        }
    }

    bool IsPsd() const { return m_psd; }
    int GetCount() const { return m_count; }

    // Names to the user the layers of the PSD that could not be read and were left out.
    void TellLeftOutLayers() const
    {
        // Outside PSD mode the reader can still be null here, when no picture was selected; the
        // cast then yields null and the method returns without a message.
        const auto* psd = dynamic_cast<const ImageFileReaderPsd*>(m_reader.get());
        if (!m_psd || !psd || psd->GetLeftOutLayers().empty())
            return;
        VxException warning = psd->LeftOutLayersWarning();
        VxException::ShowException(warning);
    }

    // The PSD's centre in inches. A PSD without a resolution counts as 72 dots per inch here
    // as for its layers, so that the centre and the layers' offsets use the same unit.
    VxPoint3d<double> GetPsdCentre() const
    {
        // The unscaled resolution is right here because the centre is computed from unscaled
        // pixels. A rectangle from 0 to 601 at 72 dots per inch has its middle at 300.5, which
        // rounds to 301 and gives about 4.18 inches.
        const VxSize<double> resolution = WithDefaultResolution(m_rawResolution);
        const double cx =
            static_cast<double>(RoundHalfAway((m_wholeRect.left + m_wholeRect.right) * 0.5));
        const double cy =
            static_cast<double>(RoundHalfAway((m_wholeRect.top + m_wholeRect.bottom) * 0.5));
        return VxPoint3d<double>(cx / resolution.width, cy / resolution.height, 0.0);
    }

    struct Picture
    {
        // Borrowed from the PictureSource and good only until the next Select, which either moves
        // the same reader to another layer or replaces it. Read the picture and ask about damage
        // before selecting again.
        ImageFileReader* reader = nullptr;
        double scale = 1.0;
        VxSize<double> resolution;
        FileLocation source;
        int32_t imageNumber = 0;
        tstring name;
        // The file read, to name it to the user.
        FileLocation file;
    };

    // Selects picture i; false when it shows nothing.
    bool Select(int i, Picture& picture)
    {
        if (m_psd) {
            m_reader->SetImageNum(i + 1);
            picture.reader = m_reader.get();
            picture.scale = m_scale;
            tstring layer = m_reader->GetLayerName();
            if (layer.empty())
                layer = L"Background";
            const FileLocation& file = m_files.GetNthFile(0);
            // For a PSD the source is a composed path below the file, such as "a.psd/Sky.tif",
            // while picture.file keeps the real one. Layers with the same name get the same source
            // and differ only in imageNumber.
            picture.source.SetFullFileName(file.GetName(true) + tstring(1, L'/') + layer + L".tif");
            picture.imageNumber = i + 1;
            picture.name = layer;
            picture.resolution = m_rawResolution;
            picture.file = file;
        } else {
            const FileLocation file = m_files.GetNthFile(static_cast<size_t>(i));
            // Each file gets a new reader, and the one before it is destroyed here.
            m_reader.reset(ImageFileReader::CreateBestReader(SeqReaderCreationOptions(), file, 0));
            picture.reader = m_reader.get();
            picture.scale = ScaleOf(m_reader->GetImageRect());
            picture.source.SetFullFileName(file.GetName(true));
            picture.imageNumber = 0;
            picture.name = file.GetName(false);
            picture.resolution = m_reader->GetResolution();
            picture.file = file;
        }
        if (IsEmptyRect(picture.reader->GetImageRect()))
            return false;
        // The default is filled in before scaling, so a picture without a resolution is scaled
        // like the rest: at scale 0.5 it ends with 36 instead of 72.
        picture.resolution = WithDefaultResolution(picture.resolution);
        if (picture.scale != 1.0) {
            picture.resolution.width *= picture.scale;
            picture.resolution.height *= picture.scale;
        }
        return true;
    }

private:
    // A reference, not a copy: the file list has to outlive this object, since Select goes back to
    // it for each picture.
    const FileList& m_files;
    bool m_psd;
    std::unique_ptr<ImageFileReader> m_reader;
    int m_count = 0;
    VxRect<long> m_wholeRect;
    double m_scale = 1.0;
    VxSize<double> m_rawResolution;
};

// A picture whose file is cut short or damaged still makes its layer, with what could be read;
// the user hears of each such file once the layers are in place.
void TellDamagedPictures(const std::vector<FileLocation>& files)
{
    for (const FileLocation& file : files) {
        VxException warning(PICTURE_DAMAGED_MSG, FileParams(file), VxException::kWarning, VX_LOC);
        VxException::ShowException(warning);
    }
}

// Makes the layer the whole selection, as an undoable step. A null layer records an empty
// selection.
void RecordSelectionOf(LenticularImage& document, ActionStack& stack, VxLayer* layer)
{
    SelectionAction* select;
    {
        // The inner block ends the temporary selection before the action runs, so that it is no
        // longer alive when the document's own selection changes.
        VxSelection chosen;
        if (layer)
            chosen.InsertGraphicalObject(layer, nullptr);
        select = new SelectionAction(document.GetSelection(), document.GetSelection(), &chosen);
    }
    try {
        select->Do();
    } catch (...) {
        delete select;
        throw;
    }
    stack.AddAction(select);
}

} // namespace

VxSegment* LenticularImage::AddPictureSegment(VxLayer* layer, ImageFileReader& reader, double scale,
                                              const FileLocation& source, int32_t imageNumber,
                                              VxSize<double> resolution, int32_t kind,
                                              const tstring& name)
{
    // Reading comes first, so a file that cannot be read throws before a segment or component
    // exists.
    const std::unique_ptr<VxImage> picture(
        reader.AllocateAndReadVxImage(0, 1.0, 1.0, 0, 0, kPictureBorder));
    const VxImage& image = *picture;
    // Has to come before the component is given its image, so that the document already has a
    // profile by then if this picture is the first to bring one.
    SetDefaultModel(image.GetModel());
    const VxRect<long>& rect = reader.GetImageRect();
    // Offset and resolution carry the same scale, so it cancels in the translation below. A left
    // edge at 1000 with scale 0.5 and 300 dots per inch gives 500 / 150, the same 3.33 inches as
    // 1000 / 300. That is also the unit of GetPsdCentre.
    const VxPoint<long> offset(RoundHalfAway(rect.left * scale), RoundHalfAway(rect.top * scale));

    // Nothing holds the two objects until the segment is added; a failure before that frees
    // them here (the segment frees its object).
    auto release = [](GraphicalObject* object) {
        // Taking one reference and giving it back lets the object's own counting free it, in place
        // of a plain delete.
        object->AddRef();
        object->Release();
    };
    std::unique_ptr<VxSegment, decltype(release)> segment(new VxSegment(), release);
    segment->SetDocument(this);
    segment->SetContainer(layer->GetSegmentCollection());
    segment->SetDefaultName();
    segment->m_visible = true;

    std::unique_ptr<ImageFileComponent, decltype(release)> component(new ImageFileComponent(),
                                                                     release);
    component->SetKind(kind);
    component->SetDocument(this);
    component->SetContainer(segment.get());
    if (name.empty())
        component->SetDefaultName();
    else
        component->SetName(name);
    component->m_visible = true;
    component->SetImage(&image, source, 0, imageNumber, resolution);
    VxMatrix4x4 m = component->GetLocationMatrix(-1);
    m.Translate(static_cast<double>(offset.x) / resolution.width,
                static_cast<double>(offset.y) / resolution.height, 0.0, false);
    component->SetLocationMatrix(m);
    // The component's guard lets go in the same step in which the segment takes the object, so
    // from here a failure frees it through the segment alone.
    segment->SetObject(component.release());

    auto* add = new AddRemoveGraphicalObjectAction(segment.get(), layer->GetSegmentCollection(),
                                                   this, true, -1);
    // The action answers for the segment from here on. The guard lets go before Do, since
    // otherwise a throw would have both the guard and the deleted action giving the segment up.
    VxSegment* added = segment.release();
    try {
        add->Do();
    } catch (...) {
        delete add;
        throw;
    }
    m_actionStack.AddAction(add);
    return added;
}

// Adds the pictures as separate flat layers, in one undo step. An empty file list returns false
// before anything is recorded.
bool LenticularImage::Add2DLayers(FileList const& files)
{
    if (files.GetNumOfFiles() == 0)
        return false;
    UndoGroupGuard group(m_actionStack, this, true);
    PictureSource pictures(files);
    std::optional<VxPoint3d<double>> centre;
    // Only PSD layers need a common centre. Pictures from separate files leave it unset, and each
    // is centred on its own.
    if (pictures.IsPsd())
        centre = pictures.GetPsdCentre();
    const int32_t views = m_settings.GetNumViews();
    VxLayer* first = nullptr;
    std::vector<FileLocation> damaged;

    for (int i = 0; i < pictures.GetCount(); ++i) {
        PictureSource::Picture picture;
        if (!pictures.Select(i, picture))
            continue;
        VxLayer* layer = AddTimeLineLayer(0);
        VxSegment* segment = AddPictureSegment(
            layer, *picture.reader, picture.scale, picture.source, picture.imageNumber,
            picture.resolution, ImageFileComponent::kFlatKind, picture.name);
        if (picture.reader->WasLastFrameDamaged())
            damaged.push_back(picture.file);
        segment->SetStartFrame(0);
        // Frame ranges include both ends, so with 10 views a flat layer runs from 0 to 9 and shows
        // in every view.
        segment->SetEndFrame(views - 1);
        if (i == 0)
            first = layer;
        CenterLayerOnCanvas(layer, centre ? &*centre : nullptr);
    }

    RecordSelectionOf(*this, m_actionStack, first);
    group.Commit(loadLocalizedString(UNDO_ADD_2D_LAYERS), loadLocalizedString(REDO_ADD_2D_LAYERS),
                 false);
    // Messages wait until the group is committed, so the user sees them with the document in its
    // final state and a single undo entry in place.
    TellDamagedPictures(damaged);
    pictures.TellLeftOutLayers();
    return true;
}

// Adds one layer in which the pictures follow one another across the views. The segments are
// created first and given their frames afterwards, because the share of each depends on how many
// pictures turn out to show something.
bool LenticularImage::AddFlipLayer(FileList const& files)
{
    if (files.GetNumOfFiles() == 0)
        return false;
    UndoGroupGuard group(m_actionStack, this, true);
    VxLayer* layer = AddTimeLineLayer(0);
    PictureSource pictures(files);
    std::vector<VxSegment*> segments;
    std::vector<FileLocation> damaged;

    for (int i = 0; i < pictures.GetCount(); ++i) {
        PictureSource::Picture picture;
        if (!pictures.Select(i, picture))
            continue;
        segments.push_back(AddPictureSegment(layer, *picture.reader, picture.scale, picture.source,
                                             picture.imageNumber, picture.resolution,
                                             ImageFileComponent::kFlipKind, tstring()));
        if (picture.reader->WasLastFrameDamaged())
            damaged.push_back(picture.file);
    }
    // With no picture to show there are no views to share out; the empty layer goes again.
    const int32_t count = static_cast<int32_t>(segments.size());
    if (count == 0) {
        group.Abort();
        pictures.TellLeftOutLayers();
        return false;
    }

    // There must be at least one view for each picture. With 12 pictures on 10 views the division
    // below would give a step of 0 and ranges ending before they start.
    if (count > m_settings.GetNumViews())
        m_settings.m_numViews = count;
    const int32_t views = m_settings.GetNumViews();
    // Integer division, with the last segment taking the rest. Three pictures on 10 views get a
    // step of 3 and the frames 0 to 2, 3 to 5 and 6 to 9, so no view is left without a picture.
    const int32_t step = views / count;
    for (int32_t k = 0; k < count; ++k) {
        segments[static_cast<size_t>(k)]->SetStartFrame(k * step);
        segments[static_cast<size_t>(k)]->SetEndFrame(k == count - 1 ? views - 1
                                                                     : (k + 1) * step - 1);
    }

    // Centred before it is selected, as the other layers are: the selection frames its member
    // where it lies when it is chosen, and the frame is what fitting and the handles work on.
    CenterLayerOnCanvas(layer, nullptr);
    RecordSelectionOf(*this, m_actionStack, layer);
    group.Commit(loadLocalizedString(UNDO_ADD_FLIP_LAYER), loadLocalizedString(REDO_ADD_FLIP_LAYER),
                 false);
    TellDamagedPictures(damaged);
    pictures.TellLeftOutLayers();
    return true;
}

GraphicalObject* LenticularImage::Add2DTo3DLayer(std::vector<VxImage*> const& images,
                                                 std::vector<VxRect<long>> const& rects,
                                                 VxSize<double> const& resolution,
                                                 tstring const& name)
{
    const DepthLayerFactory& factory = DepthFactory();
    // Checked before the undo group opens, so a wrong call leaves no trace in the document. The
    // first image is needed further down for the colour model, and both callbacks are called
    // without another test.
    if (images.empty() || !images.front() || !factory.create || !factory.setImages)
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    const int32_t views = m_settings.GetNumViews();
    UndoGroupGuard group(m_actionStack, this, true);
    VxLayer* layer = AddTimeLineLayer(0);

    GraphicalObject* object = factory.create();
    auto* segment = new VxSegment();
    segment->SetDocument(this);
    segment->SetContainer(layer->GetSegmentCollection());
    segment->SetDefaultName();
    segment->m_visible = true;
    // The depth layer spans one view more than the flat layers.
    segment->SetStartFrame(0);
    segment->SetEndFrame(views);
    object->SetDocument(this);
    object->SetContainer(segment);
    segment->SetObject(object);
    auto* add =
        new AddRemoveGraphicalObjectAction(segment, layer->GetSegmentCollection(), this, true, -1);
    try {
        add->Do();
    } catch (...) {
        delete add;
        throw;
    }
    m_actionStack.AddAction(add);
    object->SetDefaultName();

    SetDefaultModel(images.front()->GetModel());
    factory.setImages(object, images, rects, resolution, name);
    // Centring reads the layer's bounding cube, so it has to wait until setImages has given the
    // object its content. The selection comes later still, to frame the layer in its final place.
    CenterLayerOnCanvas(layer, nullptr);
    object->PostTracking();

    SelectionAction* select;
    {
        VxSelection chosen;
        chosen.InsertGraphicalObject(layer, nullptr);
        select = new SelectionAction(GetSelection(), GetSelection(), &chosen);
    }
    select->Do();
    m_actionStack.AddAction(select);
    group.Commit(loadLocalizedString(UNDO_ADD_2D_TO_3D), loadLocalizedString(REDO_ADD_2D_TO_3D),
                 false);
    return object;
}

// --- undo routing -----------------------------------------------------------------------------

void LenticularImage::AddAction(Action* action)
{
    m_actionStack.AddAction(action);
}

void LenticularImage::PreformAction()
{
    m_actionStack.Do();
}

void LenticularImage::Undo()
{
    m_actionStack.Undo();
}

void LenticularImage::Redo()
{
    m_actionStack.Redo();
}

bool LenticularImage::CanUndo() const
{
    return m_actionStack.CanUndo();
}

bool LenticularImage::CanRedo() const
{
    return m_actionStack.CanRedo();
}

Action* LenticularImage::GetTopAction() const
{
    return m_actionStack.GetTopAction();
}

void LenticularImage::AddMarkAction()
{
    m_actionStack.AddMarkAction(this);
}

void LenticularImage::CreateMultiAction(const tstring& undoName, const tstring& redoName,
                                        bool perform)
{
    m_actionStack.CreateMultiAction(this, undoName, redoName, perform);
}

void LenticularImage::CreateMultiAction(long undoId, long redoId, bool perform)
{
    CreateMultiAction(loadLocalizedString(static_cast<int>(undoId)),
                      loadLocalizedString(static_cast<int>(redoId)), perform);
}

tstring LenticularImage::GetUndoActionString() const
{
    // With nothing to undo the plain label is returned, so the caller has a text to show in either
    // case. GetRedoActionString works the same way with the next action.
    if (Action* action = m_actionStack.GetTopAction())
        return action->GetUndoName();
    return loadLocalizedString(UNDO);
}

tstring LenticularImage::GetRedoActionString() const
{
    if (Action* action = m_actionStack.GetNextAction())
        return action->GetRedoName();
    return loadLocalizedString(REDO);
}

bool LenticularImage::GetNeedsSave()
{
    // Comparing positions instead of keeping a flag lets undo make the document clean again: saved
    // at position 5, changed up to 7 and undone back to 5, it needs no save. The forced mark
    // overrides this until SetNeedsSave(false).
    return m_forcedDirty || m_actionStack.GetUndoPosition() != m_savedPosition;
}

void LenticularImage::SetNeedsSave(bool needsSave)
{
    // Clearing is what a normal save does: it fixes the clean position. Setting marks work
    // that exists nowhere on disk (a document restored from its backup copy).
    m_forcedDirty = needsSave;
    if (!needsSave)
        m_savedPosition = m_actionStack.GetUndoPosition();
    // Computed last, since GetNeedsSave depends on both values set above.
    m_needsSave = GetNeedsSave();
}

// --- stored form ------------------------------------------------------------------------------

namespace {

// Refuses the document, naming the stored key whose value it cannot use.
[[noreturn]] void RefuseStoredValue(const wchar_t* key)
{
    ParamParser params;
    params.AddVar(L"EXT", tstring(key));
    throw ErrorException(VX_LOC, LOAD_ELEMENT_ERR, params);
}

// What an object holds: its own children and the objects it shows (a layer's chain, an
// effect's first object, a segment's object).
std::vector<GraphicalObject*> HeldBy(const GraphicalObject& holder)
{
    std::vector<GraphicalObject*> held;
    holder.GetChildren(held);
    for (int i = 0; i < holder.GetNumberOfGraphicalObjects(); ++i) {
        GraphicalObject* child = holder.GetGraphicalObject(i);
        // An object may be reported both as a child and as a shown object; it is listed once, so
        // the walk below does not meet it twice under the same holder.
        if (child && std::find(held.begin(), held.end(), child) == held.end())
            held.push_back(child);
    }
    return held;
}

// A stored container link is only what the file claims; every walk up the tree (to the
// document, to the layer of the working object) must end, so each object takes as its
// container the first object found holding it, from the document down. An object that holds
// one of the objects above it would make every walk down endless: the document is refused.
void SetContainersFromHolders(GraphicalObject& document)
{
    struct Level
    {
        GraphicalObject* holder;
        std::vector<GraphicalObject*> held;
        size_t next = 0;
    };
    // placed collects every object met so far and does not shrink; above holds only the chain from
    // the document to the current holder. If A and B both hold C, C is placed under A and passed
    // over under B. If C held A, A would still be in above and the document would be refused.
    std::set<const GraphicalObject*> placed{&document};
    std::set<const GraphicalObject*> above{&document};
    std::vector<Level> levels;
    levels.push_back({&document, HeldBy(document)});
    while (!levels.empty()) {
        // This reference is good only until the push_back at the end of the loop, which may move
        // the levels in memory. The holder is therefore read before that.
        Level& level = levels.back();
        if (level.next == level.held.size()) {
            // Leaving a holder takes it off the chain, so meeting it again by another path counts
            // as sharing and not as a loop.
            above.erase(level.holder);
            levels.pop_back();
            continue;
        }
        GraphicalObject* object = level.held[level.next++];
        // Must be tested before placed: objects on the chain have been placed as well, so in the
        // other order a loop would be skipped silently instead of refused.
        if (above.count(object))
            throw ErrorException(VX_LOC, LOAD_ELEMENT_ERR);
        if (!placed.insert(object).second)
            continue;
        object->SetContainer(level.holder);
        above.insert(object);
        levels.push_back({object, HeldBy(*object)});
    }
}

} // namespace

// Throws when read values cannot be used. A bad cube gives the general load error, while a bad
// distance or view count also names its key. Extents of zero are accepted, negative ones are not.
void LenticularImage::CheckLoaded(const VxCube<double>& cube, const LenticularSettings& settings)
{
    const double extents[] = {cube.right - cube.left, cube.bottom - cube.top,
                              cube.front - cube.back};
    bool ok = true;
    for (const double v : {cube.top, cube.left, cube.back, cube.bottom, cube.right, cube.front})
        ok = ok && std::isfinite(v);
    for (const double e : extents)
        ok = ok && std::isfinite(e) && e >= 0;
    if (!ok)
        throw ErrorException(VX_LOC, LOAD_ELEMENT_ERR);
    // The camera divides by the distance; every view is rendered, drawn in the timeline and
    // offered in the settings, which take no more than kMaxNumViews.
    if (!std::isfinite(settings.m_viewingDistance) || settings.m_viewingDistance <= 0)
        RefuseStoredValue(L"ViewingDistance");
    if (settings.m_numViews < 1 || settings.m_numViews > kMaxNumViews)
        RefuseStoredValue(L"NumViews");
}

// The same calls serve reading and writing, and version selects the layout: the colour profile
// from 5, the thumbnail from 4 and the combined settings from 3. Version 2 stores the lens by
// itself and older ones keep it inside the output settings. Keys must stay as they are for
// existing files to load.
int LenticularImage::Serialize(VxSerialization::SerializationStream& stream, int version,
                               void* context)
{
    VxCubeConverter<double> dimensions(&m_dimensions);
    stream.Serialize(dimensions, "dimensions", nullptr);
    VxSerialization::BaseConverter<VxDocument> document(this);
    stream.Serialize(document, "document", context);
    VxSerialization::BaseConverter<Element> element(this);
    stream.Serialize(element, "element", context);
    if (version >= 5) {
        VxSerialization::ColorProfileConverter profile(&m_profile);
        stream.Serialize(profile, "docProfile", nullptr);
    }
    if (version >= 3) {
        stream.Serialize(m_settings, "lenticularSettings", nullptr, 0);
    } else {
        LensType lens;
        if (version == 2) {
            stream.Serialize(lens, "lensType", nullptr, 0);
        } else {
            OutputSettings output;
            stream.Serialize(output, "OutputSettings", nullptr, 0);
            lens = output.m_lensType;
        }
        // Layouts before version 3 store lens, distance and view count one by one. They are
        // gathered in locals and handed over together through Set, with 50 standing in for a
        // distance the file does not have.
        double distance = 50;
        stream.Serialize(distance, "ViewingDistance", 50.0, true);
        // A file without the count keeps the count of a new document.
        int views = m_settings.m_numViews;
        stream.Serialize(views, "NumViews", views, true);
        m_settings.Set(lens, distance, views);
    }
    if (version >= 4)
        stream.Serialize(m_thumbnail, "thumbnail", nullptr, 0);
    // Checked before the scene is read, so that a document with unusable dimensions or settings is
    // refused before any of its objects are created.
    if (stream.IsReading())
        CheckLoaded(m_dimensions, m_settings);
    VxSerialization::BaseConverter<VxSelectionOwner> owner(this);
    stream.Serialize(owner, "selectionOwner", context);
    if (stream.IsReading()) {
        // Needs the complete tree, so it follows the selection owner. It also refuses endless
        // nesting before the document is put to use.
        SetContainersFromHolders(*this);
        // Read children did not come through InsertGraphicalObject.
        ClearElements();
        // The ids are listed in the order of the children, after clearing, so nothing from before
        // the load remains.
        for (int i = 0; i < GetNumberOfGraphicalObjects(); ++i)
            AddElement(reinterpret_cast<long>(GetGraphicalObject(i)));
    }
    return 0;
}
