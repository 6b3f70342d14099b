/*
 * Answers D-Bus messages for the two MPRIS interfaces from two static tables, one of properties
 * and one of methods. handleMessage routes each message to Get, GetAll, Set or a method row; these
 * build a reply, and handleMessage alone sends it. Signatures are checked before arguments are
 * read, which the unguarded argument access in the handlers depends on. introspect writes its XML
 * from the same tables, so a new row is both served and described. The player's state stays in the
 * service.
 */
#include "platform/desktop/MprisObject.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/async/MainThread.hpp"
#include "platform/desktop/MprisService.hpp"

namespace quorvel {

namespace {

constexpr const char* rootInterface = MprisService::rootInterface;
constexpr const char* playerInterface = MprisService::playerInterface;
constexpr const char* propertiesDBusInterface = "org.freedesktop.DBus.Properties";

// The D-Bus type of a value as it arrived: containers stay undecoded, everything else is the Qt
// type it was read into.
QString typeOf(const QVariant& value) {
    // QtDBus delivers such a container as a QDBusArgument, whose signature can be read without
    // consuming its content.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return value.value<QDBusArgument>().currentSignature();
    // A type without a D-Bus counterpart has a null signature. It becomes empty text, which equals
    // no type in the property table, so Set refuses the value.
    const char* signature = QDBusMetaType::typeToSignature(value.metaType());
    return signature ? QString::fromLatin1(signature) : QString();
}

// Whether the object serves `interface`; an empty name stands for any.
bool served(const QString& interface) {
    // The properties calls carry the interface as an ordinary string argument, which may be empty.
    return interface.isEmpty() || interface == QLatin1String(rootInterface) ||
           interface == QLatin1String(playerInterface);
}

// A success carries no values, as none of the methods served here returns any. Every other status
// becomes the same general error.
QDBusMessage commandReply(const QDBusMessage& message, MediaCommandStatus status) {
    if (status == MediaCommandStatus::success) return message.createReply();
    return message.createErrorReply(QDBusError::Failed, QStringLiteral("The command failed."));
}

}  // namespace

// One row of the property table. The functions take the service as a parameter instead of
// capturing it, so one static table can serve any instance.
struct MprisObject::Property {
    const char* interface;
    const char* name;
    // Set compares this text with the type of the incoming value, and introspection publishes it,
    // so read must return a value that QtDBus sends as exactly this type.
    const char* type;  // its D-Bus signature
    std::function<QVariant(const MprisService&)> read;
    // Given a value of `type`; none for a property the desktop only reads.
    std::function<MprisService::Written(MprisService&, const QVariant&)> write;
    // Whether a change is announced with PropertiesChanged.
    bool announced;
};

// One row of the method table. The argument list feeds both the signature check and the
// introspection text, so a changed argument needs changing only here and in run.
struct MprisObject::Method {
    const char* interface;
    const char* name;
    // Name and D-Bus type of each argument.
    std::vector<std::pair<const char*, const char*>> arguments;
    // Called only once the message's signature has matched, so it may index the arguments without
    // checking their number or type.
    std::function<QDBusMessage(MprisService&, const QDBusMessage&)> run;

