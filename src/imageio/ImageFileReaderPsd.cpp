/*
 * Reads a layered picture file in two stages. Construction parses the sections in file order, each
 * starting at the offset where the one before it ended, then closes the file. Later checks and
 * renders go through OnOpenFile, which reopens the file, runs the work and closes it again. The
 * selected image index is shared state: SetImageNum sets it together with the image rectangle, and
 * the model, name, check and render all follow it. Rendering gathers separate channel planes into
 * one interleaved picture and draws that through the caller's matrix.
 */
#include "imageio/ImageFileReaderPsd.h"

#include "foundation/VxCharConverter.h"
#include "foundation/VxException.h"
#include "foundation/VxMessageIds.h"
#include "image/VxColorProfile.h"
#include "image/VxImage.h"
#include "image/VxImageLimits.h"

#include <algorithm>

namespace {

// Counts the samples of a pixel without the extra byte: RGB with alpha is 4 - 1 = 3, plain CMYK is
// 4.
int ColorSamples(const ImageModel& model)
{
    return model.GetWidthInBytes(1) - (model.HasExtraByte() ? 1 : 0);
}

// Sets the extra byte of every inner pixel, so that a layer or composite without a
// transparency channel comes out opaque rather than with whatever the buffer held.
void SetExtraByte(VxImage& image, unsigned char value)
{
    // A negative position means that the model has no extra byte, so there is nothing to set.
    const int alphaPos = image.GetModel().GetAlphaPosInt();
    if (alphaPos < 0)
        return;
    const int b = image.GetSamplesPerPixel();
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
        unsigned char* row = image.GetRow(y) + alphaPos;
        for (int32_t x = 0; x < image.GetWidth(); ++x)
            row[ptrdiff_t(x) * b] = value;
    }
}

// Takes the first byte of each file sample (the high byte of 16-bit samples).
void CopyPlane(VxImage& image, const unsigned char* plane, int slot, int bytesPerSample,
               bool invert)
{
    // The plane holds one channel with its rows packed without padding, while the picture
    // interleaves b samples per pixel and steps by its own row addresses. At width 100 and 2 bytes
    // per sample, row 3 starts at byte 600 of the plane. The 64-bit product keeps large pictures
    // from overflowing the offset.
    const int b = image.GetSamplesPerPixel();
    const int32_t w = image.GetWidth();
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
        unsigned char* row = image.GetRow(y) + slot;
        const unsigned char* src = plane + int64_t(y) * w * bytesPerSample;
        for (int32_t x = 0; x < w; ++x) {
            const unsigned char v = src[ptrdiff_t(x) * bytesPerSample];
            row[ptrdiff_t(x) * b] = invert ? static_cast<unsigned char>(255 - v) : v;
        }
    }
}

// The composite's colour of a pixel with merged transparency was matted with white when the
// file was written; this takes the white back out.
void RemoveWhiteMatte(VxImage& image, int colours)
{
    const int alphaPos = image.GetModel().GetAlphaPosInt();
    if (alphaPos < 0)
        return;
    const int b = image.GetSamplesPerPixel();
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
        unsigned char* p = image.GetRow(y);
        for (int32_t x = 0; x < image.GetWidth(); ++x, p += b) {
            const int a = p[alphaPos];
            // Full opacity holds no white to remove, so the colour stays as it is.
            if (a == 255)
                continue;
            for (int k = 0; k < colours; ++k) {
                // With alpha 0 no colour can be recovered, and the division below would be by
                // zero.
                if (a == 0) {
                    p[k] = 0;
                    continue;
                }
                // Undoes the blend with 255, rounding to nearest. With alpha 128 and a stored 200
                // this is 255 - (55 * 255 + 64) / 128 = 255 - 110 = 145. A sample darker than the
                // blend could have produced goes negative (a stored 0 at alpha 128 gives -253),
                // hence the clamp to 0.
                const int v = 255 - ((255 - p[k]) * 255 + a / 2) / a;
                p[k] = static_cast<unsigned char>(std::max(v, 0));
            }
        }
    }
}

// Names the modes that are known but not read. A null result tells the constructor to treat the
// mode as a damaged header instead.
const char* UnsupportedMode(PSDColorModeType mode)
{
    switch (mode) {
    case kPSDBitmap:
        return "bitmap colour mode";
    case kPSDIndexed:
        return "indexed colour mode";
    case kPSDMultichannel:
        return "multichannel colour mode";
    case kPSDDuotone:
        return "duotone colour mode";
    case kPSDLab:
        return "Lab colour mode";
    default:
        return nullptr;
    }
}

} // namespace

