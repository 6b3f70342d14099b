#include "platform/desktop/MprisAdaptors.hpp"

#include <QDBusError>

#include "platform/desktop/MprisService.hpp"

namespace quorvel {

MprisRootAdaptor::MprisRootAdaptor(QObject& exported, const MprisService& service)
    : QDBusAbstractAdaptor(&exported), service_(service) {}

bool MprisRootAdaptor::canQuit() const { return static_cast<bool>(service_.quit_); }
bool MprisRootAdaptor::canRaise() const { return static_cast<bool>(service_.raise_); }
QString MprisRootAdaptor::identity() const { return QString::fromUtf8(MprisService::identity); }
QString MprisRootAdaptor::desktopEntry() const { return QString::fromUtf8(MprisService::desktopEntry); }

void MprisRootAdaptor::Raise() { service_.raise(); }
void MprisRootAdaptor::Quit() { service_.quit(); }

MprisPlayerAdaptor::MprisPlayerAdaptor(QObject& exported, const MprisService& service)
    : QDBusAbstractAdaptor(&exported), service_(service) {}

QString MprisPlayerAdaptor::playbackStatus() const { return service_.playbackStatus(); }
QVariantMap MprisPlayerAdaptor::metadata() const { return service_.metadata(); }
qlonglong MprisPlayerAdaptor::position() const {
    return static_cast<qlonglong>(service_.position() * 1'000'000.0);
}

void MprisPlayerAdaptor::Play() { answer(service_.run(service_.commands_.play)); }
void MprisPlayerAdaptor::Pause() { answer(service_.run(service_.commands_.pause)); }
void MprisPlayerAdaptor::PlayPause() { answer(service_.run(service_.commands_.togglePlayPause)); }
void MprisPlayerAdaptor::Next() { answer(service_.run(service_.commands_.nextTrack)); }
void MprisPlayerAdaptor::Previous() { answer(service_.run(service_.commands_.previousTrack)); }

void MprisPlayerAdaptor::Seek(qlonglong offset) {
    answer(service_.seekBy(static_cast<double>(offset) / 1'000'000.0));
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& trackId, qlonglong position) {
    answer(service_.setPosition(trackId.path(), static_cast<double>(position) / 1'000'000.0));
}

void MprisPlayerAdaptor::answer(MediaCommandStatus status) {
    if (status == MediaCommandStatus::success) return;
    sendErrorReply(QDBusError::Failed, QStringLiteral("The command failed."));
}

}  // namespace quorvel
