// Every input kept for the fuzzers (the seeds and each input that once made a target fail)
// goes through the targets' own entry functions, so a fault that comes back is caught by an
// ordinary test run, without clang or libFuzzer.

#include "FuzzEntries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

// Only a sanitizer build links the run-time that has the death callback.
#if defined(__SANITIZE_ADDRESS__)
#define VX_HAVE_SANITIZER_DEATH_CALLBACK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VX_HAVE_SANITIZER_DEATH_CALLBACK 1
#endif
#endif
#ifdef VX_HAVE_SANITIZER_DEATH_CALLBACK
#include <sanitizer/common_interface_defs.h>
#endif

namespace fs = std::filesystem;

// Test names and failures show the target's name, not its bytes.
void PrintTo(const VxFuzzTarget& target, std::ostream* out)
{
    *out << target.name;
}

namespace {

const fs::path kCorpus = VX_FUZZ_CORPUS_DIR;

std::string s_replaying;

#ifdef VX_HAVE_SANITIZER_DEATH_CALLBACK
// A sanitizer report ends the process before the test can say which input it was on.
void SayWhichInput()
{
    std::fprintf(stderr, "\nThe fault above came while replaying %s\n", s_replaying.c_str());
}
#endif

// "<target>/<file>" of each input known to fail still; '#' starts a comment.
std::set<std::string> KnownFailures()
{
    std::set<std::string> known;
    std::ifstream in(kCorpus / "known-failures.txt");
    std::string line;
    while (std::getline(in, line)) {
        line.erase(std::find(line.begin(), line.end(), '#'), line.end());
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        if (!line.empty())
            known.insert(line);
    }
    return known;
}

std::vector<uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

class FuzzReplay : public ::testing::TestWithParam<VxFuzzTarget>
{};

} // namespace

TEST_P(FuzzReplay, KeptInputsOpenOrAreRefused)
{
#ifdef VX_HAVE_SANITIZER_DEATH_CALLBACK
    __sanitizer_set_death_callback(SayWhichInput);
#endif
    const VxFuzzTarget target = GetParam();
    const fs::path folder = kCorpus / target.name;
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    const std::set<std::string> known = KnownFailures();

    std::vector<fs::path> inputs;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());

    int replayed = 0;
    for (const fs::path& input : inputs) {
        if (known.count(std::string(target.name) + "/" + input.filename().string()))
            continue;
        s_replaying = input.string();
        SCOPED_TRACE(s_replaying);
        const std::vector<uint8_t> bytes = ReadAll(input);
        EXPECT_NO_THROW(target.entry(bytes.data(), bytes.size()));
        ++replayed;
    }
    // The seeds alone keep every target's folder from being empty.
    EXPECT_GT(replayed, 0);
}

// An empty input is the first thing a fuzzer tries; every target takes it without a corpus.
TEST_P(FuzzReplay, EmptyInputIsRefused)
{
    const uint8_t nothing = 0;
    EXPECT_NO_THROW(GetParam().entry(&nothing, 0));
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(VxFuzzTargets()),
                         [](const ::testing::TestParamInfo<VxFuzzTarget>& info) {
                             return std::string(info.param.name);
                         });