ImageFileReaderPsd::ImageFileReaderPsd(SeqReaderCreationOptions options, const FileLocation& file,
                                       int imageIndex)
    : ImageFileReader(options, file, imageIndex), m_fileHandle(file)
{
    // Stays outside the try block: a failure to open already carries its own error and must not be
    // turned into another one.
    OpenFile();
    const ParamParser params = FileParams(m_file);
    try {
        m_header = std::make_unique<PSDHeader>(m_fileHandle);
        // Within this block a WarningException only signals damaged data. The handler below closes
        // the file and raises the error that callers see.
        if (!m_header->Read())
            throw WarningException(VX_LOC);
        // Only byte samples of gray, RGB and CMYK fit the models the reader renders into;
        // the format's other modes and depths are told apart from damaged headers.
        const PSDColorModeType mode = m_header->GetColorMode();
        if (mode != kPSDGrayscale && mode != kPSDRGB && mode != kPSDCMYK) {
            if (const char* what = UnsupportedMode(mode))
                throw PSDUnsupportedData{what};
            throw WarningException(VX_LOC);
        }
        // A depth of 32 is reported as unsupported, while any other depth except 8 and 16 counts
        // as damage.
        if (m_header->GetDepth() == 32)
            throw PSDUnsupportedData{"32 bits per sample"};
        if (m_header->GetDepth() != 8 && m_header->GetDepth() != 16)
            throw WarningException(VX_LOC);
        VxCheckPictureSize(m_header->GetWidth(), m_header->GetHeight(), m_file);
        ImageModel base(mode == kPSDGrayscale ? ImageModel::kGray
                        : mode == kPSDRGB     ? ImageModel::kRGB
                                              : ImageModel::kCMYK,
                        ImageModel::kNoAlpha);
        // The base model has no alpha, so its pixel width is the number of colour channels
        // required: 1 for gray, 3 for RGB, 4 for CMYK. An RGB header with 2 channels is refused
        // here, while more channels than needed are accepted.
        if (m_header->GetChannelCount() < base.GetWidthInBytes(1))
            throw WarningException(VX_LOC);
        m_bytesPerSample = m_header->GetDepth() / 8;

        m_colorModeData =
            std::make_unique<PSDColorMode>(m_fileHandle, mode, m_header->GetCurrentOffset());
        if (!m_colorModeData->Read())
            throw WarningException(VX_LOC);
        m_resources =
            std::make_unique<PSDImageResources>(m_fileHandle, m_colorModeData->GetCurrentOffset());
        if (!m_resources->Read())
            throw WarningException(VX_LOC);
        m_layers = std::make_unique<PSDLayerAndMaskInformation>(
            m_fileHandle, m_resources->GetCurrentOffset(), m_bytesPerSample);
        if (!m_layers->Read())
            throw WarningException(VX_LOC);
        // Has to run while the file is open and before SetImageNum, so that image numbers count
        // only the layers that remain. It also needs the header and resources, from which the
        // layer models are built.
        LeaveOutUnreadableLayers();
        m_composite = std::make_unique<PSDImageData>(
            m_fileHandle, m_header->GetWidth(), m_header->GetHeight(), m_header->GetChannelCount(),
            m_bytesPerSample, m_layers->GetCurrentOffset());
        if (!m_composite->Read())
            throw WarningException(VX_LOC);
    } catch (const WarningException&) {
        CloseFile();
        throw ErrorException(VX_LOC, NOT_IMAGE_FILE_ERR, params);
    } catch (const PSDUnsupportedData& unsupported) {
        CloseFile();
        throw UnsupportedFormatError(m_file, unsupported.what);
    } catch (...) {
        CloseFile();
        throw;
    }
    CloseFile();
    // Needs the parsed header and layers, but not the open file. Called from the constructor, the
    // virtual call reaches this class's version. An index out of range raises its error from here.
    SetImageNum(imageIndex);
    // Layers are separate images chosen by SetImageNum, not frames, so frame 0 is the only valid
    // one.
    m_frameCount = 1;
}

ImageFileReaderPsd::~ImageFileReaderPsd() = default;

