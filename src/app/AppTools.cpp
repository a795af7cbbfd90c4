/*
 * Holds the table of editing tools and turns its entries into registered tool objects. MakeAppTool
 * matches an entry's ID with a tool class, creates the tool and passes it to the ToolManager. It
 * has the signature of an AppToolRegistrar, the replaceable function kept here, so it can be set
 * as the registrar before the tools are registered.
 */
#include "app/AppTools.h"

#include "platform/events/VxEvents.h"
#include "tools/DepthBrushTools.h"
#include "tools/DepthMoveTool.h"
#include "tools/DepthPlaneTool.h"
#include "tools/DepthRotateTool.h"
#include "tools/FineAlgorithmTool.h"
#include "tools/KnifeTool.h"
#include "tools/MoveResizeTool.h"
#include "tools/OpacityTool.h"
#include "tools/PixelBrushTools.h"
#include "tools/RotateTool.h"
#include "tools/SelectionTool.h"
#include "tools/SeparationBrush.h"
#include "tools/SmoothEdgesBrush.h"
#include "tools/ToolManager.h"
#include "tools/ViewTools.h"
#include "tools/ZoomTools.h"

#include <memory>

using VxEvents::FourCharCode;

// The position in this table is the palette order. A new tool needs an entry here, a higher
// kAppToolCount and a case in MakeAppTool. If the count is raised without an entry, the last
// element has ID 0.
const AppToolEntry g_appTools[kAppToolCount] = {
    {FourCharCode("aRcb"), true},  {FourCharCode("hAnd"), false}, {FourCharCode("zmIN"), false},
    {FourCharCode("zmOT"), false}, {FourCharCode("lRot"), true},  {FourCharCode("mVrs"), true},
    {FourCharCode("oPct"), true},  {FourCharCode("PxSl"), true},  {FourCharCode("crsM"), true},
    {FourCharCode("fMbB"), true},  {FourCharCode("fAlg"), false}, {FourCharCode("adPx"), true},
    {FourCharCode("rmPx"), true},  {FourCharCode("nIfT"), true},  {FourCharCode("DpMv"), true},
    {FourCharCode("DpPl"), true},  {FourCharCode("DpRo"), true},  {FourCharCode("DpBr"), true},
    {FourCharCode("DpPP"), true},
};

namespace {
// A static inside the function is built on first use, so the registrar can be set from another
// file's static initialiser.
AppToolRegistrar& Registrar()
{
    static AppToolRegistrar s_registrar;
    return s_registrar;
}
} // namespace

// Replaces the registrar set before; an empty function clears it.
void SetAppToolRegistrar(AppToolRegistrar registrar)
{
    Registrar() = std::move(registrar);
}

const AppToolRegistrar& GetAppToolRegistrar()
{
    return Registrar();
}

// The order of the cases has no meaning, but two tools with the same ID would not compile.
bool MakeAppTool(const AppToolEntry& entry)
{
    std::unique_ptr<Tool> tool;
    switch (entry.id) {
    case ArcBallTool::kToolID:
        tool = std::make_unique<ArcBallTool>();
        break;
    case HandTool::kToolID:
        tool = std::make_unique<HandTool>();
        break;
    case ZoomInTool::kToolID:
        tool = std::make_unique<ZoomInTool>();
        break;
    case ZoomOutTool::kToolID:
        tool = std::make_unique<ZoomOutTool>();
        break;
    case RotateTool::kToolID:
        tool = std::make_unique<RotateTool>();
        break;
    case MoveResizeTool::kToolID:
        tool = std::make_unique<MoveResizeTool>();
        break;
    case OpacityTool::kToolID:
        tool = std::make_unique<OpacityTool>();
        break;
    case CoarseMattingTool::kToolID:
        tool = std::make_unique<CoarseMattingTool>();
        break;
    case FineMattingByBrushTool::kToolID:
        tool = std::make_unique<FineMattingByBrushTool>();
        break;
    case AddPixelsToLayerTool::kToolID:
        tool = std::make_unique<AddPixelsToLayerTool>();
        break;
    case RemovePixelsTool::kToolID:
        tool = std::make_unique<RemovePixelsTool>();
        break;
    case KnifeTool::kToolID:
        tool = std::make_unique<KnifeTool>();
        break;
    case SelectionTool::kToolID:
        tool = std::make_unique<SelectionTool>();
        break;
    case FineAlgorithmTool::kToolID:
        tool = std::make_unique<FineAlgorithmTool>();
        break;
    case DepthMoveTool::kToolID:
        tool = std::make_unique<DepthMoveTool>();
        break;
    case DepthPlaneTool::kToolID:
        tool = std::make_unique<DepthPlaneTool>();
        break;
    case DepthRotateTool::kToolID:
        tool = std::make_unique<DepthRotateTool>();
        break;
    case DepthBrushTool::kToolID:
        tool = std::make_unique<DepthBrushTool>();
        break;
    case DepthPushPullTool::kToolID:
        tool = std::make_unique<DepthPushPullTool>();
        break;
    // An unknown ID creates nothing and leaves the ToolManager untouched.
    default:
        return false;
    }
    // The unique_ptr gives up the tool here, so from this call on the ToolManager is responsible
    // for it.
    ToolManager::GetInstance()->AddTool(tool.release(), entry.withPanel);
    return true;
}
