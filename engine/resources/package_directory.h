// Where the game's packages are found: in the working directory first, then
// in the data directory of the installed game.
//
// An installed game keeps its packages in share/brakka3d and its executables
// in bin/ under one prefix. The data directory is found from where the running
// executable lies, by the path between the two that the build was configured
// with, so an installed tree works wherever it is put: under /usr, under a
// home directory, or a package unpacked into a scratch root.
#pragma once

#include <string>

// The directory text to hand to PackageFile::Open with `fileName`: "" when
// the working directory holds a regular file of that name, and also when the
// data directory has none either, so that Open reports the file missing where
// it always looked; otherwise the data directory, ending in '/'.
std::string PackageDirectory(const char* fileName);

// The same for a game whose executable is `executablePath` (no lookup of the
// running one); an empty path finds no data directory.
std::string PackageDirectory(const char* fileName, const std::string& executablePath);