void ImageFileReaderPsd::LeaveOutUnreadableLayers()
{
    // A 16-bit file's composite opened before its layers were read: a layer that cannot be read
    // is left out, and named, instead of costing the whole file.
    const std::vector<std::string>& damaged = m_layers->GetDamagedLayerNames();
    for (size_t i = 0; i < damaged.size(); ++i) {
        if (!damaged[i].empty()) {
            m_leftOutLayers.push_back(VxCharConverter::StringToTString(damaged[i].c_str()));
            continue;
        }
        ParamParser place;
        place.AddVar(L"NUMBER", std::to_wstring(i + 1));
        m_leftOutLayers.push_back(msgAndParams2tstring(LAYER_NUMBER_STR, &place));
    }
    // Otherwise the remaining layers all stay in the list, and unreadable data comes to light when
    // a layer is checked or rendered.
    if (!m_layers->AreLayersInBlock())
        return;
    // The index advances only past a layer that is kept, because after a removal the next layer
    // stands at the same index. The name is taken before the removal, since the reference points
    // to the record being removed.
    for (int i = 0; i < m_layers->GetNumLayers();) {
        const PSDLayerRecord& layer = *m_layers->GetLayer(i);
        if (CheckLayerData(layer, LayerModel(layer))) {
            ++i;
            continue;
        }
        m_leftOutLayers.push_back(layer.GetLayerName());
        m_layers->RemoveLayer(i);
    }
}

void ImageFileReaderPsd::OpenFile()
{
    if (!m_file.IsExisting())
        throw ErrorException(VX_LOC, CANT_FIND_FILE_ERR, FileParams(m_file));
    if (!m_fileHandle.Open(VxFile::kReadMode))
        throw ErrorException(VX_LOC, CANT_OPEN_FILE_ERR, FileParams(m_file));
}

// Swallows the close error because it is also called from catch handlers, where a second exception
// would replace the one being reported.
void ImageFileReaderPsd::CloseFile()
{
    // Closing a handle that was only read loses nothing.
    try {
        m_fileHandle.Close();
    } catch (const VxException&) {}
}

VxSize<double> ImageFileReaderPsd::GetResolution() const
{
    return VxSize<double>(m_resources->GetXResolution(), m_resources->GetYResolution());
}

// The composite adds one to the layer count. Before the layers have been parsed the answer is 0.
int ImageFileReaderPsd::GetNumberOfImages() const
{
    return m_layers ? m_layers->GetNumLayers() + 1 : 0;
}

void ImageFileReaderPsd::SetImageNum(int image)
{
    // The upper bound is inclusive because image 0 is the composite: with 3 layers, 0 to 3 are
    // valid.
    if (image < 0 || image > m_layers->GetNumLayers())
        throw ErrorException(VX_LOC, LOGICAL_ERROR);
    m_imageIndex = image;
    VxRect<long> r(0, 0, m_header->GetWidth(), m_header->GetHeight());
    // Clips the layer to the canvas. On a canvas 800 wide, a layer from -50 to 300 becomes 0 to
    // 300. One from 900 to 1000 gives left 900 and right 800, lies wholly outside, and becomes the
    // empty rectangle.
    if (image > 0) {
        const PSDLayerRecord* layer = m_layers->GetLayer(image - 1);
        r.left = std::max<long>(r.left, layer->GetLeft());
        r.top = std::max<long>(r.top, layer->GetTop());
        r.right = std::min<long>(r.right, layer->GetRight());
        r.bottom = std::min<long>(r.bottom, layer->GetBottom());
        if (r.left > r.right || r.top > r.bottom)
            r = VxRect<long>(0, 0, 0, 0);
    }
    // One or three quarter turns have the lowest bit set and swap the axes. This follows the
    // clipping, which works in the file's own orientation.
    if (m_quarterTurns & 1)
        r = VxRect<long>(r.top, r.left, r.bottom, r.right);
    m_imageRect = r;
}

bool ImageFileReaderPsd::CompositeHasTransparency() const
{
    if (m_layers->HasMergedTransparency())
        return true;
    // Extra channels are saved selections and spot colours unless the file says otherwise;
    // only a file without layers and without channel names (a writer's flat picture with
    // alpha) keeps its first extra channel as transparency.
    return m_layers->GetNumLayers() == 0 && !m_resources->HasResource(1006) &&
           !m_resources->HasResource(1045);
}

// Builds the warning and returns it without throwing. Names are quoted and separated by commas, as
// in "Sky", "Tree"; with no layers left out the list is empty, so look at GetLeftOutLayers first.
VxException ImageFileReaderPsd::LeftOutLayersWarning() const
{
    tstring names;
    for (const tstring& name : m_leftOutLayers)
        names += (names.empty() ? L"\"" : L", \"") + name + L"\"";
    ParamParser params = FileParams(m_file);
    params.AddVar(L"LAYERS", names);
    return VxException(LAYERS_LEFT_OUT_MSG, params, VxException::kWarning, VX_LOC);
}

