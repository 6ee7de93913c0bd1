// A start that is ended at once: the main window is up, its advertisement
// pictures and a page's previews are decoding on the job pool, and the
// program returns from main. Each run is a child process of this test
// program, started again in the child's role, so that what is left running
// meets a real process end.
#include "core/config.h"
#include "dialogs/color/ui/color_tools_dialog.h"
#include "promotions/affiliate.h"
#include "raster/codec.h"
#include "shell/main_window.h"
#include "support/test_util.h"
#include "widgets/thumbgrid.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char kChild[] = "PINDO_EARLY_EXIT_CHILD";  // the child's wait in ms before it ends
constexpr int kAds = 6;
constexpr int kPictures = 16;

fs::path picture_path(const fs::path& home, int i) { return home / ("사진-" + std::to_string(i) + ".jpg"); }
std::string ad_image_url(int i) { return "https://i.example/ad-" + std::to_string(i) + ".jpg"; }

// A noisy photo-sized JPEG: slow enough to decode that the end meets it.
std::string noisy_jpeg(int w, int h, unsigned seed) {
    raster::Image img(w, h, raster::Mode::RGB);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = img.row(y);
        for (int x = 0; x < 3 * w; ++x) p[x] = uint8_t(rng());
    }
    return raster::encode(img, {.format = "JPEG", .quality = 90});
}

// The home of every run: the catalogue copy with its pictures cached, and the
// pictures a page opens.
void fill_home(const fs::path& home) {
    std::string ads = R"({"ads":[)";
    for (int i = 0; i < kAds; ++i) {
        if (i) ads += ",";
        ads += R"({"url":"https://shop.example/)" + std::to_string(i) + R"(","product":"상품 )" + std::to_string(i) +
               R"(","price":1500,"image":")" + ad_image_url(i) + R"("})";
    }
    ads += "]}";
    fs::create_directories(promotions::affiliate::detail::ads_cache_path().parent_path());
    std::ofstream(promotions::affiliate::detail::ads_cache_path(), std::ios::binary) << ads;
    fs::create_directories(promotions::affiliate::detail::img_cache_dir());
    for (int i = 0; i < kAds; ++i)
        std::ofstream(*promotions::affiliate::image_path(ad_image_url(i)), std::ios::binary)
            << noisy_jpeg(1600, 1200, unsigned(i));
    for (int i = 0; i < kPictures; ++i)
        std::ofstream(picture_path(home, i), std::ios::binary) << noisy_jpeg(2400, 1800, unsigned(100 + i));
    core::config::set_value("welcome_dismissed", true);
}

// The child's part: the window, its pictures and previews under way, then the
// end of the test program after `wait_ms` of the event loop.
void start_and_end(int wait_ms) {
    const fs::path home = std::getenv("HOME");
    auto window = std::make_unique<shell::main_window::MainWindow>();
    window->show();
    // The colour dialog warms the denoiser up as it opens.
    dialogs::color::ColorToolsDialog colour(
        raster::decode(noisy_jpeg(400, 300, 7)), [](const raster::Image&) {}, window.get());
    std::vector<fs::path> pictures;
    for (int i = 0; i < kPictures; ++i) pictures.push_back(picture_path(home, i));
    widgets::thumbgrid::open_pictures_later(window.get(), pictures, QSize(140, 140), [](auto, std::exception_ptr) {});
    QTest::qWait(wait_ms);
}

bool sanitizer_report(const QByteArray& err) {
    return err.contains("ERROR: AddressSanitizer") || err.contains("runtime error:") ||
           err.contains("ERROR: LeakSanitizer") || err.contains("ThreadSanitizer");
}

}  // namespace

TEST(EarlyExit, EndingWhilePicturesDecodeLeavesNoFault) {
    if (const char* wait = std::getenv(kChild)) {
        start_and_end(std::atoi(wait));
        return;
    }
    testutil::TempHome home;
    fill_home(home.path());

    constexpr int kRuns = 24, kSideBySide = 4;
    int failed = 0;
    QString first_failure;
    for (int started = 0; started < kRuns; started += kSideBySide) {
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int k = 0; k < kSideBySide && started + k < kRuns; ++k) {
            const int i = started + k;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // From the first moments of the window to well into the decoding.
            env.insert(kChild, QString::number((i * 37) % 700));
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(env);
            p->setProgram(QCoreApplication::applicationFilePath());
            p->setArguments({QStringLiteral("--gtest_filter=EarlyExit.EndingWhilePicturesDecodeLeavesNoFault")});
            p->start();
            runs.push_back(std::move(p));
        }
        for (auto& p : runs) {
            const bool ended = p->waitForFinished(120000);
            const QByteArray err = p->readAllStandardError();
            const bool ok =
                ended && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0 && !sanitizer_report(err);
            if (ok) continue;
            ++failed;
            if (first_failure.isEmpty())
                first_failure = QStringLiteral("ended %1, status %2, code %3\n%4")
                                    .arg(ended)
                                    .arg(int(p->exitStatus()))
                                    .arg(p->exitCode())
                                    .arg(QString::fromLocal8Bit(err.right(6000)));
            if (!ended) p->kill();
        }
    }
    EXPECT_EQ(failed, 0) << "of " << kRuns << " runs; the first:\n" << first_failure.toStdString();
}
