/*
 * Keeps one connection per server string going in the background, shared by its users. On the loop
 * thread, connect() starts an attempt, onContextState() leads to ready or to fail(), and fail()
 * drops the context and schedules the next attempt. Once ready, readDevices() fetches the device
 * list, again after each change notice, and deviceReadDone() publishes complete lists and tells
 * the listeners. state_, downSince_, lastError_ and devices_ are guarded by mutex_, so reading
 * them does not need the loop lock that protects listeners and connection changes.
 */
#include "platform/audio/PulseContext.hpp"

#include <new>

#include "platform/audio/ThreadPriority.hpp"

namespace quorvel::audio {
namespace {

// A server that accepts the connection but does not answer (stopped, hung) is given up after this
// and tried again, as one that refused it.
constexpr auto connectTimeout = std::chrono::milliseconds(3000);
constexpr auto firstRetry = std::chrono::milliseconds(100);
constexpr auto longestRetry = std::chrono::milliseconds(1000);

}  // namespace

std::shared_ptr<PulseContext> PulseContext::shared(const std::optional<std::string>& server) {
    static std::mutex registryMutex;
    static std::map<std::string, std::weak_ptr<PulseContext>> registry;
    // Held through construction, so two threads asking at once for the same server get the same
    // object. The registry keeps weak references only: when the last user lets go the connection
    // ends, and a later call makes a new one.
    std::lock_guard lock(registryMutex);
    auto& entry = registry[server.value_or("")];
    if (auto live = entry.lock()) return live;
    auto made = std::shared_ptr<PulseContext>(new PulseContext(server));
    entry = made;
    return made;
}

PulseContext::PulseContext(std::optional<std::string> server)
    : server_(std::move(server)), retryDelay_(firstRetry) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) throw std::bad_alloc();
    pa_threaded_mainloop_set_name(loop_, "quorvel-pulse");
    if (pa_threaded_mainloop_start(loop_) < 0) {
        std::lock_guard lock(mutex_);
        // Without a loop thread no attempt or retry can run, so the object stays down for its
        // whole life.
        state_ = State::down;
        downSince_ = Clock::now();
        lastError_ = PA_ERR_INTERNAL;
        return;
    }
    PulseLock lock(loop_);
    // Queues the first attempt for the loop thread, so the constructor returns without waiting for
    // the server.
    pa_mainloop_api_once(api(), &PulseContext::connectNow, this);
}

// Must not run on the loop thread, which cannot join itself, nor with the loop lock held. The last
// shared reference therefore has to be dropped elsewhere.
PulseContext::~PulseContext() {
    // Joins the loop thread: nothing of ours runs on it afterwards.
    pa_threaded_mainloop_stop(loop_);
    freeTimer(connectTimer_);
    freeTimer(retryTimer_);
    dropContext();
    // Freed last, because releasing the timers and the context still uses this loop.
    pa_threaded_mainloop_free(loop_);
}

pa_mainloop_api* PulseContext::api() const { return pa_threaded_mainloop_get_api(loop_); }

// Null while connecting or down. The loop thread changes both fields, so call this on that thread
// or with the loop lock held.
pa_context* PulseContext::context() const { return ready_ ? context_ : nullptr; }

PulseContext::State PulseContext::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::optional<PulseContext::Clock::time_point> PulseContext::downSince() const {
    std::lock_guard lock(mutex_);
    return downSince_;
}

int PulseContext::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

std::optional<PulseDeviceSnapshot> PulseContext::devices() const {
    std::lock_guard lock(mutex_);
    return devices_;
}

std::uint64_t PulseContext::addListener(Listener listener) {
    PulseLock lock(loop_);
    const std::uint64_t id = nextListener_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

// Taking the loop lock waits out a notify() in progress, so once this returns the listener is
// neither running nor called again.
void PulseContext::removeListener(std::uint64_t id) {
    PulseLock lock(loop_);
    listeners_.erase(id);
}

pa_time_event* PulseContext::startTimer(std::chrono::microseconds delay, pa_time_event_cb_t callback,
                                        void* userdata) {
    // The timer takes an absolute wall-clock time, so the delay is added to now: 100 ms becomes
    // now plus 100000 microseconds.
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(delay.count()));
    return api()->time_new(api(), &when, callback, userdata);
}

