#pragma once

// An output stream that passes everything to a real one and keeps its underflow count after it
// is gone, so that streams a player closes and opens again still count. Main thread only.

#include <cstdint>
#include <memory>
#include <set>

#include "platform/audio/OutputBackend.hpp"

namespace quorvel::bench {

// Server underflows and late periods of every stream of one player so far.
class UnderflowCounts {
public:
    std::uint64_t total() const {
        std::uint64_t sum = closed_;
        for (const auto* output : live_) sum += output->serverUnderflows();
        return sum;
    }
    std::uint64_t late() const {
        std::uint64_t sum = closedLate_;
        for (const auto* output : live_) sum += output->underruns();
        return sum;
    }
    void add(const audio::OutputBackend* output) { live_.insert(output); }
    void remove(const audio::OutputBackend* output) {
        closed_ += output->serverUnderflows();
        closedLate_ += output->underruns();
        live_.erase(output);
    }

private:
    std::uint64_t closed_ = 0;
    std::uint64_t closedLate_ = 0;
    std::set<const audio::OutputBackend*> live_;
};

class CountingOutput final : public audio::OutputBackend {
public:
    CountingOutput(std::unique_ptr<audio::OutputBackend> inner, std::shared_ptr<UnderflowCounts> counts)
        : inner_(std::move(inner)), counts_(std::move(counts)) {
        counts_->add(inner_.get());
    }
    ~CountingOutput() override { counts_->remove(inner_.get()); }

    void start(audio::RenderSource& source) override { inner_->start(source); }
    void stop() override { inner_->stop(); }
    bool isRunning() const override { return inner_->isRunning(); }
    void setDevice(std::optional<std::string> device) override { inner_->setDevice(std::move(device)); }
    std::optional<std::string> device() const override { return inner_->device(); }
    std::int64_t latencyFrames() const override { return inner_->latencyFrames(); }
    std::uint64_t underruns() const override { return inner_->underruns(); }
    std::uint64_t serverUnderflows() const override { return inner_->serverUnderflows(); }
    void setEventHandler(std::function<void(audio::OutputEvent)> handler) override {
        inner_->setEventHandler(std::move(handler));
    }

private:
    std::unique_ptr<audio::OutputBackend> inner_;
    std::shared_ptr<UnderflowCounts> counts_;
};

}  // namespace quorvel::bench
