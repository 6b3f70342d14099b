/*
 * Finds one push button in another process's accessible tree over D-Bus, then reads its state,
 * label and rectangle and triggers its action. find() walks the tree and stores the bus name and
 * object path that state(), extents() and press() address, so a successful find() has to come
 * first. Requests go through call(), which blocks, and a failed one ends as an empty value or
 * false. The stream operators for Reference let Qt decode the lists of children in the replies.
 */
#include "bench/instrumental_e2e/AccessibleButton.hpp"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QList>
#include <atomic>
#include <deque>

namespace {

// A reference to an accessible object: its bus name and object path, "(so)".
struct Reference {
    QString service;
    QDBusObjectPath path;
};

// Qt needs this direction too: registering the type takes both operators, and its D-Bus signature
// is worked out by running this one on a default value.
QDBusArgument& operator<<(QDBusArgument& argument, const Reference& reference) {
    argument.beginStructure();
    argument << reference.service << reference.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Reference& reference) {
    argument.beginStructure();
    argument >> reference.service >> reference.path;
    argument.endStructure();
    return argument;
}

}  // namespace

Q_DECLARE_METATYPE(Reference)

namespace quorvel::bench {

namespace {

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
constexpr int enabledState = 8;  // ATSPI_STATE_ENABLED, in the first word of the state set
// Bounds the walk in find(), where an object costs at least one blocking round trip.
constexpr int maximumObjects = 4000;

// Blocks for up to 5 s. A timeout or a remote error comes back as a message of another type, so
// callers check for ReplyMessage before they touch the arguments.
QDBusMessage call(const QDBusConnection& bus, const QString& service, const QString& path,
                  const QString& interface, const QString& method, const QList<QVariant>& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, 5000);
}

// A failed call gives an empty list, so an object that vanished during the walk counts as one
// without children.
QList<Reference> children(const QDBusConnection& bus, const QString& service, const QString& path) {
    const QDBusMessage reply = call(bus, service, path, accessibleInterface, QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return qdbus_cast<QList<Reference>>(reply.arguments().first());
}

QString roleName(const QDBusConnection& bus, const QString& service, const QString& path) {
    const QDBusMessage reply = call(bus, service, path, accessibleInterface, QStringLiteral("GetRoleName"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().first().toString();
}

// Name is a property, not a method, so its value arrives wrapped in a D-Bus variant that has to be
// unwrapped. No value means the read failed; an empty string is a real, empty label.
std::optional<QString> name(const QDBusConnection& bus, const QString& service, const QString& path) {
    const QDBusMessage reply = call(bus, service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {accessibleInterface, QStringLiteral("Name")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return qdbus_cast<QDBusVariant>(reply.arguments().first()).variant().toString();
}

// Qt keeps connections in a process-wide table by name and hands out the existing one for a name
// in use. The counter gives each object a connection of its own, which its destructor can close
// without cutting off another.
QString uniqueName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("quorvel-bench-a11y-%1").arg(++counter);
}

}  // namespace

AccessibleButton::AccessibleButton(const QString& accessibilityBus)
    : connectionName_(uniqueName()), bus_(QDBusConnection::connectToBus(accessibilityBus, connectionName_)) {
    // Both types must be known to Qt's D-Bus layer before children() casts a reply to a list of
    // them.
    qDBusRegisterMetaType<Reference>();
    qDBusRegisterMetaType<QList<Reference>>();
}

AccessibleButton::~AccessibleButton() { QDBusConnection::disconnectFromBus(connectionName_); }

bool AccessibleButton::find(qint64 pid, const QString& label) {
    if (!bus_.isConnected()) return false;
    // The registry lists the applications; the one of `pid` is ours.
    QString application;
    // The loop runs through all entries, so if several belong to the process the last one is kept.
    for (const Reference& candidate : children(bus_, QStringLiteral("org.a11y.atspi.Registry"),
                                               QStringLiteral("/org/a11y/atspi/accessible/root"))) {
        const QDBusReply<uint> owner = bus_.interface()->servicePid(candidate.service);
        if (owner.isValid() && static_cast<qint64>(owner.value()) == pid) application = candidate.service;
    }
    if (application.isEmpty()) return false;
    // A breadth-first walk: paths are taken from the front and children added at the back, so
    // objects near the window are asked before deeply nested ones.
    std::deque<QString> waiting = {QStringLiteral("/org/a11y/atspi/accessible/root")};
    int visited = 0;
    while (!waiting.empty() && visited++ < maximumObjects) {
        const QString path = waiting.front();
        waiting.pop_front();
        const QString role = roleName(bus_, application, path);
        if (role == QStringLiteral("push button")) {
            // The label is compared by its beginning, so text after it may change. A name that
            // could not be read becomes an empty string, which matches no non-empty label.
            if (name(bus_, application, path).value_or(QString()).startsWith(label)) {
                service_ = application;
                path_ = path;
                return true;
            }
            continue;
        }
        // The song table's cells hold no buttons.
        if (role == QStringLiteral("table") || role == QStringLiteral("tree table")) continue;
        // Just the child's path is kept; it is asked for under the application's own bus name.
        for (const Reference& child : children(bus_, application, path)) waiting.push_back(child.path.path());
    }
    return false;
}

std::optional<ButtonState> AccessibleButton::state() const {
    if (path_.isEmpty()) return std::nullopt;
    const QDBusMessage reply = call(bus_, service_, path_, accessibleInterface, QStringLiteral("GetState"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const auto words = qdbus_cast<QList<uint>>(reply.arguments().first());
    // A second round trip, so label and state can be a moment apart.
    const auto label = name(bus_, service_, path_);
    if (words.isEmpty() || !label) return std::nullopt;
    // Bit 8 is the mask 256: a first word of 0x100 gives enabled, 0x0FF does not.
    return ButtonState{(words.first() & (1u << enabledState)) != 0, *label};
}

std::optional<ScreenRect> AccessibleButton::extents() const {
    constexpr uint screenCoordinates = 0;
    const QDBusMessage reply = call(bus_, service_, path_, QStringLiteral("org.a11y.atspi.Component"),
                                    QStringLiteral("GetExtents"), {screenCoordinates});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    // The rectangle comes as a D-Bus structure that Qt leaves undecoded, so its four integers are
    // read in wire order between beginStructure() and endStructure().
    const auto box = qvariant_cast<QDBusArgument>(reply.arguments().first());
    ScreenRect rect;
    box.beginStructure();
    box >> rect.x >> rect.y >> rect.width >> rect.height;
    box.endStructure();
    return rect;
}

// True says that the call was answered, not that the button changed; runSong() watches for the
// effect itself.
bool AccessibleButton::press() const {
    const QDBusMessage reply =
        call(bus_, service_, path_, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {0});
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace quorvel::bench
