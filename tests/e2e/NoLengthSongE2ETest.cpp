// Songs whose container states no length (a 24-bit FLAC written through a pipe, as streaming
// encoders write it), met the ways a user meets them in the real program on a private desktop:
// played with the media key, sought, selected in the song table (the program opens the selected
// song ahead) and played from there. Whatever must read such a file, the program's main thread
// does not: it keeps the window, its clock and the media keys answering. And a file that turns
// out to be no song still tells the user why.
#include "tests/e2e/ShellOnPrivateDesktop.hpp"
#include "tests/support/SongLibrary.hpp"
#include "tests/support/ThreadReads.hpp"

namespace quorvel::e2e {
namespace {

class NoLengthSong : public ShellOnPrivateDesktop {
protected:
    // A song of the library: its title is its file's name, as the program makes titles.
    using Song = test::LibrarySong;

    void writeSongs(const std::vector<Song>& songs) { test::writeSongLibrary(libraryFile(), songs); }

    Song wavSong(const std::string& title, int seconds) {
        const fs::path file = base() / "music" / (title + ".wav");
        testing::writeSound(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, seconds * 44100LL,
                            testing::sine(440, 44100, 0.3f));
        return {file, title, static_cast<double>(seconds)};
    }

    double position() { return playerctl({"position"}).toDouble(); }
};

TEST_F(NoLengthSong, PlayingSeekingAndSelectingLeaveTheFileToOtherThreads) {
    // Two minutes of 24-bit noise, which FLAC cannot shrink: tens of megabytes to count.
    const Song piped{base() / "music" / "Без длины.flac", "Без длины", 120};
    ASSERT_TRUE(testing::writePipedFlac(piped.file,
                                        "-f lavfi -i anoisesrc=duration=120:sample_rate=44100:amplitude=0.3 "
                                        "-sample_fmt s32 -bits_per_raw_sample 24"))
        << "ffmpeg failed";
    const auto size = fs::file_size(piped.file);
    writeSongs({piped, wavSong("Первая песня", 30)});
    start();
    const QString main = window("Quorvel");
    ASSERT_FALSE(main.isEmpty()) << "no main window";
    const auto pid = static_cast<pid_t>(quorvel.processId());
    const auto before = test::bytesReadByMainThread(pid);
    if (!before) GTEST_SKIP() << "the kernel does not count a thread's reads";

    // The media key plays the first song, which nothing opened ahead; its length is the one the
    // import measured, from the start.
    playerctl({"play"});
    ASSERT_TRUE(waitUntil([&] { return playerctl({"status"}) == "Playing"; }, 20s));
    EXPECT_EQ(playerctl({"metadata", "xesam:title"}).toStdString(), piped.title);
    EXPECT_EQ(playerctl({"metadata", "mpris:length"}), "120000000");
    playerctl({"position", "100"});
    ASSERT_TRUE(waitUntil([&] { return position() >= 100.5; }, 20s)) << "the seek did not land and play on";

    // The next song, then back in the table: Up selects the piped song again, which the program
    // opens ahead, and Return plays it from there.
    playerctl({"next"});
    ASSERT_TRUE(waitUntil([&] { return playerctl({"metadata", "xesam:title"}) == "Первая песня"; }, 20s));
    tool("xdotool", {"windowfocus", "--sync", main});
    tool("xdotool", {"key", "Up"});
    tool("xdotool", {"key", "Return"});
    ASSERT_TRUE(waitUntil(
        [&] {
            return playerctl({"metadata", "xesam:title"}).toStdString() == piped.title &&
                   playerctl({"status"}) == "Playing" && position() > 0.5;
        },
        20s))
        << "the selected song did not play";

    const auto read = *test::bytesReadByMainThread(pid) - *before;
    EXPECT_LT(read, size / 10) << "the main thread read " << read << " bytes; the song's file has " << size;
}

// A file named as a song that is none, and a song without any audio frame: the program opens them
// off its main thread, so the start fails a moment later; the user is told why all the same, in
// the error alert, and nothing plays.
TEST_F(NoLengthSong, AFileThatTurnsOutNoSongIsStillExplained) {
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "xclip is not installed";
    const Song text{base() / "music" / "Текст.flac", "Текст", 200};
    std::ofstream(text.file) << "these are not samples\n";
    Song empty = wavSong("Пустая", 0);
    empty.seconds = 200;
    writeSongs({text, empty});
    start();
    const QString main = window("Quorvel");
    ASSERT_FALSE(main.isEmpty()) << "no main window";

    const std::pair<Song, QString> cases[] = {
        {text, QString::fromUtf8("Воспроизведение «Текст» · Файл не является аудиофайлом")},
        {empty, QString::fromUtf8("Воспроизведение «Пустая» · Исходный аудиофайл пуст.")}};
    for (const auto& [song, expected] : cases) {
        // The first song with the media key, the second from the table.
        if (&song == &cases[0].first) {
            playerctl({"play"});
        } else {
            tool("xdotool", {"windowfocus", "--sync", main});
            tool("xdotool", {"key", "Down", "Return"});
        }
        const QString alert = alertOver(main);
        ASSERT_FALSE(alert.isEmpty()) << "no error alert for " << song.title;
        tool("xdotool", {"windowfocus", "--sync", alert});
        tool("xdotool", {"key", "Tab", "space"});
        ASSERT_TRUE(waitUntil([&] { return alertOver(main, 0ms).isEmpty(); }, 10s)) << "the alert stayed";
        EXPECT_TRUE(clipboard().startsWith(expected)) << clipboard().toStdString();
        EXPECT_EQ(playerctl({"status"}), "Stopped") << song.title;
    }
}

}  // namespace
}  // namespace quorvel::e2e
