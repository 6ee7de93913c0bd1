#include "widgets/picture_open.h"

#include "core/errors.h"
#include "raster/codec.h"
#include "support/gui_util.h"
#include "support/test_util.h"
#include "toolkit/imaging_open.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

using widgets::picture_open::Opener;

namespace {

QString q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// What an opener handed over.
struct Heard {
    std::vector<std::pair<cv::Size, QString>> opened;
    std::vector<core::errors::Kind> failed;
};

Opener::Opened record(Heard& heard) {
    return [&heard](const raster::Image& img, const QString& path) { heard.opened.emplace_back(img.size(), path); };
}
Opener::Failed record_failure(Heard& heard) {
    return [&heard](const std::exception& e) { heard.failed.push_back(core::errors::kind_of(e)); };
}

struct Files {
    testutil::TempHome home;
    std::filesystem::path good = home.file("좋은.png"), other = home.file("other.png"),
                          broken = home.file("broken.jpg"), missing = home.file("missing.png");
    Files() {
        raster::save(raster::Image(20, 10, raster::Mode::RGB), good, {});
        raster::save(raster::Image(7, 5, raster::Mode::RGB), other, {});
        std::ofstream(broken) << "not a picture";
    }
};

}  // namespace

// The file is read on a pool thread and handed over through the event loop,
// never within the call: the window goes on meanwhile. The first of the
// files that opens comes with its path; with none, what the last one threw.
TEST(PictureOpen, TheFirstFileThatOpensArrivesLaterFromThePool) {
    Files f;
    QWidget page;
    Opener opener(&page);
    Heard heard;
    std::atomic<bool> on_gui_thread{false};
    const widgets::picture_open::Decode decode = [&](const std::filesystem::path& path) {
        if (QThread::currentThread() == qApp->thread()) on_gui_thread = true;
        return toolkit::imaging::open_image(path);
    };
    opener.open({q(f.missing), q(f.broken), q(f.good), q(f.other)}, record(heard), record_failure(heard), decode);
    EXPECT_TRUE(heard.opened.empty()) << "nothing within the call";
    ASSERT_TRUE(testutil::until_jobs_end());
    EXPECT_FALSE(on_gui_thread);
    ASSERT_EQ(heard.opened.size(), 1u);
    EXPECT_EQ(heard.opened[0].first, cv::Size(20, 10));
    EXPECT_EQ(heard.opened[0].second, q(f.good));
    EXPECT_TRUE(heard.failed.empty());

    opener.open({q(f.missing), q(f.broken)}, record(heard), record_failure(heard));
    ASSERT_TRUE(testutil::until_jobs_end());
    EXPECT_EQ(heard.opened.size(), 1u);
    EXPECT_EQ(heard.failed, std::vector<core::errors::Kind>{core::errors::Kind::Input}) << "the broken file, the last";
}

// Only the latest request is answered, and nothing comes to a page that has gone.
TEST(PictureOpen, ANewerRequestReplacesAnOlderOne) {
    Files f;
    Heard heard;
    {
        QWidget page;
        Opener opener(&page);
        opener.open({q(f.good)}, record(heard), record_failure(heard));
        opener.open({q(f.broken)}, record(heard), record_failure(heard));
        opener.open({q(f.other)}, record(heard), record_failure(heard));
        ASSERT_TRUE(testutil::until_jobs_end());
        ASSERT_EQ(heard.opened.size(), 1u);
        EXPECT_EQ(heard.opened[0].second, q(f.other));
        EXPECT_TRUE(heard.failed.empty());
    }
    auto page = std::make_unique<QWidget>();
    auto opener = std::make_unique<Opener>(page.get());
    opener->open({q(f.good)}, record(heard), record_failure(heard));
    page.reset();
    opener.reset();
    ASSERT_TRUE(testutil::until_jobs_end());
    EXPECT_EQ(heard.opened.size(), 1u);
}

// What the page does with a picture may fail too: it is told as the opening's failure.
TEST(PictureOpen, AFailureOfThePagesOwnStepIsTold) {
    Files f;
    QWidget page;
    Opener opener(&page);
    Heard heard;
    opener.open(
        {q(f.good)}, [](const raster::Image&, const QString&) { throw raster::Error("the canvas refused it"); },
        record_failure(heard));
    ASSERT_TRUE(testutil::until_jobs_end());
    EXPECT_EQ(heard.failed, std::vector<core::errors::Kind>{core::errors::Kind::Input});
}
