#include "tools/brakka3d-run/startup_report.h"

#include <cstdio>

#include "engine/resources/startup_times.h"

namespace runner {

bool PrintStartup(int line) {
    const StartupTimes times = GetStartupTimes();
    if (!times.presented) {
        std::fprintf(stderr, "brakka3d-run: line %d: startup: no frame presented yet\n", line);
        return false;
    }
    std::printf("startup=%.1f", times.totalMs);
    for (int i = 0; i < kStartupPartCount; ++i) {
        const auto part = static_cast<StartupPart>(i);
        std::printf(" %s=%.1f", StartupPartName(part), times.Of(part));
    }
    std::printf("\n");
    std::fflush(stdout);
    return true;
}

}  // namespace runner
