/*
 * Checks the configured base address, builds page addresses from it and hands them to an opener.
 * Each getter reads the setting anew, so a changed setting takes effect on the next call. A
 * rejected base becomes an empty string, which OpenServiceAddress refuses.
 */
#include "tools/ServicePages.h"

#include "serialization/Preferences.h"
#include "ui/PlatformUtils.h"

namespace {

std::function<bool(const tstring&)> s_opener;

const tstring kHttps = L"https://";

bool IsHostCharacter(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
           c == L'-' || c == L'.';
}

tstring WithoutTrailingSlash(tstring base)
{
    if (!base.empty() && base.back() == L'/')
        base.pop_back();
    return base;
}

} // namespace

bool IsValidServiceBaseAddress(const tstring& base)
{
    const tstring address = WithoutTrailingSlash(base);
    if (address.compare(0, kHttps.size(), kHttps) != 0)
        return false;
    const tstring rest = address.substr(kHttps.size());
    const size_t colon = rest.find(L':');
    // Without a colon this takes the whole rest, so a path, query or user name fails on its "/",
    // "?" or "@".
    const tstring host = rest.substr(0, colon);
    if (host.empty() || host.front() == L'.' || host.front() == L'-')
        return false;
    for (wchar_t c : host)
        if (!IsHostCharacter(c))
            return false;
    if (colon == tstring::npos)
        return true;
    const tstring port = rest.substr(colon + 1);
    if (port.empty() || port.size() > 5)
        return false;
    for (wchar_t c : port)
        if (c < L'0' || c > L'9')
            return false;
    return true;
}

tstring GetServiceBaseAddress()
{
    const tstring base =
        Preferences::GetInstance().GetFeatureValueT<tstring>(kServiceAddressSetting, tstring());
    return IsValidServiceBaseAddress(base) ? WithoutTrailingSlash(base) : tstring();
}

tstring GetServiceHomeAddress()
{
    return GetServiceBaseAddress();
}

tstring GetServicePageAddress(const tstring& pageWord)
{
    const tstring base = GetServiceBaseAddress();
    if (base.empty())
        return tstring();
    // The word is appended as it stands, so callers pass one that needs no escaping.
    return base + L"/ambrel_api/?software=carnelian&id=" + pageWord;
}

bool OpenServiceAddress(const tstring& address)
{
    if (address.empty())
        return false;
    return s_opener ? s_opener(address) : OpenURL(address);
}

void SetServiceOpener(std::function<bool(const tstring&)> opener)
{
    s_opener = std::move(opener);
}
