// Preloaded into the game by the end-to-end tests: the clock reads the second
// given in VELKOR_PINNED_TIME, so every map of the run is seeded with it and
// the test can build the same maps with the game's own code.
#include <cstdlib>
#include <ctime>

extern "C" time_t time(time_t *result)
{
    const char *pinned = getenv("VELKOR_PINNED_TIME");
    time_t now;
    if (pinned && *pinned) {
        now = (time_t)strtoll(pinned, nullptr, 10);
    } else {
        // Without a pinned second the clock runs as usual.
        struct timespec real;
        clock_gettime(CLOCK_REALTIME, &real);
        now = real.tv_sec;
    }
    if (result)
        *result = now;
    return now;
}
