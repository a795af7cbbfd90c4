#pragma once
// A package the program saved, read back through the document layer as the program's next
// start reads it: the 2D-to-3D layer's labels, each sub-layer's alpha and mean depth.

#include <filesystem>
#include <string>
#include <vector>

namespace programtest {

struct SavedLayer
{
    int width = 0, height = 0;
    // One label per picture pixel, rows top down.
    std::vector<unsigned char> labels;
    // Per sub-layer, back to front: the alpha per picture pixel and the mean of its depth map.
    std::vector<std::vector<unsigned char>> alphas;
    std::vector<double> meanDepths;
    unsigned char Label(int x, int y) const { return labels[size_t(y) * width + x]; }
};

// The first 2D-to-3D layer of the document in package; error says why there is none.
bool ReadSavedLayer(const std::filesystem::path& package, SavedLayer& layer, std::string& error);

// A key point of a saved effect: its view, the move it holds (in inches) and its turn (radians).
struct SavedKeyPoint
{
    int view = 0;
    double dx = 0, dy = 0;
    double turnX = 0, turnY = 0, turnZ = 0;
};

// An effect of a saved layer: its kind ('M' movement, 'O' opacity, 'R' rotation, 'Z' zoom) and
// its key points in view order.
struct SavedEffect
{
    char kind = 0;
    std::vector<SavedKeyPoint> keyPoints;
};

// Each layer of the document in package, front first: its effects, top of its chain first.
bool ReadSavedEffects(const std::filesystem::path& package,
                      std::vector<std::vector<SavedEffect>>& layers, std::string& error);

// A flat picture layer's pixels.
struct SavedPicture
{
    int width = 0, height = 0;
    // Red, green and blue per pixel, rows top down.
    std::vector<unsigned char> rgb;
    const unsigned char* At(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// The first flat picture layer of the document in package; error says why there is none.
bool ReadSavedPicture(const std::filesystem::path& package, SavedPicture& picture,
                      std::string& error);

} // namespace programtest
