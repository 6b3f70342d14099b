/*
 * Ends the process with a line on stderr when stale rows are indexed.
 */
#include "library/TrackRows.hpp"

#include <cstdio>
#include <cstdlib>

namespace quorvel {

void TrackRows::usedAfterChange() {
    std::fputs("Quorvel: song rows used after the collections changed\n", stderr);
    std::abort();
}

}  // namespace quorvel
