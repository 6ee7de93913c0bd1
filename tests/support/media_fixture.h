// Fixtures for the tests that run ffmpeg and yt-dlp for real: generated
// video clips, a loopback HTTP server over a folder, and environment
// variables set for one test.
#pragma once

#include <QProcess>
#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace testutil {

// Writes an H.264 MP4 of ffmpeg's testsrc2 pattern (`width` x `height`,
// `seconds` long at `rate` frames a second). Returns false when ffmpeg fails.
bool make_clip(const std::filesystem::path& out, int width, int height, double seconds, int rate = 25);

// Frame count, size and delay of the first frame of a GIF, read by Qt.
struct GifFacts {
    int width = 0, height = 0, frames = 0, delay_ms = 0;
};
GifFacts gif_facts(const QString& path);

// Sets an environment variable for the lifetime of the object (nothing:
// unset), then puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string _name;
    std::optional<std::string> _saved;
};

// Debian's Python serving `folder` over HTTP on 127.0.0.1 at a free port.
class HttpFolderServer {
public:
    explicit HttpFolderServer(const std::filesystem::path& folder);
    ~HttpFolderServer();
    bool ok() const { return _port > 0; }
    // "http://127.0.0.1:PORT/" + rel.
    QString url(const QString& rel) const;

private:
    QProcess _proc;
    int _port = 0;
};

}  // namespace testutil