    // The two arguments of SetPosition, "o" and "x", give "ox". A method without arguments gives
    // empty text, which equals the signature of a call that passes none.
    QString signature() const {
        QString result;
        for (const auto& argument : arguments) result += QLatin1String(argument.second);
        return result;
    }
};

// Built on first use and kept for the rest of the run. findProperty hands out pointers into the
// list, so it must stay unchanged after that.
const std::vector<MprisObject::Property>& MprisObject::properties() {
    using S = const MprisService&;
    using Read = std::function<QVariant(const MprisService&)>;
    using Write = std::function<MprisService::Written(MprisService&, const QVariant&)>;
    // Makes a read-only row: the empty write function is what setProperty and introspect later
    // test for.
    const auto read = [](const char* interface, const char* name, const char* type, Read get) {
        return Property{interface, name, type, std::move(get), {}, true};
    };
    const auto readWrite = [](const char* interface, const char* name, const char* type, Read get,
                              Write set) {
        return Property{interface, name, type, std::move(get), std::move(set), true};
    };
    // Turns a fixed value into a reader that ignores the service. The value is copied into the
    // closure, so it lives as long as the table does.
    const auto always = [](QVariant value) { return [value](S) { return value; }; };
    // Position is spelled out in full because it is the one row that is not announced, while both
    // helpers set that flag. It converts seconds to microseconds, so 1.5 goes out as 1500000.
    static const std::vector<Property> list = {
        read(rootInterface, "CanQuit", "b", [](S s) { return QVariant(static_cast<bool>(s.quit_)); }),
        read(rootInterface, "CanRaise", "b", [](S s) { return QVariant(static_cast<bool>(s.raise_)); }),
        read(rootInterface, "HasTrackList", "b", always(false)),
        read(rootInterface, "Identity", "s", always(QString::fromUtf8(MprisService::identity))),
        read(rootInterface, "DesktopEntry", "s", always(QString::fromUtf8(MprisService::desktopEntry))),
        // It opens no URIs (OpenUri is refused) and so names no schemes or types.
        read(rootInterface, "SupportedUriSchemes", "as", always(QStringList())),
        read(rootInterface, "SupportedMimeTypes", "as", always(QStringList())),

        read(playerInterface, "PlaybackStatus", "s", [](S s) { return QVariant(s.playbackStatus()); }),
        readWrite(
            playerInterface, "LoopStatus", "s", [](S s) { return QVariant(s.loopStatus()); },
            [](MprisService& s, const QVariant& value) { return s.setLoopStatus(value.toString()); }),
        // Songs play at their own speed; a pause shows in the status.
        readWrite(playerInterface, "Rate", "d", always(1.0),
                  [](MprisService& s, const QVariant& value) { return s.setRate(value.toDouble()); }),
        readWrite(
            playerInterface, "Shuffle", "b", [](S s) { return QVariant(s.settings_.shuffle); },
            [](MprisService& s, const QVariant& value) { return s.setShuffle(value.toBool()); }),
        readWrite(
            playerInterface, "Volume", "d", [](S s) { return QVariant(s.settings_.volume); },
            [](MprisService& s, const QVariant& value) { return s.setVolume(value.toDouble()); }),
        read(playerInterface, "MinimumRate", "d", always(1.0)),
        read(playerInterface, "MaximumRate", "d", always(1.0)),
        read(playerInterface, "Metadata", "a{sv}", [](S s) { return QVariant(s.metadata()); }),
        // Read when asked; a jump is announced as Seeked instead.
        Property{.interface = playerInterface,
                 .name = "Position",
                 .type = "x",
                 .read = [](S s) { return QVariant(static_cast<qlonglong>(s.position() * 1'000'000.0)); },
                 .write = {},
                 .announced = false},
        read(playerInterface, "CanGoNext", "b", always(true)),
        read(playerInterface, "CanGoPrevious", "b", always(true)),
        read(playerInterface, "CanPlay", "b", always(true)),
        read(playerInterface, "CanPause", "b", always(true)),
        read(playerInterface, "CanSeek", "b", always(true)),
        read(playerInterface, "CanControl", "b", always(true)),
    };
    return list;
}

// Built once like the property table, and findMethod likewise returns pointers into it.
const std::vector<MprisObject::Method>& MprisObject::methods() {
    using M = const QDBusMessage&;
    // Takes a pointer to a member of MediaCommands, not the handler itself. The handler is then
    // looked up in the service's commands_ at each call, so one that is set or replaced after the
    // table was built is still the one that runs.
    const auto command = [](std::function<MediaCommandStatus()> MediaCommands::*handler) {
        return [handler](MprisService& s, M message) {
            return commandReply(message, s.run(s.commands_.*handler));
        };
    };
    static const std::vector<Method> list = {
        {rootInterface,
         "Raise",
         {},
         [](MprisService& s, M message) {
             // Raise and Quit take no status from the service and answer with an empty success.
             s.raise();
             return message.createReply();
         }},
        {rootInterface,
         "Quit",
         {},
         [](MprisService& s, M message) {
             // The reply is only built here. handleMessage sends it after this handler returns, so
             // the caller gets its answer only if quit() returns first.
             s.quit();
             return message.createReply();
         }},
        {playerInterface, "Next", {}, command(&MediaCommands::nextTrack)},
        {playerInterface, "Previous", {}, command(&MediaCommands::previousTrack)},
        {playerInterface, "Pause", {}, command(&MediaCommands::pause)},
        {playerInterface, "PlayPause", {}, command(&MediaCommands::togglePlayPause)},
        {playerInterface, "Stop", {}, command(&MediaCommands::stop)},
        {playerInterface, "Play", {}, command(&MediaCommands::play)},
        {playerInterface,
         "Seek",
         {{"Offset", "x"}},
         [](MprisService& s, M message) {
             // Microseconds to seconds with the sign kept: -5000000 becomes -5.0, a step back.
             const double offset = static_cast<double>(message.arguments().at(0).toLongLong()) / 1'000'000.0;
             return commandReply(message, s.seekBy(offset));
         }},
        {playerInterface,
         "SetPosition",
         {{"TrackId", "o"}, {"Position", "x"}},
         [](MprisService& s, M message) {
             // An argument of type "o" arrives as a QDBusObjectPath and not as a string, so the
             // path has to be taken out of it.
             const QString track = message.arguments().at(0).value<QDBusObjectPath>().path();
             const double seconds = static_cast<double>(message.arguments().at(1).toLongLong()) / 1'000'000.0;
             return commandReply(message, s.setPosition(track, seconds));
         }},
        // The player opens no URIs (it offers no schemes).
        {playerInterface,
         "OpenUri",
         {{"Uri", "s"}},
         [](MprisService&, M message) {
             // The signature check has already run, so a call with wrong argument types gets
             // InvalidArgs, and only a well-formed one hears that URIs are not supported.
             return message.createErrorReply(QDBusError::NotSupported,
                                             QStringLiteral("Quorvel opens no URIs (%1); add the file to a "
                                                            "collection instead.")
                                                 .arg(message.arguments().at(0).toString()));
         }},
    };
    return list;
}

// With an empty interface the first row of that name wins. No name occurs in both interfaces, so
// the order of the rows does not matter; a new row should keep it that way.
const MprisObject::Property* MprisObject::findProperty(const QString& interface, const QString& name) {
    for (const Property& property : properties())
        if ((interface.isEmpty() || interface == QLatin1String(property.interface)) &&
            name == QLatin1String(property.name))
            return &property;
    return nullptr;
}

// D-Bus lets a call leave out its interface, and then the member name alone decides. Null makes
// handleMessage go on to its remaining cases.
const MprisObject::Method* MprisObject::findMethod(const QString& interface, const QString& name) {
    for (const Method& method : methods())
        if ((interface.isEmpty() || interface == QLatin1String(method.interface)) &&
            name == QLatin1String(method.name))
            return &method;
    return nullptr;
}

// Only a reference is kept, so the service must outlive this object.
MprisObject::MprisObject(MprisService& service) : service_(service) {}

// True means that the message was dealt with here, be it with a result or an error. False hands it
// back to Qt, so no reply may have been sent by then.
bool MprisObject::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    QUORVEL_ASSERT_MAIN_THREAD();
    const QString interface = message.interface();
    const QString member = message.member();
    QDBusMessage reply;
    // A Get, GetAll or Set that names no interface does not match here. It finds no row in the
    // method table either and ends at the false below.
    if (interface == QLatin1String(propertiesDBusInterface)) {
        if (member == QLatin1String("Get"))
            reply = getProperty(message);
        else if (member == QLatin1String("GetAll"))
            reply = getAllProperties(message);
        else if (member == QLatin1String("Set"))
            reply = setProperty(message);
        else
            reply = message.createErrorReply(QDBusError::UnknownMethod,
                                             QStringLiteral("No method %1 in %2").arg(member, interface));
    } else if (const Method* method = findMethod(interface, member)) {
        reply = call(*method, message);
    } else if (!interface.isEmpty() && served(interface)) {
        // Reached when the interface is one of the two served here but has no such member, so the
        // error can name both.
        reply = message.createErrorReply(QDBusError::UnknownMethod,
                                         QStringLiteral("No method %1 in %2").arg(member, interface));
    } else {
        // Introspectable and Peer are Qt's; anything else it refuses.
        return false;
    }
    // A caller can mark its message as wanting no reply. The command has run all the same, and the
    // message still counts as handled.
    if (message.isReplyRequired()) connection.send(reply);
    return true;
}

