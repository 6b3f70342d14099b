#include "songcache/pcm/PCMErrors.hpp"

#include <string>

namespace quorvel::PCMErrors {

PlatformError make(Code code) {
    switch (code) {
        case unsupportedChannels:
            return PlatformError(domain, code, "Требуется моно или стереофайл");
        case bufferAllocation:
            return PlatformError(domain, code, "Не удалось выделить аудиобуфер");
        case emptySong:
            return PlatformError(domain, code, "Декодер вернул пустую песню");
        case wrongBufferFormat:
            return PlatformError(domain, code, "Неверный формат буфера кэша");
        case noSourceHandle:
        case noCacheHandle:
            break;
    }
    // Codes without a text of their own read the way the platform renders a bare code.
    return PlatformError(domain, code,
                         "The operation couldn’t be completed. (" + std::string(domain) + " error " +
                             std::to_string(static_cast<std::int64_t>(code)) + ".)");
}

}  // namespace quorvel::PCMErrors
