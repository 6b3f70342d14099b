#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

class QObject;

// Which installed Debian packages own a file, from dpkg's own database.
namespace quorvel::DebianPackageOwner {

// The package names (architecture qualifiers dropped) that `dpkg-query -S` printed for `file`.
// Diversion lines and lines about other paths are left out.
QStringList ownersFromQueryOutput(const QString& output, const QString& file);

// Main thread: runs `dpkg-query -S file` as a child process without waiting for it; `done` runs
// once on the main thread with the owners, or with none when the file belongs to no package,
// dpkg-query is absent or fails, or `timeout` passes (the child is killed then). Nothing runs
// after `context` is destroyed.
void query(const QString& file, QObject* context, std::function<void(QStringList)> done,
           std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace quorvel::DebianPackageOwner