// Nulls the caller's pointer, so freeing the same timer field twice does nothing.
void PulseContext::freeTimer(pa_time_event*& timer) {
    if (!timer) return;
    api()->time_free(timer);
    timer = nullptr;
}

void PulseContext::creationStarted(pa_stream* stream) { creating_ = stream; }

// Passes the turn on. With three waiting, if the first starts nothing and the second calls
// creationStarted(), the third stays queued until that creation ends. A call for a stream that
// does not hold the turn is ignored, as after dropContext() has reset it.
void PulseContext::creationEnded(pa_stream* stream) {
    if (!stream || stream != creating_) return;
    creating_ = nullptr;
    // Each one called may take the turn again (or give up without asking).
    while (creating_ == nullptr && !waiting_.empty() && ready_) {
        auto next = waiting_.begin();
        // Moved out and erased before the call, since go() may itself add or remove waiters.
        std::function<void()> go = std::move(next->second);
        waiting_.erase(next);
        go();
    }
}

std::uint64_t PulseContext::waitForCreation(std::function<void()> go) {
    const std::uint64_t ticket = nextTicket_++;
    waiting_.emplace(ticket, std::move(go));
    return ticket;
}

// A ticket whose callback has already been taken is no longer in the map, so this then does
// nothing.
void PulseContext::stopWaiting(std::uint64_t ticket) { waiting_.erase(ticket); }

void PulseContext::connectNow(pa_mainloop_api*, void* self) {
    // The loop thread renders every stream of the process and holds the loop lock that callers
    // take for a moment: it runs ahead of ordinary work from the start.
    raiseThreadPriority(ThreadRole::render);
    static_cast<PulseContext*>(self)->connect();
}

void PulseContext::connect() {
    context_ = pa_context_new(api(), "Quorvel");
    if (!context_) {
        fail(PA_ERR_INTERNAL);
        return;
    }
    pa_context_set_state_callback(context_, &PulseContext::onContextState, this);
    if (pa_context_connect(context_, server_ ? server_->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) <
        0) {
        fail(pa_context_errno(context_));
        return;
    }
    // Limits the time until ready; both onContextState() and fail() free it.
    connectTimer_ = startTimer(connectTimeout, &PulseContext::onConnectTimeout, this);
}

void PulseContext::onContextState(pa_context* context, void* self) {
    auto* pulse = static_cast<PulseContext*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        pulse->freeTimer(pulse->connectTimer_);
        pulse->ready_ = true;
        pulse->retryDelay_ = firstRetry;
        {
            std::lock_guard lock(pulse->mutex_);
            // Set before notify() below, so a listener that asks state() already sees ready.
            pulse->state_ = State::ready;
            pulse->downSince_.reset();
            pulse->lastError_ = 0;
        }
        pa_context_set_subscribe_callback(context, &PulseContext::onSubscription, pulse);
        const auto mask = static_cast<pa_subscription_mask_t>(
            PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
        if (pa_operation* operation = pa_context_subscribe(context, mask, nullptr, nullptr))
            pa_operation_unref(operation);
        // Comes after subscribing, so a change made while the list is being read leads to another
        // read.
        pulse->readDevices();
        // Sent while the device answers are still on their way; devicesChanged follows once they
        // are in.
        pulse->notify(Event::ready);
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        pulse->fail(pa_context_errno(context));
    }
}

void PulseContext::onConnectTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* pulse = static_cast<PulseContext*>(self);
    pulse->freeTimer(pulse->connectTimer_);
    if (!pulse->ready_) pulse->fail(PA_ERR_TIMEOUT);
}

void PulseContext::onRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* pulse = static_cast<PulseContext*>(self);
    pulse->freeTimer(pulse->retryTimer_);
    pulse->connect();
}

void PulseContext::fail(int error) {
    // Read before dropContext() clears it: only a connection that had been ready is reported as
    // lost, while failed retries stay silent.
    const bool wasReady = ready_;
    freeTimer(connectTimer_);
    dropContext();
    {
        std::lock_guard lock(mutex_);
        state_ = State::down;
        // Kept from the first failure on, so it spans the whole outage however many retries fail.
        if (!downSince_) downSince_ = Clock::now();
        // A zero code is replaced, so lastError() is nonzero after a failure.
        lastError_ = error != 0 ? error : PA_ERR_CONNECTIONREFUSED;
        devices_.reset();
    }
    // Called after mutex_ is released, because a listener may call state() or devices(), which
    // lock it.
    if (wasReady) notify(Event::lost);
    // Try again, less and less often while the server stays away.
    freeTimer(retryTimer_);
    retryTimer_ = startTimer(retryDelay_, &PulseContext::onRetry, this);
    // The waits are 100, 200, 400, 800 and then 1000 ms; a connection that becomes ready starts
    // again at 100.
    retryDelay_ = std::min(longestRetry, retryDelay_ * 2);
}

