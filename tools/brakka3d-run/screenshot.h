// Reads the finished back buffer into a PNG file.
#pragma once

#include <string>

namespace runner {

// Reads width x height pixels of the current GL context's back buffer and writes
// them, top row first, as an RGB PNG. False when the file cannot be written.
bool WriteBackBufferPng(const std::string& path, int width, int height);

}  // namespace runner
