/*
 * Passes D-Bus property access and method calls on an exported object to one MprisService, which
 * holds the state and the commands. A player command returns a status that goes to answer: on
 * success Qt's automatic empty reply stands, otherwise an error is sent by hand. Times are
 * microseconds on the bus and seconds in the service, and they are converted here in both
 * directions.
 */
#include "platform/desktop/MprisAdaptors.hpp"

#include <QDBusConnection>
#include <QDBusError>

#include "platform/desktop/MprisService.hpp"

namespace quorvel {

// The exported object owns the adaptor as its parent, while the service is held by reference and
// must outlive it.
MprisRootAdaptor::MprisRootAdaptor(QObject& exported, const MprisService& service)
    : QDBusAbstractAdaptor(&exported), service_(service) {}

// Follows whether quit_ is set, so a desktop can tell beforehand if Quit has anything to run.
bool MprisRootAdaptor::canQuit() const { return static_cast<bool>(service_.quit_); }
bool MprisRootAdaptor::canRaise() const { return static_cast<bool>(service_.raise_); }
QString MprisRootAdaptor::identity() const { return QString::fromUtf8(MprisService::identity); }
QString MprisRootAdaptor::desktopEntry() const { return QString::fromUtf8(MprisService::desktopEntry); }

void MprisRootAdaptor::Raise() { service_.raise(); }
void MprisRootAdaptor::Quit() { service_.quit(); }

MprisPlayerAdaptor::MprisPlayerAdaptor(QObject& exported, const MprisService& service)
    : QDBusAbstractAdaptor(&exported), service_(service) {}

QString MprisPlayerAdaptor::playbackStatus() const { return service_.playbackStatus(); }
QString MprisPlayerAdaptor::loopStatus() const { return service_.loopStatus(); }
void MprisPlayerAdaptor::setLoopStatus(const QString& status) { service_.setLoopStatus(status); }
bool MprisPlayerAdaptor::shuffle() const { return service_.settings_.shuffle; }
void MprisPlayerAdaptor::setShuffle(bool shuffle) { service_.setShuffle(shuffle); }
double MprisPlayerAdaptor::volume() const { return service_.settings_.volume; }
void MprisPlayerAdaptor::setVolume(double volume) { service_.setVolume(volume); }
QVariantMap MprisPlayerAdaptor::metadata() const { return service_.metadata(); }
qlonglong MprisPlayerAdaptor::position() const {
    // 2.5 seconds goes out as 2500000; the cast drops any fraction of a microsecond.
    return static_cast<qlonglong>(service_.position() * 1'000'000.0);
}

// Qt fills in the trailing message parameter, which is not part of the D-Bus signature. The slot
// needs it to answer with an error.
void MprisPlayerAdaptor::Play(const QDBusMessage& message) {
    answer(service_.run(service_.commands_.play), message);
}
void MprisPlayerAdaptor::Pause(const QDBusMessage& message) {
    answer(service_.run(service_.commands_.pause), message);
}
void MprisPlayerAdaptor::PlayPause(const QDBusMessage& message) {
    answer(service_.run(service_.commands_.togglePlayPause), message);
}
void MprisPlayerAdaptor::Stop(const QDBusMessage& message) {
    answer(service_.run(service_.commands_.stop), message);
}
void MprisPlayerAdaptor::Next(const QDBusMessage& message) {
    answer(service_.run(service_.commands_.nextTrack), message);
}
void MprisPlayerAdaptor::Previous(const QDBusMessage& message) {
    answer(service_.run(service_.commands_.previousTrack), message);
}

void MprisPlayerAdaptor::Seek(qlonglong offset, const QDBusMessage& message) {
    // The offset is relative and keeps its sign: -5000000 becomes -5.0 seconds.
    answer(service_.seekBy(static_cast<double>(offset) / 1'000'000.0), message);
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& trackId, qlonglong position,
                                     const QDBusMessage& message) {
    answer(service_.setPosition(trackId.path(), static_cast<double>(position) / 1'000'000.0), message);
}

void MprisPlayerAdaptor::OpenUri(const QString& uri, const QDBusMessage& message) {
    // Tells Qt that the reply is sent by hand; otherwise it would add an empty success reply once
    // the slot returns.
    message.setDelayedReply(true);
    // Building a QDBusConnection from a name gives a handle to the connection already open under
    // it, not a new one.
    QDBusConnection(service_.connectionName_)
        .send(message.createErrorReply(QDBusError::NotSupported,
                                       QStringLiteral("Quorvel opens no URIs (%1); add the file to a "
                                                      "collection instead.")
                                           .arg(uri)));
}

void MprisPlayerAdaptor::answer(MediaCommandStatus status, const QDBusMessage& message) const {
    if (status == MediaCommandStatus::success) return;
    message.setDelayedReply(true);
    QDBusConnection(service_.connectionName_)
        .send(message.createErrorReply(QDBusError::Failed, QStringLiteral("The command failed.")));
}

}  // namespace quorvel
