/*
 * Builds the default RGB, gray and CMYK ICC profiles in memory with LittleCMS and returns their
 * bytes. RGB and gray come almost directly from library constructors. CMYK is computed: two
 * sampler callbacks define a simple ink model on top of sRGB, and ClutPipeline samples them into
 * the tables of the profile. All three end in Save, which adds the texts and fixes the date.
 * Failures surface as exceptions, and the smart pointers release the library objects on the way
 * out.
 */
#include "platform/color/VxCmsBuiltInProfiles.h"

#include "platform/color/VxCmsEngine.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <stdexcept>

namespace {

// Profile and transform handles are both untyped pointers in lcms, so each kind gets its own
// deleter type; the compiler then keeps one from being released as the other.
struct ProfileCloser
{
    void operator()(void* p) const { cmsCloseProfile(static_cast<cmsHPROFILE>(p)); }
};
struct TransformDeleter
{
    void operator()(void* p) const { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(p)); }
};
struct PipelineDeleter
{
    void operator()(cmsPipeline* p) const { cmsPipelineFree(p); }
};
struct CurveDeleter
{
    void operator()(cmsToneCurve* c) const { cmsFreeToneCurve(c); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;
using TransformPtr = std::unique_ptr<void, TransformDeleter>;
using PipelinePtr = std::unique_ptr<cmsPipeline, PipelineDeleter>;
using CurvePtr = std::unique_ptr<cmsToneCurve, CurveDeleter>;

void Check(bool ok)
{
    if (!ok)
        throw std::runtime_error("colour engine could not build a default profile");
}

void WriteText(cmsHPROFILE h, cmsTagSignature tag, const char* text)
{
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    if (mlu == nullptr)
        throw std::bad_alloc();
    const bool ok = cmsMLUsetASCII(mlu, "en", "US", text) && cmsWriteTag(h, tag, mlu);
    // Freed before Check, which may throw. The profile holds its own copy of the text once the tag
    // is written.
    cmsMLUfree(mlu);
    Check(ok);
}

// Bytes of a profile with a fixed creation date, so that every run writes the same file.
std::vector<uint8_t> Save(cmsHPROFILE h, const char* description)
{
    WriteText(h, cmsSigProfileDescriptionTag, description);
    WriteText(h, cmsSigCopyrightTag, "No copyright, use freely");
    // The first call, with no buffer, only reports the size needed; the second fills the buffer.
    // The minimum of 128 bytes is the length of an ICC header, which guarantees that the date
    // bytes patched below exist.
    cmsUInt32Number size = 0;
    Check(cmsSaveProfileToMem(h, nullptr, &size) && size >= 128);
    std::vector<uint8_t> bytes(size);
    Check(cmsSaveProfileToMem(h, bytes.data(), &size));
    bytes.resize(size);
    static const uint8_t kDate[12] = {0x07, 0xE8, 0x00, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
    // The ICC header keeps its creation date in the twelve bytes from offset 24.
    std::copy(kDate, kDate + 12, bytes.begin() + 24);
    return bytes;
}

CurvePtr SRGBCurve()
{
    // The order is g, a, b, c, d for lcms type 4: (a·x + b)^g from d upwards and c·x below it. An
    // input of 0.5 gives about 0.214, and at 0.04045 both branches give about 0.0031, so the curve
    // has no step.
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    CurvePtr curve(cmsBuildParametricToneCurve(nullptr, 4, params));
    Check(curve != nullptr);
    return curve;
}

// Handles lent to the samplers. They must stay open while a table is being filled.
struct CmykCargo
{
    cmsHTRANSFORM labToRGB = nullptr;
    cmsHTRANSFORM rgbToLab = nullptr;
};

// Lab (PCS, 16-bit v4 encoding) to CMYK: the sRGB colour of the Lab value, clipped, and the
// inks that reproduce it in the forward model with as much black as possible.
cmsInt32Number LabToCmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const auto* c = static_cast<const CmykCargo*>(cargo);
    cmsFloat64Number rgb[3];
    cmsDoTransform(c->labToRGB, in, rgb, 1);
    // The transform delivers doubles that can leave 0..1 for colours outside sRGB; unclipped they
    // would give negative ink amounts.
    for (double& v : rgb)
        v = std::clamp(v, 0.0, 1.0);
    // The brightest channel sets the black. For (0.8, 0.4, 0.2), k is 0.2 and the inks are 0, 0.5
    // and 0.75. Pure black has k = 1 and skips the division by zero, leaving the three inks at 0.
    const double k = 1.0 - std::max({rgb[0], rgb[1], rgb[2]});
    double cmy[3] = {0.0, 0.0, 0.0};
    if (k < 1.0) {
        for (int i = 0; i < 3; ++i)
            cmy[i] = std::clamp(1.0 - rgb[i] / (1.0 - k), 0.0, 1.0);
    }
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<cmsUInt16Number>(std::lround(cmy[i] * 65535.0));
    out[3] = static_cast<cmsUInt16Number>(std::lround(k * 65535.0));
    return TRUE;
}

// CMYK to Lab: each ink filters its sRGB primary, black filters all three.
cmsInt32Number CmykToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const auto* c = static_cast<const CmykCargo*>(cargo);
    const double k = in[3] / 65535.0;
    cmsFloat64Number rgb[3];
    // The inverse of LabToCmyk for colours inside sRGB: inks 0, 0.5, 0.75 with black 0.2 give back
    // (0.8, 0.4, 0.2).
    for (int i = 0; i < 3; ++i)
        rgb[i] = (1.0 - in[i] / 65535.0) * (1.0 - k);
    cmsDoTransform(c->rgbToLab, rgb, out, 1);
    return TRUE;
}

// A table between identity curves, the shape the ICC lutAtoB and lutBtoA types can hold.
PipelinePtr ClutPipeline(cmsUInt32Number in, cmsUInt32Number out, cmsUInt32Number gridPoints,
                         cmsSAMPLER16 sampler, CmykCargo* cargo)
{
    PipelinePtr pipeline(cmsPipelineAlloc(nullptr, in, out));
    Check(pipeline != nullptr);
    // Passing no curves makes lcms create identity curves.
    cmsStage* before = cmsStageAllocToneCurves(nullptr, in, nullptr);
    Check(before != nullptr);
    Check(cmsPipelineInsertStage(pipeline.get(), cmsAT_END, before));
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, gridPoints, in, out, nullptr);
    Check(table != nullptr);
    // The pipeline takes ownership of the stage but keeps the same object, so table can still be
    // filled through this pointer. If a later Check throws, the pipeline frees it.
    Check(cmsPipelineInsertStage(pipeline.get(), cmsAT_END, table));
    Check(cmsStageSampleCLut16bit(table, sampler, cargo, 0));
    cmsStage* after = cmsStageAllocToneCurves(nullptr, out, nullptr);
    Check(after != nullptr);
    Check(cmsPipelineInsertStage(pipeline.get(), cmsAT_END, after));
    return pipeline;
}

} // namespace