// The argument is ignored: the answer depends on the image selected last, and can change after
// SetImageNum because each layer decides its own alpha.
ImageModel ImageFileReaderPsd::GetModel(int) const
{
    if (m_imageIndex > 0)
        return LayerModel(*m_layers->GetLayer(m_imageIndex - 1));
    ImageModel model = FileModel();
    const bool alpha = model.HasExtraByte() && CompositeHasTransparency();
    model.SetAlphaType(alpha ? ImageModel::kAlphaLast : ImageModel::kNoAlpha);
    return model;
}

ImageModel ImageFileReaderPsd::FileModel() const
{
    ImageModel model = m_header->GetImageModel();
    // A profile of another colour space would change the samples per pixel while the file's
    // channels stay as they are: such a profile is not attached.
    const boost::shared_ptr<VxColorProfile> profile = m_resources->GetProfile();
    if (profile && profile->GetColorSpace() == model.GetColorSpace())
        model.SetColorProfile(profile);
    return model;
}

// Alpha follows the layer's own transparency channel, whatever the extra channels of the composite
// mean.
ImageModel ImageFileReaderPsd::LayerModel(const PSDLayerRecord& layer) const
{
    ImageModel model = FileModel();
    model.SetAlphaType(layer.HasTransparency() ? ImageModel::kAlphaLast : ImageModel::kNoAlpha);
    return model;
}

tstring ImageFileReaderPsd::GetLayerName() const
{
    if (m_imageIndex > 0)
        return m_layers->GetLayer(m_imageIndex - 1)->GetLayerName();
    return m_file.GetName(true);
}

SeqReaderOutput* ImageFileReaderPsd::CreateCoverContext(SeqReaderOutput* target)
{
    return CoverForVxImageRendering(target);
}

bool ImageFileReaderPsd::RenderFrame(long frame, SeqReaderOutput* target,
                                     Transformation& transformation, VxRect<long>& destination)
{
    if (frame < 0 || frame >= m_frameCount || !target)
        return false;
    auto* imageTarget = dynamic_cast<SeqReaderVxImageOutput*>(target);
    if (!imageTarget || !imageTarget->GetImage())
        return false;
    // A WarningException from decoding becomes false, which OnOpenFile turns into the
    // not-a-picture error. Bad arguments therefore return false above, but bad data throws, and
    // m_frameDrawn is set only after the work succeeded.
    OnOpenFile([&] {
        try {
            return m_imageIndex > 0
                       ? RenderLayer(imageTarget, transformation, destination)
                       : RenderFlattenedImage(imageTarget, transformation, destination);
        } catch (const WarningException&) {
            return false;
        }
    });
    m_frameDrawn = true;
    return true;
}

// For an RGB model, ids 0 to 2 map to themselves and -1 to the alpha position, or to -1 when the
// model has no alpha. Ids such as 3 or -2 give -1, which callers take as a channel to skip.
int ImageFileReaderPsd::LayerSlot(int32_t id, const ImageModel& model)
{
    // User and vector masks have rectangles of their own, and colour channels beyond the
    // model have no sample to go to: neither is decoded.
    if (id >= 0 && id < ColorSamples(model))
        return int(id);
    return id == -1 ? model.GetAlphaPosInt() : -1;
}

// Channels without a slot are passed over, so a damaged mask does not make the layer unreadable.
// The file must be open, as OnOpenFile and the constructor arrange.
bool ImageFileReaderPsd::CheckLayerData(const PSDLayerRecord& layer, const ImageModel& model)
{
    for (int i = 0; i < layer.GetChannelCount(); ++i)
        if (LayerSlot(layer.GetChannelID(i), model) >= 0 &&
            !layer.GetChannelImageData(i)->CheckData())
            return false;
    return true;
}

// Reports a failure by throwing through OnOpenFile and returns quietly when the data holds. Frames
// other than 0 are not checked.
void ImageFileReaderPsd::CheckFrameData(long frame)
{
    if (frame != 0)
        return;
    OnOpenFile([&] {
        if (m_imageIndex == 0)
            return m_composite->CheckData();
        return CheckLayerData(*m_layers->GetLayer(m_imageIndex - 1), GetModel(0));
    });
}

