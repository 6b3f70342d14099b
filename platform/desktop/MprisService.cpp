/*
 * Shows the player's state on the D-Bus session bus and passes the desktop's requests back to the
 * player. publish() and publishSettings() swap in a new snapshot, compare it with the previous one
 * and send only the differences as signals, which go out only while the bus name is held. In the
 * other direction, the command and write methods check a request against the current snapshot and
 * call a handler. They leave the snapshot alone, so a change shows on the bus once the player
 * publishes it. Times are kept in seconds and leave here in microseconds.
 */
#include "platform/desktop/MprisService.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/desktop/MprisObject.hpp"

namespace quorvel {

namespace {

// A published elapsed time that differs this much from where the previous one would have run to
// is a seek, not the clock running on.
constexpr double seekThreshold = 0.25;

// Said once per run: the player works the same without the desktop's media keys.
void sayOnce(const QString& text) {
    // One flag serves all callers and instances, so after the first message of the process any
    // other text is dropped too. The exchange lets just one thread see false.
    static std::atomic<bool> said{false};
    if (said.exchange(true)) return;
    std::fprintf(stderr, "quorvel: %s\n", text.toLocal8Bit().constData());
}

// Qt keeps connections in a process-wide table by name, so two services sharing a name would share
// a connection, and destroying one would disconnect the other.
QString nextConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("quorvel-mpris-%1").arg(++counter);
}

const char* statusText(NowPlaying::State state) {
    switch (state) {
        case NowPlaying::State::playing:
            return "Playing";
        case NowPlaying::State::paused:
            return "Paused";
        case NowPlaying::State::stopped:
            break;
    }
    return "Stopped";
}

// Read in both directions: loopStatus() looks up the text, setLoopStatus() the value. The first
// entry is also the fallback for a value not listed.
constexpr std::array<std::pair<PlayerSettings::Loop, const char*>, 3> loopTexts = {{
    {PlayerSettings::Loop::none, "None"},
    {PlayerSettings::Loop::track, "Track"},
    {PlayerSettings::Loop::playlist, "Playlist"},
}};

}  // namespace

MprisService::MprisService(QObject* parent) : MprisService(std::string(), parent) {}

MprisService::MprisService(const std::string& busAddress, QObject* parent)
    : QObject(parent),
      connectionName_(nextConnectionName()),
      exported_(std::make_unique<MprisObject>(*this)) {
    // Connecting comes last, when every member is initialised, because registering hands out
    // exported_, which refers back to this service.
    connectTo(busAddress);
}

MprisService::~MprisService() {
    if (connected_) {
        // This handle lives only inside the block: Qt keeps a connection open while a handle to it
        // remains, so it must be gone before disconnectFromBus().
        QDBusConnection connection(connectionName_);
        if (registered_) connection.unregisterService(QString::fromUtf8(busName));
        connection.unregisterObject(QString::fromUtf8(objectPath));
    }
    QDBusConnection::disconnectFromBus(connectionName_);
}

void MprisService::connectTo(const std::string& busAddress) {
    // The address is read at every creation, not cached for the process as the default session
    // connection would be.
    QString address = QString::fromStdString(busAddress);
    if (address.isEmpty()) address = QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    QDBusConnection connection =
        address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_)
                          : QDBusConnection::connectToBus(address, connectionName_);
    connected_ = connection.isConnected();
    if (!connected_) {
        sayOnce(QStringLiteral("no D-Bus session bus (%1); media keys and now-playing are off")
                    .arg(connection.lastError().message()));
        return;
    }
    // The object goes up before the name is requested, so a client that sees the name appear finds
    // the object already there.
    if (!connection.registerVirtualObject(QString::fromUtf8(objectPath), exported_.get())) {
        sayOnce(QStringLiteral("cannot publish the media player object on the session bus"));
        return;
    }
    // If the name is refused, connected_ stays true while registered_ is false: signals are
    // withheld, but the destructor still unregisters the object.
    registered_ = connection.registerService(QString::fromUtf8(busName));
    if (!registered_) {
        sayOnce(QStringLiteral("the name %1 is taken on the session bus; media keys are off")
                    .arg(QString::fromUtf8(busName)));
    }
}

QString MprisService::trackPath(const QUuid& id) {
    // Id128 gives 32 hex digits without braces or hyphens, which a D-Bus object path does not
    // allow.
    return QString::fromUtf8(trackPathPrefix) + id.toString(QUuid::Id128);
}

