#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <string>

class QDBusMessage;
class QDBusPendingCallWatcher;

namespace quorvel {

// Whether the desktop asks programs to reduce motion, as its settings portal tells
// (org.freedesktop.portal.Settings: "enable-animations" of "org.gnome.desktop.interface"; off means
// reduce). Read once at creation without waiting, then followed through the portal's
// SettingChanged signal. Without a portal, a session bus or the setting, motion stays full.
// Main thread.
class DesktopMotion : public QObject {
    Q_OBJECT

public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* objectPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.Settings";
    static constexpr const char* settingNamespace = "org.gnome.desktop.interface";
    static constexpr const char* settingKey = "enable-animations";

    // An empty `busAddress` means the session bus of the environment.
    explicit DesktopMotion(const std::string& busAddress = {}, QObject* parent = nullptr);
    ~DesktopMotion() override;

    bool reduceMotion() const { return reduceMotion_; }

signals:
    void reduceMotionChanged(bool reduce);

private slots:
    void settingChanged(const QDBusMessage& message);

private:
    void read(const QString& method);
    void readFinished(QDBusPendingCallWatcher& call, const QString& method);
    void take(const QVariant& value);

    QString connectionName_;
    QDBusConnection connection_;
    bool reduceMotion_ = false;
    // A change signalled while the first read is on its way is newer than that read's answer.
    bool changeSeen_ = false;
};

}  // namespace quorvel
