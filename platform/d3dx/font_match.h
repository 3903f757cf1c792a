// Which installed face a logical font stands for. The screen fonts and the
// extruded 3D text both go through here, so the same description gives the same
// face in both.
#pragma once

#include <cstdint>
#include <string>

#include "platform/d3dx/font.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace d3dx {

// The process's FreeType library, started on first use; null when it cannot start.
FT_LibraryRec_* FreeTypeLibrary();

// Owns one FreeType face and closes it when it goes out of scope.
struct FaceHolder {
    FaceHolder() = default;
    FaceHolder(const FaceHolder&) = delete;
    FaceHolder& operator=(const FaceHolder&) = delete;
    ~FaceHolder();

    FT_FaceRec_* face = nullptr;
};

struct MatchedFace {
    std::string file;
    int index = 0;  // face within the file
    std::string family;
    int weight = 80;  // fontconfig's scale: 80 regular, 200 bold
    int slant = 0;    // fontconfig's scale: 0 roman, 100 italic
};

// The character a byte of the engine's 8-bit text stands for: the Windows western
// code page, which is Latin-1 apart from the letters at 0x80..0x9F. 0 for the
// bytes that code page leaves unassigned.
uint32_t CodePointOf(uint8_t byte);

// fontconfig is up (it is started on first use).
bool FontMatchReady();

// The logical font's face name, up to its terminator or its 31st byte.
std::string FaceNameOf(const LogFont& logFont);

// The closest installed face: the named family when the machine has it (or its
// metric twin), else a face of the asked pitch, weight and slant. False only when
// no face can be found at all.
bool MatchLogFont(const LogFont& logFont, MatchedFace* out);

}  // namespace d3dx
