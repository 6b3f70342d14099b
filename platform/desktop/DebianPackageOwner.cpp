/*
 * Runs dpkg-query in a child process and turns the lines it prints into package names. A query
 * ends when the process finishes, when it reports an error or when the deadline passes; all three
 * go through one finish closure, and the first to arrive takes the callback. The process belongs
 * to the context and the timer to the process, so destroying the context ends the whole query.
 */
#include "platform/desktop/DebianPackageOwner.hpp"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <memory>
#include <utility>

#include "platform/async/MainThread.hpp"

namespace quorvel::DebianPackageOwner {

// For /usr/bin/x, the line "libfoo:amd64, bar: /usr/bin/x" gives libfoo and bar. A package listed
// for two architectures appears once.
QStringList ownersFromQueryOutput(const QString& output, const QString& file) {
    QStringList owners;
    const QString suffix = QStringLiteral(": ") + file;
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
        // The suffix includes the ": ", so a longer path such as /opt/usr/bin/x does not match.
        if (line.startsWith(QStringLiteral("diversion by ")) || !line.endsWith(suffix)) continue;
        const QString names = line.left(line.size() - suffix.size());
        for (QString name : names.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
            name = name.section(u':', 0, 0).trimmed();
            if (!name.isEmpty() && !owners.contains(name)) owners.append(name);
        }
    }
    return owners;
}

void query(const QString& file, QObject* context, std::function<void(QStringList)> done,
           std::chrono::milliseconds timeout) {
    QUORVEL_ASSERT_MAIN_THREAD();
    auto* process = new QProcess(context);
    auto* deadline = new QTimer(process);
    auto report = std::make_shared<std::function<void(QStringList)>>(std::move(done));
    // A context being destroyed deletes the process, which may still report while it dies.
    auto finish = [process, report, alive = QPointer<QObject>(context)](QStringList owners) {
        // Disconnecting first keeps later signals, such as those following a kill, from coming
        // back here. Deletion is deferred because this can run inside one of the process's own
        // signals.
        process->disconnect();
        process->deleteLater();
        // The copies of finish share one callback, so emptying it here empties it for all.
        auto done = std::exchange(*report, {});
        if (done && alive) done(std::move(owners));
    };
    QObject::connect(
        process, &QProcess::finished, process,
        [process, file, finish](int code, QProcess::ExitStatus status) {
            const bool answered = status == QProcess::NormalExit && code == 0;
            finish(answered ? ownersFromQueryOutput(QString::fromUtf8(process->readAllStandardOutput()), file)
                            : QStringList{});
        });
    QObject::connect(process, &QProcess::errorOccurred, process, [finish](QProcess::ProcessError error) {
        // A crash or a failed start ends the query; a kill after the deadline was already reported.
        if (error == QProcess::FailedToStart || error == QProcess::Crashed) finish({});
    });
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, process, [process, finish] {
        process->kill();
        finish({});
    });
    // Plain output, whatever the user's language.
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process->setProcessEnvironment(environment);
    process->setProgram(QStringLiteral("dpkg-query"));
    process->setArguments({QStringLiteral("-S"), file});
    deadline->start(timeout);
    process->start(QIODevice::ReadOnly);
}

}  // namespace quorvel::DebianPackageOwner
