#pragma once

// The bodies of the fuzz targets. libFuzzer calls them on generated input; the replay test
// calls them on every kept input, so both run exactly the same code. An input is fine when
// the reader opens and renders it or refuses it with a VxException; anything else (a crash, a
// sanitizer report, another exception escaping) is a fault.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using VxFuzzEntry = int (*)(const uint8_t* data, size_t size);

struct VxFuzzTarget
{
    // Also the name of the target's corpus folder.
    const char* name;
    VxFuzzEntry entry;
};

int VxFuzzTiff(const uint8_t* data, size_t size);
int VxFuzzJpeg(const uint8_t* data, size_t size);
int VxFuzzPsd(const uint8_t* data, size_t size);
int VxFuzzImporter(const uint8_t* data, size_t size);
int VxFuzzMovie(const uint8_t* data, size_t size);
int VxFuzzXml(const uint8_t* data, size_t size);
int VxFuzzPackage(const uint8_t* data, size_t size);

const std::vector<VxFuzzTarget>& VxFuzzTargets();

// Starts the XML and media libraries and registers every stored class, once; the entry
// functions call it themselves.
void VxFuzzStartUp();

// The input of the package target: the files of a document package one after another, each
// as its path inside the package (plain names joined by "/"), a NUL, its length as 4 bytes
// (least significant first) and its bytes. The target unpacks them into a package folder and
// opens it as the program opens a document.
std::vector<uint8_t> VxFuzzPackFiles(
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files);

// The root element and the object key of the documents the XML target reads.
inline constexpr const wchar_t* kVxFuzzDocumentRoot = L"FuzzDocument";
inline constexpr const char* kVxFuzzDocumentObject = "holder";