// Publishing

void MprisService::publish(const NowPlaying& nowPlaying) {
    // Must be taken before nowPlaying_ and publishedAt_ are replaced, as runOn() reads both. With
    // 10 s published at rate 1 and 2 s gone by, it gives 12: a new elapsed time of 12.1 is the
    // clock running on, 40 is a seek.
    const double ranOnTo = runOn();
    const NowPlaying previous = std::exchange(nowPlaying_, nowPlaying);
    publishedAt_ = std::chrono::steady_clock::now();

    QVariantMap changed;
    if (previous.state != nowPlaying_.state) changed.insert("PlaybackStatus", playbackStatus());
    // The elapsed time is read, not announced; the rest of the item is announced as it changes.
    const auto withoutClock = [](std::optional<NowPlaying::Item> item) {
        // Works on a copy, so the stored item keeps its values. Without this, every publish of a
        // playing song would resend the metadata.
        if (item) item->elapsed = item->rate = 0;
        return item;
    };
    if (withoutClock(previous.item) != withoutClock(nowPlaying_.item)) changed.insert("Metadata", metadata());
    if (!changed.isEmpty()) announce(playerInterface, changed);

    // Only the same song can have been sought in; a different one is already told by its metadata.
    if (previous.item && nowPlaying_.item && previous.item->id == nowPlaying_.item->id &&
        std::abs(nowPlaying_.item->elapsed - ranOnTo) > seekThreshold) {
        announceSeeked(nowPlaying_.item->elapsed);
    }
}

void MprisService::publishSettings(const PlayerSettings& settings) {
    const PlayerSettings previous = std::exchange(settings_, settings);
    QVariantMap changed;
    if (previous.volume != settings_.volume) changed.insert("Volume", settings_.volume);
    if (previous.loop != settings_.loop) changed.insert("LoopStatus", loopStatus());
    if (previous.shuffle != settings_.shuffle) changed.insert("Shuffle", settings_.shuffle);
    if (!changed.isEmpty()) announce(playerInterface, changed);
}

double MprisService::position() const {
    if (!nowPlaying_.item) return 0;
    if (!clock_) return runOn();
    const double heard = clock_();
    const NowPlaying::Item& item = *nowPlaying_.item;
    // A NaN or infinite reading falls back to the published time, since clamp would let NaN
    // through. The upper limit is the larger of duration and elapsed, so with a duration of 0 and
    // 30 s elapsed the result can still be 30.
    return std::clamp(std::isfinite(heard) ? heard : item.elapsed, 0.0,
                      std::max(item.duration, item.elapsed));
}

double MprisService::runOn() const {
    if (!nowPlaying_.item) return 0;
    const NowPlaying::Item& item = *nowPlaying_.item;
    // The steady clock keeps the position from jumping when the system time is changed.
    const double since =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - publishedAt_).count();
    const double position = item.elapsed + item.rate * since;
    return std::clamp(position, 0.0, std::max(item.duration, item.elapsed));
}

QString MprisService::playbackStatus() const { return QString::fromUtf8(statusText(nowPlaying_.state)); }

QVariantMap MprisService::metadata() const {
    QVariantMap map;
    if (!nowPlaying_.item) return map;
    const NowPlaying::Item& item = *nowPlaying_.item;
    // Wrapped as QDBusObjectPath so that it travels as an object path and not as a plain string.
    map.insert("mpris:trackid", QVariant::fromValue(QDBusObjectPath(trackPath(item.id))));
    map.insert("xesam:title", QString::fromStdString(item.title));
    map.insert("xesam:artist", QStringList{QString::fromStdString(item.artist)});
    // Whole microseconds in 64 bits: 3.5 s becomes 3500000, and a negative duration becomes 0.
    map.insert("mpris:length",
               static_cast<qlonglong>(std::llround(std::max(item.duration, 0.0) * 1'000'000.0)));
    return map;
}

void MprisService::announce(const char* interface, const QVariantMap& changed) const {
    if (!registered_) return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromUtf8(objectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The last argument lists properties changed without a value; it is empty because the new
    // values are sent along.
    signal << QString::fromUtf8(interface) << changed << QStringList();
    // Constructing by name picks up the connection opened in connectTo(); it opens no new one.
    QDBusConnection(connectionName_).send(signal);
}

void MprisService::announceSeeked(double seconds) const {
    if (!registered_) return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromUtf8(objectPath), QString::fromUtf8(playerInterface), QStringLiteral("Seeked"));
    signal << static_cast<qlonglong>(std::llround(seconds * 1'000'000.0));
    QDBusConnection(connectionName_).send(signal);
}

