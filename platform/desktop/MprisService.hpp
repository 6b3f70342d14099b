#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop/NowPlaying.hpp"

namespace quorvel {

class MprisObject;

// The media keys and now-playing information of the desktop: an MPRIS 2 service on the session
// bus ("org.mpris.MediaPlayer2.quorvel" at "/org/mpris/MediaPlayer2"). Commands from the desktop
// (media keys, shell widgets, playerctl) reach the handlers given to setCommands; what publish()
// is given is shown, and its changes are announced. Without a session bus the service stays
// silent and everything else works; it says so once on stderr.
//
// Main thread only; D-Bus calls are delivered on the main thread.
class MprisService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* busName = "org.mpris.MediaPlayer2.quorvel";
    static constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* rootInterface = "org.mpris.MediaPlayer2";
    static constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";
    static constexpr const char* identity = "Quorvel";
    static constexpr const char* desktopEntry = "quorvel";
    // Object path prefix of the songs' track ids.
    static constexpr const char* trackPathPrefix = "/org/quorvel/Quorvel/track/";

    // Connects to the session bus of the environment (DBUS_SESSION_BUS_ADDRESS).
    explicit MprisService(QObject* parent = nullptr);
    // Connects to the bus at `busAddress`; an empty address means the environment's session bus.
    explicit MprisService(const std::string& busAddress, QObject* parent = nullptr);
    ~MprisService() override;
    MprisService(const MprisService&) = delete;
    MprisService& operator=(const MprisService&) = delete;

    // Whether the service holds its name on a bus.
    bool isRegistered() const { return registered_; }

    void setCommands(MediaCommands commands) { commands_ = std::move(commands); }
    const MediaCommands& commands() const { return commands_; }

    // Shows `nowPlaying`; announces the properties that changed, and a jump of the elapsed time
    // against where it would have run on to (a seek).
    void publish(const NowPlaying& nowPlaying);
    const NowPlaying& nowPlaying() const { return nowPlaying_; }
    // Shows the player's settings; announces those that changed.
    void publishSettings(const PlayerSettings& settings);
    const PlayerSettings& settings() const { return settings_; }
    // The elapsed time now, within the song: the clock's reading while a song is shown and a clock
    // is set, else run on from the last publish at its rate.
    double position() const;
    // Where the player is at the moment it is asked (the position being heard); read at every
    // question for the position, so that it is as fresh as the answer.
    void setClock(std::function<double()> clock) { clock_ = std::move(clock); }

    // What the desktop's "raise" and "quit" do; without a handler it is told it cannot.
    void setRaiseHandler(std::function<void()> raise);
    void setQuitHandler(std::function<void()> quit);

    // The object path that names a song as a track.
    static QString trackPath(const QUuid& id);

    // How a property written by the desktop was taken: changed (or already so), refused as a value
    // the property cannot have, or failed in the command it stands for.
    enum class Written { taken, refused, failed };

private:
    friend class MprisObject;

    void connectTo(const std::string& busAddress);

    // For the object on the bus.
    QString playbackStatus() const;
    QVariantMap metadata() const;
    MediaCommandStatus run(const std::function<MediaCommandStatus()>& handler) const;
    MediaCommandStatus setPosition(const QString& trackPath, double seconds) const;
    MediaCommandStatus seekBy(double offsetSeconds) const;
    QString loopStatus() const;
    // A setting written by the desktop, handed to the changeSettings handler (none: ignored).
    Written setVolume(double volume) const;
    Written setLoopStatus(const QString& status) const;
    Written setShuffle(bool shuffle) const;
    // Songs play at their own speed: 1 changes nothing, 0 pauses, anything else is refused.
    Written setRate(double rate) const;
    void changeSettings(const PlayerSettings& settings) const;
    void raise() const;
    void quit() const;

    // Where the last published elapsed time has run on to by now.
    double runOn() const;
    void announce(const char* interface, const QVariantMap& changed) const;
    void announceSeeked(double seconds) const;

    QString connectionName_;
    bool connected_ = false;
    bool registered_ = false;
    MediaCommands commands_;
    NowPlaying nowPlaying_;
    PlayerSettings settings_;
    std::chrono::steady_clock::time_point publishedAt_ = std::chrono::steady_clock::now();
    std::function<double()> clock_;
    std::function<void()> raise_;
    std::function<void()> quit_;
    std::unique_ptr<MprisObject> exported_;
};

}  // namespace quorvel