QDBusMessage MprisObject::call(const Method& method, const QDBusMessage& message) {
    const QString expected = method.signature();
    // The signatures are compared as whole texts and nothing is converted: Seek called with an "i"
    // where the table says "x" is refused, as is a call with an argument too many.
    if (message.signature() != expected)
        return message.createErrorReply(QDBusError::InvalidArgs,
                                        QStringLiteral("%1 takes arguments of type \"%2\", not \"%3\"")
                                            .arg(message.member(), expected, message.signature()));
    return method.run(service_, message);
}

QDBusMessage MprisObject::getProperty(const QDBusMessage& message) const {
    if (message.signature() != QLatin1String("ss"))
        return message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("Get takes \"ss\""));
    const QString interface = message.arguments().at(0).toString();
    const QString name = message.arguments().at(1).toString();
    const Property* property = findProperty(interface, name);
    if (!property) {
        // Looked at only after the search has failed, to pick the fitting error. Volume asked of
        // the root interface gives UnknownProperty, while an interface not served here gives
        // UnknownInterface.
        if (!served(interface))
            return message.createErrorReply(QDBusError::UnknownInterface,
                                            QStringLiteral("No interface %1 here").arg(interface));
        return message.createErrorReply(QDBusError::UnknownProperty,
                                        QStringLiteral("No property %1 in %2").arg(name, interface));
    }
    // Get must answer with a D-Bus variant. Without the QDBusVariant around it, the value would go
    // out as its bare type, a plain "d" for Volume.
    return message.createReply(QVariant::fromValue(QDBusVariant(property->read(service_))));
}

