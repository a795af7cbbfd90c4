// Writes the default profiles into the folder given on the command line.

#include "platform/color/VxCmsBuiltInProfiles.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Writes beside the target and renames over it, so a failed run leaves the old file.
bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    // The suffix goes after the full name, which keeps the temporary file in the target's folder,
    // so the rename need not cross file systems.
    const std::filesystem::path temp = path.string() + ".tmp";
    {
        // The inner scope closes the stream before the rename. Truncation discards a temporary
        // file left by an earlier run.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Pushes buffered bytes out now, so that a late write error shows in the check below.
        out.flush();
        if (!out)
            return false;
    }
    std::error_code ec;
    // With the error code argument a failed rename is returned as false instead of thrown.
    std::filesystem::rename(temp, path, ec);
    return !ec;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path folder(argv[1]);
        std::filesystem::create_directories(folder);
        // All three profiles are built in memory before the first write, so an exception while
        // building one leaves the existing files alone.
        const struct
        {
            const char* name;
            std::vector<uint8_t> bytes;
        } files[] = {
            {kVxDefaultRGBProfileFile, VxCmsMakeDefaultRGBProfile()},
            {kVxDefaultGrayProfileFile, VxCmsMakeDefaultGrayProfile()},
            {kVxDefaultCMYKProfileFile, VxCmsMakeDefaultCMYKProfile()},
        };
        // Stops at the first failure; if the second file fails, the first stays replaced and the
        // third is not tried.
        for (const auto& f : files) {
            if (!WriteFile(folder / f.name, f.bytes)) {
                std::fprintf(stderr, "cannot write %s\n", (folder / f.name).c_str());
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