void PulseContext::dropContext() {
    ready_ = false;
    // With this cleared, an answer that still reaches deviceReadDone() is ignored.
    reading_ = false;
    readAgain_ = false;
    // Streams go with the connection; whoever still wants one asks again once it is back.
    creating_ = nullptr;
    waiting_.clear();
    if (!context_) return;
    // Cleared first, because disconnecting changes the context state, which onContextState() would
    // take for a new failure and call fail() again.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

void PulseContext::onSubscription(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* self) {
    static_cast<PulseContext*>(self)->readDevices();
}

void PulseContext::readDevices() {
    if (!ready_) return;
    if (reading_) {
        readAgain_ = true;  // one more read once this one is in
        return;
    }
    reading_ = true;
    readFailed_ = false;
    nextSnapshot_ = {};
    readsLeft_ = 0;
    const auto started = [this](pa_operation* operation) {
        if (!operation) {
            // One request that cannot be sent spoils the whole read, but the answers to the others
            // are still awaited.
            readFailed_ = true;
            return;
        }
        ++readsLeft_;
        // Gives up only our reference; the request goes on and its callback still comes.
        pa_operation_unref(operation);
    };
    // Answers arrive in the order asked: sinks, then sources, then the server.
    started(pa_context_get_sink_info_list(context_, &PulseContext::onSink, this));
    started(pa_context_get_source_info_list(context_, &PulseContext::onSource, this));
    started(pa_context_get_server_info(context_, &PulseContext::onServer, this));
    // No answer will come to end this read, so it ends here; otherwise later notices would only
    // set readAgain_.
    if (readsLeft_ == 0) reading_ = false;
}

void PulseContext::onSink(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* pulse = static_cast<PulseContext*>(self);
    // Zero marks an entry, a positive value the end of the list and a negative one an error, so
    // each list reports done once.
    if (eol != 0) {
        pulse->deviceReadDone(eol > 0);
        return;
    }
    if (!info) return;
    pulse->nextSnapshot_.devices.push_back(PulseDevice{info->index, true, info->name ? info->name : "",
                                                       info->description ? info->description : ""});
}

void PulseContext::onSource(pa_context*, const pa_source_info* info, int eol, void* self) {
    auto* pulse = static_cast<PulseContext*>(self);
    if (eol != 0) {
        pulse->deviceReadDone(eol > 0);
        return;
    }
    if (!info || info->monitor_of_sink != PA_INVALID_INDEX) return;
    pulse->nextSnapshot_.devices.push_back(PulseDevice{info->index, false, info->name ? info->name : "",
                                                       info->description ? info->description : ""});
}

void PulseContext::onServer(pa_context*, const pa_server_info* info, void* self) {
    auto* pulse = static_cast<PulseContext*>(self);
    if (info && info->default_sink_name) pulse->nextSnapshot_.defaultSinkName = info->default_sink_name;
    pulse->deviceReadDone(info != nullptr);
}

void PulseContext::deviceReadDone(bool ok) {
    if (!reading_) return;
    readFailed_ = readFailed_ || !ok;
    // With three requests sent, the first two answers stop here and the third finishes the read.
    if (--readsLeft_ > 0) return;
    reading_ = false;
    if (!readFailed_) {
        {
            std::lock_guard lock(mutex_);
            // Replaced in one step under the lock, so readers get either the previous complete
            // list or the new one.
            devices_ = std::move(nextSnapshot_);
        }
        notify(Event::devicesChanged);
    }
    nextSnapshot_ = {};
    // A failed read keeps the previous list; the server's next change notice reads again.
    if (readAgain_) {
        // Notices that came during the read are merged: five of them cause one more read, not
        // five.
        readAgain_ = false;
        readDevices();
    }
}

// Runs with the loop lock held, which keeps other threads from changing the map meanwhile. A
// listener must not add or remove listeners from here.
void PulseContext::notify(Event event) {
    for (auto& [id, listener] : listeners_) listener(event);
}

}  // namespace quorvel::audio
