/*
 * A background thread sends one blocking D-Bus question after another and logs when each went out
 * and came back, while callers on other threads query the log for the longest wait in a time
 * window. The log is the state both sides share, and the mutex is held only to touch it, never
 * during a call, so a stalled program does not block the readers.
 */
#include "bench/main_thread/AnswerProbe.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <algorithm>

namespace quorvel::bench {

AnswerProbe::AnswerProbe(std::string busAddress, QString service, std::chrono::microseconds period)
    : busAddress_(std::move(busAddress)), service_(std::move(service)), period_(period) {
    thread_ = std::thread([this] { run(); });
}

AnswerProbe::~AnswerProbe() {
    quit_ = true;
    // The flag is read only between questions, so the join can last as long as the outstanding
    // call, up to its 60 s timeout.
    thread_.join();
}

void AnswerProbe::run() {
    const QString name = QStringLiteral("quorvel-answer-probe");
    {
        QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(busAddress_), name);
        QDBusMessage question = QDBusMessage::createMethodCall(
            service_, QStringLiteral("/org/mpris/MediaPlayer2"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        question << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("Position");
        while (!quit_) {
            const Clock::time_point asked = Clock::now();
            {
                std::lock_guard lock(mutex_);
                // Logged before the call, so that a question still without an answer already
                // counts in longest().
                questions_.push_back({asked, {}, false});
            }
            const QDBusMessage answer = connection.call(question, QDBus::Block, 60'000);
            const Clock::time_point answered = Clock::now();
            {
                std::lock_guard lock(mutex_);
                // Only this thread appends, so the last entry is still the question just asked.
                questions_.back().answered = answered;
                questions_.back().failed = answer.type() != QDBusMessage::ReplyMessage;
            }
            // With a 2 ms period, an answer after 0.5 ms leaves 1.5 ms of sleep; one after 5 ms
            // lets the next question go at once.
            std::this_thread::sleep_until(asked + period_);
        }
    }
    // The inner scope has released its connection object by now; a connection closes only once no
    // copy is left.
    QDBusConnection::disconnectFromBus(name);
}

AnswerProbe::Wait AnswerProbe::longest(Clock::time_point from, Clock::time_point to) const {
    std::lock_guard lock(mutex_);
    Wait longest{from, {}};
    for (const Question& question : questions_) {
        const bool waiting = question.answered == Clock::time_point{} || question.answered > to;
        // A question already on its way when the action came waits for what the action does.
        if (question.asked > to || (!waiting && question.answered < from)) continue;
        // For a window from 100 to 200 ms, a question asked at 90 and answered at 130 counts 40,
        // its time before the window included; one asked at 190 and answered at 260 counts 10.
        const Clock::duration wait = (waiting ? to : question.answered) - question.asked;
        if (wait > longest.length) longest = {question.asked, wait};
    }
    return longest;
}

double AnswerProbe::longestWait(Clock::time_point from, Clock::time_point to) const {
    return std::chrono::duration<double, std::milli>(longest(from, to).length).count();
}

AnswerProbe::Clock::time_point AnswerProbe::longestWaitAsked(Clock::time_point from,
                                                             Clock::time_point to) const {
    return longest(from, to).asked;
}

std::size_t AnswerProbe::asked() const {
    std::lock_guard lock(mutex_);
    return questions_.size();
}

std::size_t AnswerProbe::failed() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(questions_.begin(), questions_.end(), [](const Question& q) { return q.failed; }));
}

}  // namespace quorvel::bench
