#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>

#include "tests/model/ModelFixture.hpp"

// The program itself: started with a data folder of the test's own, ended by a signal as a session
// ends it.
namespace quorvel {
namespace {

using testing::ModelTest;

class ProgramExit : public ModelTest {
protected:
    void start() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", QString::fromStdString(home.path().string()));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        program_.setProcessEnvironment(environment);
        program_.setProcessChannelMode(QProcess::ForwardedChannels);
        program_.start(QUORVEL_PROGRAM, {});
        ASSERT_TRUE(program_.waitForStarted(10000));
    }

    // Sends `signal` once the program has run for `after`; true when it then ended within 10 s.
    bool endsAfterSignal(int signal, std::chrono::milliseconds after) {
        if (program_.waitForFinished(static_cast<int>(after.count()))) return false;
        ::kill(static_cast<pid_t>(program_.processId()), signal);
        const bool ended = program_.waitForFinished(10000);
        if (!ended) program_.kill();
        return ended;
    }

private:
    QProcess program_;
};

TEST_F(ProgramExit, TerminationWritesTheLibraryEvenIntoAFolderRemovedMeanwhile) {
    start();
    // Before the deferred save of the first start has run, the folder is gone again.
    ASSERT_TRUE(async::runEventLoopUntil([&] { return std::filesystem::exists(home.libraryFolder()); }));
    std::filesystem::remove_all(home.libraryFolder());
    ASSERT_TRUE(endsAfterSignal(SIGTERM, std::chrono::milliseconds(100)));
    ASSERT_TRUE(std::filesystem::exists(home.libraryFile()));
    EXPECT_EQ(readLibrary().playlists.at(0).name, AppModel::defaultPlaylistName);
}

TEST_F(ProgramExit, AFifoInPlaceOfTheLibraryNeitherHoldsUpTheStartNorTheEnd) {
    std::filesystem::create_directories(home.libraryFolder());
    ASSERT_EQ(::mkfifo(home.libraryFile().c_str(), 0600), 0);
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        start();
        EXPECT_TRUE(endsAfterSignal(signal, std::chrono::milliseconds(500)));
        EXPECT_TRUE(std::filesystem::is_fifo(home.libraryFile()));
    }
}

}  // namespace
}  // namespace quorvel
