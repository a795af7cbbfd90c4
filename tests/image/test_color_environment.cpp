// Set-up shared by the colour tests of this executable: before any test runs, HOME and the
// XDG folders point into a temporary folder, and the profile manager's installed profiles
// come from a folder holding one profile of the tests' own, never from the machine.

#include "ColorTestUtil.h"
#include "PrivateHomeEnvironment.h"

#include <fstream>

namespace {

class ColorEnvironment : public vxtest::PrivateHomeEnvironment
{
public:
    ColorEnvironment() : PrivateHomeEnvironment("vx-color-tests-") {}

protected:
    void FillProfileFolder(const std::filesystem::path& folder) override
    {
        const std::vector<uint8_t> installed = ColorTest::DistinctRGB('I');
        std::ofstream(folder / "installed.icc", std::ios::binary)
            .write(reinterpret_cast<const char*>(installed.data()),
                   static_cast<std::streamsize>(installed.size()));
    }
};

::testing::Environment* const s_colorEnvironment =
    ::testing::AddGlobalTestEnvironment(new ColorEnvironment);

} // namespace
