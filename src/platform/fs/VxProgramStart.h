#pragma once

// Starts another program with an argument vector, never through a shell, detached from this
// process: it outlives us and leaves no child to reap.

#include <string>
#include <vector>

namespace VxFs {

// Runs argv[0] (searched in PATH when it holds no "/") with argv. True once the program is
// running; false with *error set (the system's reason) when it could not be started: an empty
// vector, a program that is not found or not executable, or no process to run it in.
bool StartProgram(const std::vector<std::string>& argv, std::string* error);

} // namespace VxFs
