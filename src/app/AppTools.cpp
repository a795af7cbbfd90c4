#include "app/AppTools.h"

#include "platform/events/VxEvents.h"

using VxEvents::FourCharCode;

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
AppToolRegistrar& Registrar()
{
    static AppToolRegistrar s_registrar;
    return s_registrar;
}
} // namespace

void SetAppToolRegistrar(AppToolRegistrar registrar)
{
    Registrar() = std::move(registrar);
}

const AppToolRegistrar& GetAppToolRegistrar()
{
    return Registrar();
}
