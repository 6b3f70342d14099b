#pragma once

#include <memory>
#include <string>
#include <utility>

#include "library/LibraryCodec.hpp"
#include "model/AppModel.hpp"
#include "platform/audio/NullOutput.hpp"
#include "tests/support/FakeAudioHardware.hpp"
#include "tests/support/TestModels.hpp"

namespace quorvel::testing {

// Writes `state` as the library of `home` and starts the shared model on it with real but private
// engines: silent outputs at real-time pace, one output device ("Колонки"), the pass-through
// separation model (or the worker given) and no session bus. A model of an earlier round goes
// first, with its writes, so that none lands on the new file.
template <class Home>
AppModel& startPrivateModel(Home& home, const LibraryState& state, AppModel* earlier,
                            StemWorker& worker = passThroughWorker()) {
    if (earlier != nullptr) earlier->waitForSaves();
    AppModel::resetSharedForTesting();
    home.writeLibrary(LibraryCodec::encode(state));
    AppModel::Engines engines;
    const auto silent = [] { return std::make_unique<audio::NullOutput>(); };
    engines.player = std::make_unique<AudioPlayer>(PlaybackOutputs{silent, silent});
    engines.analyses = std::make_unique<AnalysisQueue>(worker);
    auto hardware = std::make_unique<audio::FakeAudioHardware>();
    hardware->devices = {{1, 1, "sink.one", "Колонки"}};
    hardware->defaultDevice = 1;
    engines.outputs = std::make_unique<AudioOutputs>(std::move(hardware));
    engines.mediaKeys = std::make_unique<MprisService>(std::string("unix:path=/nonexistent/quorvel-bus"));
    return AppModel::createShared(std::move(engines));
}

}  // namespace quorvel::testing