std::vector<uint8_t> VxCmsMakeDefaultRGBProfile()
{
    VxCmsEngineInit();
    ProfilePtr h(cmsCreate_sRGBProfile());
    Check(h != nullptr);
    return Save(h.get(), "sRGB IEC61966-2.1 (LittleCMS)");
}

std::vector<uint8_t> VxCmsMakeDefaultGrayProfile()
{
    VxCmsEngineInit();
    CurvePtr curve = SRGBCurve();
    // D50 is the white point of the ICC connection space, so gray values stay neutral there.
    ProfilePtr h(cmsCreateGrayProfile(cmsD50_xyY(), curve.get()));
    Check(h != nullptr);
    return Save(h.get(), "Gray, sRGB tone curve (LittleCMS)");
}

std::vector<uint8_t> VxCmsMakeDefaultCMYKProfile()
{
    VxCmsEngineInit();
    ProfilePtr srgb(cmsCreate_sRGBProfile());
    ProfilePtr lab(cmsCreateLab4Profile(nullptr));
    Check(srgb != nullptr && lab != nullptr);

    // Keeps lcms from replacing the conversion with a precalculated approximation and from caching
    // the last pixel; each table node is calculated directly.
    const cmsUInt32Number flags = cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE;
    TransformPtr labToRGB(cmsCreateTransform(lab.get(), TYPE_Lab_16, srgb.get(), TYPE_RGB_DBL,
                                             INTENT_RELATIVE_COLORIMETRIC, flags));
    TransformPtr rgbToLab(cmsCreateTransform(srgb.get(), TYPE_RGB_DBL, lab.get(), TYPE_Lab_16,
                                             INTENT_RELATIVE_COLORIMETRIC, flags));
    Check(labToRGB != nullptr && rgbToLab != nullptr);
    // The cargo only borrows the transforms. They are needed until both ClutPipeline calls have
    // returned, as the sampling happens inside them.
    CmykCargo cargo{labToRGB.get(), rgbToLab.get()};

    ProfilePtr h(cmsCreateProfilePlaceholder(nullptr));
    Check(h != nullptr);
    // Set before the tables are written, since lcms chooses the tag type by profile version: from
    // version 4 it uses the lutAtoB and lutBtoA types that ClutPipeline is shaped for.
    cmsSetProfileVersion(h.get(), 4.3);
    cmsSetDeviceClass(h.get(), cmsSigOutputClass);
    cmsSetColorSpace(h.get(), cmsSigCmykData);
    cmsSetPCS(h.get(), cmsSigLabData);
    cmsSetHeaderRenderingIntent(h.get(), INTENT_PERCEPTUAL);
    Check(cmsWriteTag(h.get(), cmsSigMediaWhitePointTag, cmsD50_XYZ()));

    // The sampler runs once for each grid node: 11^4 = 14641 nodes for the four inks, and 33^3 =
    // 35937 for the three Lab channels below. One more input multiplies the count by the grid
    // size, hence the coarser grid here.
    PipelinePtr aToB = ClutPipeline(4, 3, 11, CmykToLab, &cargo);
    PipelinePtr bToA = ClutPipeline(3, 4, 33, LabToCmyk, &cargo);

    Check(cmsWriteTag(h.get(), cmsSigAToB0Tag, aToB.get()));
    // The other two rendering intents link to the same table, so all three give the same colours
    // and the data is stored once. The tag linked to must already be written.
    Check(cmsLinkTag(h.get(), cmsSigAToB1Tag, cmsSigAToB0Tag));
    Check(cmsLinkTag(h.get(), cmsSigAToB2Tag, cmsSigAToB0Tag));
    Check(cmsWriteTag(h.get(), cmsSigBToA0Tag, bToA.get()));
    Check(cmsLinkTag(h.get(), cmsSigBToA1Tag, cmsSigBToA0Tag));
    Check(cmsLinkTag(h.get(), cmsSigBToA2Tag, cmsSigBToA0Tag));
    return Save(h.get(), "Generic CMYK (LittleCMS)");
}
