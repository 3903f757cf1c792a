// The application icon: what the desktop's menus, docks and software centres
// show for the game.
#pragma once

#include "tools/assetgen/canvas.h"

namespace assetgen {

// The sizes the hicolor icon theme is given, in pixels.
inline constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

// The icon the game gives its window, an entry of dados.zpf: the window
// manager scales it for the title bar and the task switcher.
inline constexpr const char* kWindowIconName = "icone.tga";
inline constexpr int kWindowIconSize = 64;

// The icon at `size` x `size` (at least 16): the dusk sky of the loading
// banner in a rounded square framed in gold, the block city in silhouette, and
// a glowing shot on its arc from a roof on the left. Small sizes drop the
// windows, the stars and the dotted trail, which would only blur.
Canvas MakeIcon(int size);

}  // namespace assetgen