QDBusMessage MprisObject::getAllProperties(const QDBusMessage& message) const {
    if (message.signature() != QLatin1String("s"))
        return message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("GetAll takes \"s\""));
    const QString interface = message.arguments().at(0).toString();
    // Tested up front, as an unknown interface would otherwise match no row and look like one
    // without properties.
    if (!served(interface))
        return message.createErrorReply(QDBusError::UnknownInterface,
                                        QStringLiteral("No interface %1 here").arg(interface));
    // The map goes out as "a{sv}", whose values are variants already, so they need no wrapping as
    // in Get. An empty interface puts the properties of both interfaces into one map.
    QVariantMap values;
    for (const Property& property : properties())
        if (interface.isEmpty() || interface == QLatin1String(property.interface))
            values.insert(QString::fromLatin1(property.name), property.read(service_));
    return message.createReply(QVariant::fromValue(values));
}

// The checks run from the outside in: signature, property, whether it can be written, then the
// type of the value. The service sees the value only when all of them pass.
QDBusMessage MprisObject::setProperty(const QDBusMessage& message) {
    if (message.signature() != QLatin1String("ssv"))
        return message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("Set takes \"ssv\""));
    const QString interface = message.arguments().at(0).toString();
    const QString name = message.arguments().at(1).toString();
    const Property* property = findProperty(interface, name);
    if (!property)
        return message.createErrorReply(QDBusError::UnknownProperty,
                                        QStringLiteral("No property %1 in %2").arg(name, interface));
    // This has to come before the call further down, since calling an empty std::function throws.
    if (!property->write)
        return message.createErrorReply(QDBusError::PropertyReadOnly,
                                        QStringLiteral("%1 is read-only").arg(name));
    // Taken only in its own type: a text is no volume and a number no shuffle.
    const QVariant value = message.arguments().at(2).value<QDBusVariant>().variant();
    // Volume sent as the integer 1 arrives as "i" and is refused, because the row says "d"; the
    // caller has to send 1.0 as a double.
    const QString type = typeOf(value);
    if (type != QLatin1String(property->type))
        return message.createErrorReply(QDBusError::InvalidArgs,
                                        QStringLiteral("%1 is of type \"%2\", not \"%3\"")
                                            .arg(name, QLatin1String(property->type), type));
    // A refused value is the caller's mistake and gets InvalidArgs with the value in the text. A
    // failed one leaves the switch for the general error below, which also gives the function a
    // return on every path.
    switch (property->write(service_, value)) {
        case MprisService::Written::taken:
            return message.createReply();
        case MprisService::Written::refused:
            return message.createErrorReply(QDBusError::InvalidArgs,
                                            QStringLiteral("%1 cannot be %2").arg(name, value.toString()));
        case MprisService::Written::failed:
            break;
    }
    return message.createErrorReply(QDBusError::Failed, QStringLiteral("The command failed."));
}

