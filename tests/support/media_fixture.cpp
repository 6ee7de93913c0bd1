/*
 * Runs ffmpeg and Python as child processes to give tests real clips and a local web server, reads
 * GIFs back through Qt, and swaps environment variables. The helpers stand alone, but a child
 * process started while a ScopedEnv lives inherits its value. A child that fails to run shows as a
 * false result or a port of 0, not as an exception.
 */
#include "support/media_fixture.h"

#include <QImageReader>
#include <QRegularExpression>
#include <QStringList>

#include <cstdlib>

namespace testutil {

bool make_clip(const std::filesystem::path& out, int width, int height, double seconds, int rate) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i",
                       QString("testsrc2=size=%1x%2:rate=%3").arg(width).arg(height).arg(rate), "-t",
                       QString::number(seconds), "-pix_fmt", "yuv420p", QString::fromStdString(out.string())});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

GifFacts gif_facts(const QString& path) {
    GifFacts f;
    QImageReader reader(path, "gif");
    const QSize size = reader.size();
    f.width = size.width();
    f.height = size.height();
    f.delay_ms = reader.nextImageDelay();
    // Some readers do not know the count in advance: read the frames through.
    while (reader.canRead() && !reader.read().isNull()) ++f.frames;
    return f;
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : _name(name) {
    // Copied before setenv or unsetenv can invalidate the pointer; _saved stays empty when the
    // variable was unset, which differs from set to an empty string.
    if (const char* v = std::getenv(name)) _saved = v;
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (_saved)
        setenv(_name.c_str(), _saved->c_str(), 1);
    else
        unsetenv(_name.c_str());
}

HttpFolderServer::HttpFolderServer(const std::filesystem::path& folder) {
    // Debian's own interpreter: the first python3 on PATH may be another one.
    _proc.setProcessChannelMode(QProcess::MergedChannels);
    // Port 0 lets the system choose a free port, and -u makes Python print the line naming it at
    // once instead of buffering it.
    _proc.start("/usr/bin/python3", {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                                     QString::fromStdString(folder.string())});
    static const QRegularExpression port_re(R"(port (\d+))");
    QByteArray seen;
    // Ends with _port still 0, so that ok() is false, if the server exits or stays silent for ten
    // seconds before naming its port.
    while (_port == 0 && _proc.waitForReadyRead(10000)) {
        seen += _proc.readAll();
        const auto m = port_re.match(QString::fromUtf8(seen));
        if (m.hasMatch()) _port = m.captured(1).toInt();
    }
}

HttpFolderServer::~HttpFolderServer() {
    _proc.kill();
    _proc.waitForFinished(5000);
}

// rel is appended after arg(), so a percent escape in it is not taken for a place marker.
QString HttpFolderServer::url(const QString& rel) const { return QString("http://127.0.0.1:%1/").arg(_port) + rel; }

}  // namespace testutil
