#pragma once
// The addresses of the maker's web service: its home page and its pages by word ("help",
// "learn", "mplace"), all built from one base address that is a setting. An empty base, or
// one that is not a plain https address, gives no address at all, so whatever would open a
// page is disabled instead of opening something else.

#include "foundation/tstring.h"

#include <functional>

// The setting of the service's base address: scheme and host, as "https://host[:port]".
inline constexpr const wchar_t* kServiceAddressSetting = L"Pref_ServiceAddress";

// The base address from the settings, without a trailing "/"; empty when it is not valid.
tstring GetServiceBaseAddress();
bool IsValidServiceBaseAddress(const tstring& base);
// Empty when the base address is not valid.
tstring GetServiceHomeAddress();
tstring GetServicePageAddress(const tstring& pageWord);

// Opens an address through the opener (the desktop's by default); false for an empty address
// or when nothing was opened.
bool OpenServiceAddress(const tstring& address);
// For tests: an opener that records instead of starting a browser; null restores the desktop's.
void SetServiceOpener(std::function<bool(const tstring&)> opener);