// Commands

MediaCommandStatus MprisService::run(const std::function<MediaCommandStatus()>& handler) const {
    // Calling an empty std::function would throw, so a missing handler counts as a failed command.
    return handler ? handler() : MediaCommandStatus::commandFailed;
}

MediaCommandStatus MprisService::setPosition(const QString& trackPath, double seconds) const {
    // A position for a song that is no longer loaded, or outside the song, is not a position
    // change of the current song.
    if (!nowPlaying_.item || trackPath != MprisService::trackPath(nowPlaying_.item->id)) {
        return MediaCommandStatus::commandFailed;
    }
    // Both ends are allowed: in a 200 s song, 0 and 200 pass, while 200.1 is refused.
    if (seconds < 0 || seconds > nowPlaying_.item->duration) return MediaCommandStatus::commandFailed;
    if (!commands_.changePlaybackPosition) return MediaCommandStatus::commandFailed;
    return commands_.changePlaybackPosition(seconds);
}

MediaCommandStatus MprisService::seekBy(double offsetSeconds) const {
    if (!nowPlaying_.item) return MediaCommandStatus::commandFailed;
    // Counts from position(), so the clock's reading is used if there is one. In a 200 s song, +15
    // from 190 gives 205 and skips to the next song; -10 from 5 goes to 0.
    const double target = position() + offsetSeconds;
    // Past the end the next song follows, as the desktop expects of a seek.
    if (target > nowPlaying_.item->duration) return run(commands_.nextTrack);
    if (!commands_.changePlaybackPosition) return MediaCommandStatus::commandFailed;
    return commands_.changePlaybackPosition(std::max(target, 0.0));
}

QString MprisService::loopStatus() const {
    for (const auto& [loop, text] : loopTexts)
        if (loop == settings_.loop) return QString::fromUtf8(text);
    return QString::fromUtf8(loopTexts.front().second);
}

MprisService::Written MprisService::setVolume(double volume) const {
    // Has to precede the clamp, which returns NaN unchanged.
    if (std::isnan(volume)) return Written::refused;
    PlayerSettings settings = settings_;
    // Below 0 means silence; the player goes no louder than full level.
    settings.volume = std::clamp(volume, 0.0, 1.0);
    changeSettings(settings);
    return Written::taken;
}

MprisService::Written MprisService::setLoopStatus(const QString& status) const {
    for (const auto& [loop, text] : loopTexts) {
        // The match is exact and case-sensitive: "Track" is taken, "track" refused.
        if (status != QLatin1String(text)) continue;
        PlayerSettings settings = settings_;
        settings.loop = loop;
        changeSettings(settings);
        return Written::taken;
    }
    return Written::refused;
}

MprisService::Written MprisService::setShuffle(bool shuffle) const {
    PlayerSettings settings = settings_;
    settings.shuffle = shuffle;
    changeSettings(settings);
    return Written::taken;
}

MprisService::Written MprisService::setRate(double rate) const {
    if (rate == 1.0) return Written::taken;
    // The interface's pause for a client that sets the rate to 0.
    if (rate == 0.0)
        return run(commands_.pause) == MediaCommandStatus::success ? Written::taken : Written::failed;
    return Written::refused;
}

void MprisService::changeSettings(const PlayerSettings& settings) const {
    // Equal settings cause no call: a volume of 1.5 written at full level is clamped to 1.0 and
    // changes nothing.
    if (settings != settings_ && commands_.changeSettings) commands_.changeSettings(settings);
}

void MprisService::setRaiseHandler(std::function<void()> raise) {
    raise_ = std::move(raise);
    // Sent at each call without comparing to the earlier state; an empty function announces false.
    announce(rootInterface, {{"CanRaise", static_cast<bool>(raise_)}});
}

void MprisService::setQuitHandler(std::function<void()> quit) {
    quit_ = std::move(quit);
    announce(rootInterface, {{"CanQuit", static_cast<bool>(quit_)}});
}

void MprisService::raise() const {
    if (raise_) raise_();
}

void MprisService::quit() const {
    if (quit_) quit_();
}

}  // namespace quorvel
