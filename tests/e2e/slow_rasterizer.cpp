// Preloaded into the game by the rasterizer e2e test: llvmpipe's rasterizer
// threads (named "llvmpipe-N") pause before every condition broadcast, which
// they make right after counting a scene's fence done and before letting go of
// its mutex, so that the game's own thread runs ahead meanwhile. The condition
// lies inside the fence and nobody may touch it while the mutex is held: if it
// changed during the pause, the fence was freed under the rasterizer (the
// test runs with MALLOC_PERTURB_, so a freed block is overwritten at once), and
// the library says so and ends the program with kFreedUnderTheRasterizer.
#include <dlfcn.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

namespace {

using Broadcast = int (*)(pthread_cond_t*);
constexpr long kPauseNanoseconds = 5'000'000;
constexpr int kFreedUnderTheRasterizer = 86;

}  // namespace

extern "C" int pthread_cond_broadcast(pthread_cond_t* condition) noexcept {
    static const auto next =
        reinterpret_cast<Broadcast>(dlsym(RTLD_NEXT, "pthread_cond_broadcast"));
    char name[16 + 1] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    if (std::strncmp(name, "llvmpipe-", 9) == 0) {
        pthread_cond_t before;
        std::memcpy(&before, condition, sizeof before);
        const timespec pause{0, kPauseNanoseconds};
        nanosleep(&pause, nullptr);
        if (std::memcmp(&before, condition, sizeof before) != 0) {
            static const char kSaid[] =
                "slow_rasterizer: the fence was freed while the rasterizer was signalling it\n";
            // Said as well as it can be; the exit code says it in any case.
            [[maybe_unused]] const ssize_t said = write(STDERR_FILENO, kSaid, sizeof kSaid - 1);
            _exit(kFreedUnderTheRasterizer);
        }
    }
    return next(condition);
}
