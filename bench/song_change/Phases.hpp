#pragma once

// The four measurements of the song-change benchmark, each on a fresh program with its own
// servers. Each prints its own line and returns its figures; none means it could not measure.

#include <cstddef>
#include <optional>
#include <string>

namespace quorvel::bench {

struct Cuts {
    std::size_t changes = 0;
    std::size_t cuts = 0;
};
// `changes` song changes by Next and Previous, 300 to 450 ms apart.
std::optional<Cuts> measureCuts(const std::string& program, std::size_t changes);
// The same by double clicks on the rows of the song table, on a private X server.
std::optional<Cuts> measureDoubleClickCuts(const std::string& program, std::size_t changes);

struct PositionErrors {
    std::size_t judged = 0;
    double p95 = 0;
    double max = 0;
    double median = 0;
};
// The MPRIS position polled over one connection while the program plays, seeks, pauses, resumes
// and changes songs, until `polls` answers have been judged.
std::optional<PositionErrors> measurePosition(const std::string& program, std::size_t polls);

struct Storm {
    int maxStreams = 0;
    int paplayRuns = 0;
    int paplayFailures = 0;
};
// 1,000 Next, Previous, Play and Pause calls while the sound server is stopped for 2 s.
std::optional<Storm> measureStorm(const std::string& program);

struct DryRuns {
    std::size_t program = 0;
    std::size_t pacat = 0;
};
// The program and pacat with the same buffer, each on a sink of its own, for `seconds` beside
// `busy` busy programs; spells of silence of 1 ms or more in each sink's monitor.
std::optional<DryRuns> measureDryRuns(const std::string& program, double seconds, int busy);

}  // namespace quorvel::bench
