#include "tests/support/BadMediaFiles.hpp"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quorvel::testing {

namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void makeWithTool(const std::string& arguments, const fs::path& out) {
    const std::string command = "ffmpeg -v error -nostdin -y " + arguments + " '" + out.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + command);
}

// The first `bytes` of a whole file made by the tool.
void cutOff(const std::string& arguments, const fs::path& whole, const fs::path& part, std::size_t bytes) {
    makeWithTool(arguments, whole);
    write(part, read(whole).substr(0, bytes));
    fs::remove(whole);
}

// A RIFF WAVE file whose format tag names no known encoding.
std::string unknownEncodingWave() {
    std::string wav = "RIFF";
    const auto put = [&wav](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) wav += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    const std::uint32_t dataBytes = 8000;
    put(4 + 8 + 16 + 8 + dataBytes, 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(0x2222, 2);  // format tag
    put(2, 2);       // channels
    put(44100, 4);   // frames per second
    put(44100 * 4, 4);
    put(4, 2);
    put(16, 2);
    wav += "data";
    put(dataBytes, 4);
    wav += std::string(dataBytes, '\x01');
    return wav;
}

}  // namespace

std::vector<BadMediaFile> writeBadMediaFiles(const fs::path& folder) {
    fs::create_directories(folder);
    write(folder / "words.mp3", "Just words, no sound.\n");
    // Taken for FLAC by its name, but nothing in it is.
    write(folder / "words.flac", "Just words, no sound.\n");
    write(folder / "empty.mp3", "");
    // An MP4 whose index comes last, cut before it; a FLAC file cut inside its header.
    cutOff("-f lavfi -i sine=duration=2 -c:a aac", folder / "whole.m4a", folder / "cut.m4a", 5000);
    cutOff("-f lavfi -i sine=duration=2 -c:a flac", folder / "whole.flac", folder / "cut.flac", 100);
    makeWithTool("-f lavfi -i testsrc=duration=1:size=32x32:rate=5 -an -c:v mpeg4", folder / "video.mp4");
    write(folder / "lines.vtt", "WEBVTT\n\n00:00.000 --> 00:01.000\nHello\n");
    makeWithTool("-i '" + (folder / "lines.vtt").string() + "'", folder / "subtitles.mkv");
    fs::remove(folder / "lines.vtt");
    write(folder / "unknown.wav", unknownEncodingWave());
    // Alone in a folder of its own: an import takes it from there by its name.
    fs::create_directories(folder / "album" / "folder.mp3");
    return {
        {folder / "words.mp3", "Файл не является аудиофайлом"},
        {folder / "words.flac", "Файл не является аудиофайлом"},
        {folder / "empty.mp3", "Файл пуст"},
        {folder / "cut.m4a", "Файл повреждён"},
        {folder / "cut.flac", "Файл повреждён"},
        {folder / "video.mp4", "В файле нет звуковой дорожки"},
        {folder / "subtitles.mkv", "В файле нет звуковой дорожки"},
        {folder / "unknown.wav", "Формат звука не поддерживается"},
        {folder / "album" / "folder.mp3", "Это папка, а не аудиофайл"},
        {folder / "missing.mp3", "Файл не найден"},
    };
}

}  // namespace quorvel::testing
