/*
 * Has a Python script write a model file and turns a failed run into an exception.
 */
#include "support/matte_models.h"

#include "build_paths.h"

#include <QProcess>
#include <QStringList>

#include <stdexcept>

namespace testutil {

void write_matte_model(const std::filesystem::path& path, const std::string& kind, const std::string& arg) {
    QStringList args = {QString(PINDO_TEST_DIR "/fixtures/make_matte_models.py"), QString::fromStdString(kind),
                        QString::fromStdString(path.string())};
    if (!arg.empty()) args << QString::fromStdString(arg);
    QProcess p;
    p.start("/usr/bin/python3", args);
    // The exit code means something only after a normal exit; a script that cannot start or runs
    // past 60 seconds also throws.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("make_matte_models.py failed: " + p.readAllStandardError().toStdString());
}

}  // namespace testutil