// Returns just the interface elements, which Qt places inside the node element of its own answer.
// The path is ignored, so the text is the same for each path asked about.
QString MprisObject::introspect(const QString&) const {
    QString xml;
    for (const char* interface : {rootInterface, playerInterface}) {
        xml += QStringLiteral("  <interface name=\"%1\">\n").arg(QLatin1String(interface));
        for (const Method& method : methods()) {
            // Compared through string_view because == on two char pointers would compare
            // addresses, not text.
            if (std::string_view(method.interface) != interface) continue;
            if (method.arguments.empty()) {
                xml += QStringLiteral("    <method name=\"%1\"/>\n").arg(QLatin1String(method.name));
                continue;
            }
            xml += QStringLiteral("    <method name=\"%1\">\n").arg(QLatin1String(method.name));
            for (const auto& [name, type] : method.arguments)
                xml += QStringLiteral("      <arg name=\"%1\" type=\"%2\" direction=\"in\"/>\n")
                           .arg(QLatin1String(name), QLatin1String(type));
            xml += QStringLiteral("    </method>\n");
        }
        // Signals have no table, so this one is written out by hand; a further signal would need
        // its text added here.
        if (std::string_view(interface) == playerInterface)
            xml += QStringLiteral(
                "    <signal name=\"Seeked\">\n"
                "      <arg name=\"Position\" type=\"x\"/>\n"
                "    </signal>\n");
        for (const Property& property : properties()) {
            if (std::string_view(property.interface) != interface) continue;
            // Access follows from whether the row has a write function, so it agrees with what
            // setProperty accepts.
            xml += QStringLiteral("    <property name=\"%1\" type=\"%2\" access=\"%3\"")
                       .arg(QLatin1String(property.name), QLatin1String(property.type),
                            property.write ? QStringLiteral("readwrite") : QStringLiteral("read"));
            if (property.announced) {
                xml += QStringLiteral("/>\n");
                continue;
            }
            // Without this annotation the D-Bus default holds, which promises a signal for each
            // change. A desktop could then keep the first Position it read and show it as current.
            xml += QStringLiteral(
                ">\n"
                "      <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" "
                "value=\"false\"/>\n"
                "    </property>\n");
        }
        xml += QStringLiteral("  </interface>\n");
    }
    return xml;
}

}  // namespace quorvel
