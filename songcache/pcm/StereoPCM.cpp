/*
 * Copies a range of frames out of both channels alike: {2, 5} gives frames 2, 3 and 4.
 */
#include "songcache/pcm/StereoPCM.hpp"

namespace quorvel {

StereoPCM StereoPCM::slice(FrameRange range) const {
    if (range.lower == 0 && range.upper == frameCount()) return *this;
    return StereoPCM{{left.begin() + range.lower, left.begin() + range.upper},
                     {right.begin() + range.lower, right.begin() + range.upper}};
}

}  // namespace quorvel