void ImageFileReaderPsd::OnOpenFile(const std::function<bool()>& work)
{
    // Outside the try block, since a failed open raises its own error. Once the file is open, each
    // way out below closes it before an exception leaves.
    OpenFile();
    bool usable = false;
    try {
        usable = work();
    } catch (const PSDUnsupportedData& unsupported) {
        CloseFile();
        throw UnsupportedFormatError(m_file, unsupported.what);
    } catch (...) {
        CloseFile();
        throw;
    }
    CloseFile();
    // Raised after the file is closed, so a caller that catches it holds no open handle through
    // this reader.
    if (!usable)
        throw ErrorException(VX_LOC, NOT_IMAGE_FILE_ERR, FileParams(m_file));
}

bool ImageFileReaderPsd::RenderLayer(SeqReaderVxImageOutput* target, Transformation& transformation,
                                     VxRect<long>& destination)
{
    const PSDLayerRecord* layer = m_layers->GetLayer(m_imageIndex - 1);
    const int32_t w = layer->GetWidth();
    const int32_t h = layer->GetHeight();
    // An empty layer has nothing to draw and counts as a success, not as damaged data.
    if (w == 0 || h == 0)
        return true;
    const ImageModel model = GetModel(0);
    const bool cmyk = m_header->GetColorMode() == kPSDCMYK;
    if (!CheckLayerData(*layer, model))
        return false;

    // Covers the whole layer, including parts beyond the canvas; the matrix below accounts for
    // what is cut off.
    VxImage picture(VxSize<long>(w, h), model, 4);
    picture.Clear(0);
    // Must come before the channels are copied: a transparency channel then overwrites the 255,
    // and a layer without one stays opaque. Colour channels that the layer lacks keep the 0 from
    // Clear.
    SetExtraByte(picture, 255);
    for (int i = 0; i < layer->GetChannelCount(); ++i) {
        const int32_t id = layer->GetChannelID(i);
        const int slot = LayerSlot(id, model);
        if (slot < 0)
            continue;
        std::unique_ptr<PSDImage> channel(layer->GetChannelImageData(i)->ReadActualData());
        if (!channel)
            return false;
        // Only the colour channels of CMYK are inverted, a stored 0 becoming 255. The transparency
        // channel, id -1, is copied as it is.
        CopyPlane(picture, channel->GetChannelDataPtr(0), slot, m_bytesPerSample, cmyk && id >= 0);
    }
    picture.FillPadding(false);

    // SetImageNum cuts the image rectangle at the canvas edge, but the picture still holds the
    // hidden part. A layer with left -50 is shifted by -50, so its column 50 falls on the canvas
    // edge. One with left 30 gets no shift, as its rectangle already starts at 30.
    VxMatrix3x3 matrix = transformation.GetMatrix();
    matrix *= Transformation(1.0f, 1.0f, float(std::min<int32_t>(layer->GetLeft(), 0)),
                             float(std::min<int32_t>(layer->GetTop(), 0)))
                  .GetMatrix();
    picture.TransformTo(target->GetImage(), matrix, destination, m_halvingLimit, m_nearestPixel,
                        m_overwrite);
    return true;
}

bool ImageFileReaderPsd::RenderFlattenedImage(SeqReaderVxImageOutput* target,
                                              Transformation& transformation,
                                              VxRect<long>& destination)
{
    const ImageModel model = GetModel(0);
    const int b = model.GetWidthInBytes(1);
    const bool cmyk = m_header->GetColorMode() == kPSDCMYK;

    std::unique_ptr<PSDImage> composite(m_composite->ReadActualData());
    if (!composite)
        return false;
    VxImage picture(VxSize<long>(m_header->GetWidth(), m_header->GetHeight()), model, 4);
    picture.Clear(0);
    SetExtraByte(picture, 255);
    // Bounded by both the model and the stored channels. When the model has no alpha, b counts the
    // colours alone, so saved selections and spot colours are not copied.
    for (int k = 0; k < b && k < composite->GetChannelCount(); ++k)
        CopyPlane(picture, composite->GetChannelDataPtr(k), k, m_bytesPerSample, cmyk);
    // The picture now has its own samples, so the decoded planes are freed before the transform
    // needs memory.
    composite.reset();
    // Runs after all planes are copied because it reads the alpha bytes. A flat file whose first
    // extra channel merely serves as transparency is left alone.
    if (m_layers->HasMergedTransparency())
        RemoveWhiteMatte(picture, ColorSamples(model));
    picture.FillPadding(false);
    picture.TransformTo(target->GetImage(), transformation.GetMatrix(), destination, m_halvingLimit,
                        m_nearestPixel, m_overwrite);
    return true;
}
