// Before any test runs, HOME and the XDG folders point into a temporary folder and the profile
// manager reads no installed profiles from the machine.

#include "image/PrivateHomeEnvironment.h"

namespace {

::testing::Environment* const s_environment =
    ::testing::AddGlobalTestEnvironment(new vxtest::PrivateHomeEnvironment("vx-rendering-tests-"));

} // namespace
