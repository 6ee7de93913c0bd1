// Drops onto the picture grids of the collage, stitch and blog-preset pages
// reach the page's one intake, as drops beside the grid do: a photo turned by
// its EXIF arrives upright whether it comes as a file or as a file's bytes,
// and bytes are decoded off the GUI thread by the program's own decoder, so
// that a PNG whose text chunks inflate to hundreds of megabytes never stalls
// the window.
#include "features/collage/ui/collage_page.h"
#include "features/presets/ui/presets_page.h"
#include "features/stitch/ui/stitch_page.h"
#include "raster/codec.h"
#include "raster/file_io.h"
#include "support/camera_exif.h"
#include "support/test_util.h"
#include "widgets/thumbgrid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <time.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

using widgets::thumbgrid::ThumbGrid;

namespace {

constexpr raster::Color RED(220, 20, 20), BLUE(20, 20, 220);

// A JPEG of 1200 x 800 stored pixels, red in its left half and blue in its
// right, whose EXIF says orientation 6 (turned a quarter clockwise): seen
// upright it is 800 x 1200, red above blue.
std::string turned_photo() {
    raster::Image stored =
        testutil::make_image(1200, 800, raster::Mode::RGB, [](int x, int) { return x < 600 ? RED : BLUE; });
    stored.info().exif = testutil::camera_exif(1200, 800, 6);
    return raster::encode(stored, {.format = "JPEG", .quality = 92});
}

// An upright 80 x 120 PNG, red above blue, carrying 60 compressed text
// chunks (zTXt and iTXt by turns) that each inflate to 7 MiB: 420 MB of text
// in a file of about 430 KB, which Qt's reader inflates whole.
std::string text_heavy_png() {
    const raster::Image picture =
        testutil::make_image(80, 120, raster::Mode::RGB, [](int, int y) { return y < 60 ? RED : BLUE; });
    std::string png = raster::encode(picture, {.format = "PNG"});
    const std::string packed = testutil::zlib_packed(std::string(size_t(7) << 20, 'a'));
    const std::string ztxt = testutil::png_chunk("zTXt", std::string("Comment\0\0", 9) + packed);
    // Keyword, compressed, zlib, no language, no translated keyword.
    const std::string itxt = testutil::png_chunk("iTXt", std::string("Description\0\1\0\0\0", 16) + packed);
    std::string chunks;
    for (int i = 0; i < 60; ++i) chunks += i % 2 ? itxt : ztxt;
    png.insert(33, chunks);  // after the signature and the header chunk
    return png;
}

// Picture bytes as the window system hands over a drop from an image viewer
// or a browser: under their own type, with Qt's pixels on request (hasImage,
// imageData) read from those bytes by Qt's own readers, as Qt's drop data does.
class ViewerDrag : public QMimeData {
public:
    ViewerDrag(const QString& type, const std::string& bytes) : _type(type) {
        setData(type, QByteArray(bytes.data(), qsizetype(bytes.size())));
    }
    bool hasFormat(const QString& mime) const override {
        return mime == QLatin1String("application/x-qt-image") || QMimeData::hasFormat(mime);
    }

protected:
    QVariant retrieveData(const QString& mime, QMetaType type) const override {
        if (mime == QLatin1String("application/x-qt-image")) return QImage::fromData(data(_type));
        return QMimeData::retrieveData(mime, type);
    }

private:
    QString _type;
};

// CPU time of the calling thread, in milliseconds.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// What became of a drag: whether its entry and its drop were taken, and the
// GUI thread's time in the drop's handler.
struct Dropped {
    bool entered = false;
    bool taken = false;
    double ms = 0;
};

// Drags `mime` over `target` and drops it there, as the window system does:
// the drop comes only to a widget that took the drag's entry.
Dropped drop_on(QWidget* target, QMimeData& mime) {
    Dropped out;
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QApplication::sendEvent(target, &enter);
    out.entered = enter.isAccepted();
    if (!out.entered) return out;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    const double start = thread_cpu_ms();
    QApplication::sendEvent(target, &drop);
    out.ms = thread_cpu_ms() - start;
    out.taken = drop.isAccepted();
    return out;
}

// Whether `img` is `w` x `h`, red in its top third and blue in its bottom third.
void expect_red_above_blue(const raster::Image& img, int w, int h) {
    ASSERT_EQ(img.width(), w);
    ASSERT_EQ(img.height(), h);
    for (const int x : {2, w / 2, w - 3}) {
        const raster::Color top = img.pixel(x, h / 6), bottom = img.pixel(x, h - h / 6);
        EXPECT_GT(top.r, 180) << x;
        EXPECT_LT(top.b, 70) << x;
        EXPECT_GT(bottom.b, 180) << x;
        EXPECT_LT(bottom.r, 70) << x;
    }
}

struct Case {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
};

}  // namespace

TEST(GridDrops, EveryGridTakesFilesAndBytesUprightWithoutStallingTheWindow) {
    testutil::TempHome home;
    const std::string photo = turned_photo(), heavy = text_heavy_png();
    ASSERT_GT(heavy.size(), 400'000u);
    const auto photo_file = home.file("turned.jpg");
    raster::write_file(photo_file, photo);
    const QUrl photo_url = QUrl::fromLocalFile(QString::fromStdString(photo_file.string()));

    const Case cases[] = {
        {"collage", [] { return std::make_unique<features::collage::CollagePage>(); }},
        {"stitch", [] { return std::make_unique<features::stitch::StitchPage>(); }},
        {"blog presets", [] { return std::make_unique<features::presets::BlogPresetPage>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QWidget> page = c.make();
        page->resize(1000, 800);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        auto* grid = page->findChild<ThumbGrid*>();
        ASSERT_TRUE(grid);
        const auto arrives = [&](int n) { return QTest::qWaitFor([&] { return grid->count() == n; }, 60000); };
        double longest = 0;
        const auto dropped = [&](QWidget* target, QMimeData& mime) {
            const Dropped d = drop_on(target, mime);
            longest = std::max(longest, d.ms);
            EXPECT_TRUE(d.entered) << "the drag was refused";
            return d.taken;
        };

        // Onto the grid: the photo as a file, as its bytes, then the PNG.
        QMimeData as_file;
        as_file.setUrls({photo_url});
        ASSERT_TRUE(dropped(grid->viewport(), as_file));
        ASSERT_TRUE(arrives(1));
        expect_red_above_blue(grid->images()[0], 800, 1200);

        ViewerDrag as_bytes("image/jpeg", photo);
        ASSERT_TRUE(dropped(grid->viewport(), as_bytes));
        ASSERT_TRUE(arrives(2));
        expect_red_above_blue(grid->images()[1], 800, 1200);

        ViewerDrag png("image/png", heavy);
        ASSERT_TRUE(dropped(grid->viewport(), png));
        ASSERT_TRUE(arrives(3));
        expect_red_above_blue(grid->images()[2], 80, 120);

        // Beside the grid the page takes the same bytes the same way.
        ViewerDrag beside("image/jpeg", photo);
        ASSERT_TRUE(dropped(page.get(), beside));
        ASSERT_TRUE(arrives(4));
        expect_red_above_blue(grid->images()[3], 800, 1200);

        RecordProperty(std::string(c.name) + " longest drop ms", std::to_string(longest));
        std::printf("%s: longest drop handler %.1f ms of GUI-thread CPU\n", c.name, longest);
        EXPECT_LT(longest, 50.0) << "the drop's handler kept the GUI thread busy";
    }
}
