/*
 * Drives FxDialog through its real buttons and sliders and compares what it shows and returns with
 * direct engine calls. A pick renders the small proxy for the preview, whereas result() computes
 * from the full-size base with the current control values. Slider changes go through a debounce
 * timer, but picks and resizes render at once. Whether a render happened is read from the preview
 * pixmap's cache key and from the timer. File, colour and warning windows are answered by
 * ModalAnswers, whose answers have to be queued before the click that opens the window.
 */
#include "dialogs/fx/ui/fx_dialog.h"

#include "engines/frames/frames.h"
#include "engines/fx/fx.h"
#include "raster/convert.h"
#include "support/gui_util.h"
#include "support/modal_answers.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <fstream>

namespace {

// The dialog's debounce timer: what is scheduled shows on it, so a test checks
// "nothing will render" directly instead of waiting and hoping.
QTimer* preview_timer(const dialogs::fx::FxDialog& d) {
    QTimer* t = d.findChild<QTimer*>(QStringLiteral("preview_timer"));
    EXPECT_NE(t, nullptr);
    return t;
}

using dialogs::fx::FxDialog;
using testutil::find_button;

// A photo-like picture: smooth colour ramps with some texture.
raster::Image photo(int w, int h) {
    // The picture is RGB, without alpha, so a test comparing it with an RGBA result has to convert
    // it first.
    return testutil::make_image(w, h, raster::Mode::RGB, [](int x, int y) {
        return raster::Color(uint8_t((x * 7) % 256), uint8_t((y * 3 + x) % 256), uint8_t(((x ^ y) * 5) % 256));
    });
}

// Qt gives a newly made pixmap a new key even when its pixels are equal. An unchanged key
// therefore means no render took place, and a changed one reveals a repeat render of the same
// picture.
qint64 preview_key(const FxDialog& d) { return d.findChild<QLabel*>("preview")->pixmap().cacheKey(); }

void click(FxDialog& d, const char* text) {
    QPushButton* b = find_button(&d, QString::fromUtf8(text));
    // A failed ASSERT leaves only this helper, not the calling test, but it does keep the null
    // button from being clicked.
    ASSERT_NE(b, nullptr) << text;
    b->click();
}

std::filesystem::path write_cube(const testutil::TempHome& home, const std::string& name, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out.
    std::ofstream(home.file(name)) << text;
    return home.file(name);
}

// Inverts colours: the first row, for black input, is white, and the last row, for white input, is
// black. The effect is too strong to be mistaken for an untouched picture.
const char* kInvertCube = "LUT_3D_SIZE 2\n1 1 1\n0 1 1\n1 0 1\n0 0 1\n1 1 0\n0 1 0\n1 0 0\n0 0 0\n";

TEST(FxDialog, OpensOnTheProxyAndAppliesNothingUntilAPick) {
    const raster::Image base = photo(1142, 500);
    FxDialog d(base);
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("필터 · 프레임"));
    // Both sides shrink by the same factor: 500 * 719 / 1142 is about 314.8, which rounds to 315.
    EXPECT_EQ(d.proxy().width(), 719);
    EXPECT_EQ(d.proxy().height(), 315);
    EXPECT_TRUE(raster::pixels_equal(d.shown(), d.proxy()));
    EXPECT_FALSE(d.has_result());

    // Sliders and resizes render nothing while nothing is picked.
    const qint64 key = preview_key(d);
    d.findChild<QSlider*>("strength")->setValue(90);
    d.findChild<QSlider*>("frame_width")->setValue(50);
    d.resize(d.width() + 80, d.height() + 40);
    EXPECT_FALSE(preview_timer(d)->isActive()) << "nothing is scheduled";
    EXPECT_EQ(preview_key(d), key);

    // exec() blocks until the dialog closes, so the click is queued first and runs once the
    // dialog's own event loop starts.
    QTimer::singleShot(0, &d, [&] { find_button(&d, QStringLiteral("적용"))->click(); });
    EXPECT_EQ(d.exec(), QDialog::Accepted);
    EXPECT_FALSE(d.has_result());
    const auto r = d.result();
    ASSERT_TRUE(r);
    // Accepting without a pick still yields an image, the full-size base converted to RGBA,
    // although has_result() is false.
    EXPECT_TRUE(raster::pixels_equal(*r, raster::convert(base, raster::Mode::RGBA)));
}

TEST(FxDialog, SmallImagesAreShownEnlarged) {
    FxDialog d(photo(200, 100));
    d.show();
    const QSize first = d.findChild<QLabel*>("preview")->pixmap().size();
    EXPECT_GT(first.width(), 200);
    // The 2:1 shape of the 200 x 100 source has to survive the enlargement.
    EXPECT_EQ(first.width(), 2 * first.height());
    // Once something is picked, a resize fits the picture to the label's new size.
    click(d, "반전");
    d.resize(d.width() + 100, d.height() + 100);
    // The picture may fill the label less 8 pixels in each direction. The lower bound of 1 keeps
    // the box valid for a very small label.
    const QSize box(std::max(1, d.findChild<QLabel*>("preview")->width() - 8), std::max(1, d.findChild<QLabel*>("preview")->height() - 8));
    EXPECT_EQ(d.findChild<QLabel*>("preview")->pixmap().size(), QSize(200, 100).scaled(box, Qt::KeepAspectRatio));
}

TEST(FxDialog, CatalogueButtonsSitInTheirGrids) {
    FxDialog d(photo(40, 30));
    struct Case {
        const char* label;
        int row, col;
    };
    // Rows start again in each grid, so an effect and a frame can both sit at 0, 0. With two
    // columns, row 13 column 0 is the 27th place, the last of the 27 frames.
    for (const Case c : {Case{"HDR", 0, 0}, Case{"틸트시프트", 0, 1}, Case{"세피아", 2, 1}, Case{"몽환", 6, 0},
                         Case{"흰 테두리", 0, 0}, Case{"검은 테두리", 0, 1}, Case{"네온 라임", 13, 0}}) {
        QPushButton* b = find_button(&d, QString::fromUtf8(c.label));
        ASSERT_NE(b, nullptr) << c.label;
        // A button found in no grid keeps -1 and fails the comparisons below.
        int row = -1, col = -1, rs = 0, cs = 0;
        for (QGridLayout* g : d.findChildren<QGridLayout*>())
            if (const int i = g->indexOf(b); i >= 0) g->getItemPosition(i, &row, &col, &rs, &cs);
        EXPECT_EQ(row, c.row) << c.label;
        EXPECT_EQ(col, c.col) << c.label;
    }
    int buttons = 0;
    for (QGridLayout* g : d.findChildren<QGridLayout*>()) buttons += g->count();
    // The total covers all grids in the dialog, so an entry added to or dropped from either
    // catalogue changes it.
    EXPECT_EQ(buttons, 19 + 27);
}

TEST(FxDialog, EachPickReplacesThePreviousOne) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    const raster::Image base = photo(1500, 900);
    FxDialog d(base);
    d.show();

    click(d, "세피아");
    ASSERT_TRUE(d.has_result());
    // The strength slider has not been touched, so 0.6 also pins its starting value of 60.
    EXPECT_TRUE(raster::pixels_equal(d.shown(), engines::fx::apply_fx(d.proxy(), engines::fx::Fx::Sepia, 0.6)));
    const qint64 first = preview_key(d);
    click(d, "세피아");  // the same button renders again
    EXPECT_NE(preview_key(d), first);

    // A table replaces the effect.
    const auto cube = write_cube(home, "inv.cube", kInvertCube);
    answers.next_file(QString::fromStdString(cube.string()));
    click(d, "📁 LUT(.cube) 불러오기");
    ASSERT_TRUE(std::holds_alternative<dialogs::fx::LoadedLut>(*d.pick()));
    const auto lut = toolkit::imaging::load_cube_lut(cube);
    EXPECT_TRUE(raster::pixels_equal(d.shown(), toolkit::imaging::apply_cube_lut(d.proxy(), lut)));
    // The same table is applied to the base here and to the proxy above: the result is computed
    // anew, not scaled up from the preview.
    EXPECT_TRUE(raster::pixels_equal(*d.result(), toolkit::imaging::apply_cube_lut(d.base(), lut)));

    // A frame replaces the table: only the frame is applied.
    click(d, "흰 테두리");
    const raster::Image framed = engines::frames::apply_frame(d.base(), engines::frames::Frame::White, 24);
    EXPECT_TRUE(raster::pixels_equal(*d.result(), framed));
    // The untouched width of 24 is added on the left and on the right: 1500 + 2 * 24 = 1548.
    EXPECT_EQ(framed.width(), 1500 + 48);

    // A file that is no table: the warning, and the frame stays picked and shown.
    const raster::Image shown = d.shown();
    // The text has colour rows but no LUT_3D_SIZE line, so it cannot be read as a 3D table.
    answers.next_file(QString::fromStdString(write_cube(home, "bad.cube", "0 0 0\n1 1 1\n").string()));
    click(d, "📁 LUT(.cube) 불러오기");
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "LUT");
    EXPECT_EQ(answers.boxes[0].text, QStringLiteral("LUT를 불러올 수 없습니다.\n유효한 .cube 3D LUT 파일이 아닙니다."));
    EXPECT_TRUE(std::holds_alternative<engines::frames::Frame>(*d.pick()));
    EXPECT_TRUE(raster::pixels_equal(d.shown(), shown));

    // A cancelled file dialog changes nothing.
    answers.next_file(QString());
    click(d, "📁 LUT(.cube) 불러오기");
    EXPECT_TRUE(std::holds_alternative<engines::frames::Frame>(*d.pick()));
    // Nothing left in the queue proves that the file dialog was really opened and took its answer.
    EXPECT_EQ(answers.pending(), 0u);
}

TEST(FxDialog, SliderBurstsRenderOnceAfterTheTimerAndTheResultReadsTheSliders) {
    FxDialog d(photo(900, 600));
    d.show();
    click(d, "몽환");
    const qint64 picked = preview_key(d);
    d.findChild<QSlider*>("strength")->setValue(20);
    d.findChild<QSlider*>("strength")->setValue(30);
    d.findChild<QSlider*>("strength")->setValue(100);
    // setValue() signals synchronously, so a render that bypassed the timer would already have
    // changed the key.
    EXPECT_EQ(preview_key(d), picked);  // nothing yet: the timer is pending
    // Accepted before the timer fired, the result already uses the last value.
    EXPECT_TRUE(raster::pixels_equal(*d.result(), engines::fx::apply_fx(d.base(), engines::fx::Fx::Dreamy, 1.0)));

    // The new key marks the moment the delayed render arrives; the 5 seconds are only an upper
    // limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview_key(d) != picked; }, 5000));
    EXPECT_TRUE(raster::pixels_equal(d.shown(), engines::fx::apply_fx(d.proxy(), engines::fx::Fx::Dreamy, 1.0)));
    const qint64 once = preview_key(d);
    EXPECT_FALSE(preview_timer(d)->isActive()) << "one render for the burst, none scheduled after it";
    EXPECT_EQ(preview_key(d), once);

    // A resize renders at once, without the timer.
    d.resize(d.width() + 60, d.height() + 30);
    EXPECT_NE(preview_key(d), once);
}

TEST(FxDialog, TheFrameColourIsOpaqueAndWaitsForAFrame) {
    testutil::ModalAnswers answers;
    FxDialog d(photo(300, 200));
    d.show();
    const qint64 key = preview_key(d);
    // The alpha of 40 is there to be dropped: the dialog has to keep the colour with alpha 255.
    answers.next_color(QColor(10, 20, 30, 40));
    d.findChild<QPushButton*>("frame_color")->click();
    EXPECT_EQ(d.findChild<QPushButton*>("frame_color")->styleSheet(),
              QStringLiteral("background:rgb(10,20,30);border:1px solid #CBD5E1;border-radius:6px;"));
    EXPECT_EQ(d.findChild<QPushButton*>("frame_color")->text(), QStringLiteral("색"));
    EXPECT_EQ(d.frame_color(), raster::Color(10, 20, 30, 255));
    EXPECT_FALSE(preview_timer(d)->isActive()) << "no frame: nothing is scheduled";
    EXPECT_EQ(preview_key(d), key);
    EXPECT_FALSE(d.has_result());

    d.findChild<QSlider*>("frame_width")->setValue(9);
    click(d, "검은 테두리");
    // The colour was chosen before any frame was picked, so this also shows that it is remembered
    // until a frame uses it.
    EXPECT_TRUE(raster::pixels_equal(*d.result(), engines::frames::apply_frame(d.base(), engines::frames::Frame::Black,
                                                                               9, raster::Color(10, 20, 30, 255))));
    // An invalid QColor is how Qt's colour dialog reports a cancel, and the earlier colour must
    // outlive it.
    answers.next_color(QColor());  // cancelled
    d.findChild<QPushButton*>("frame_color")->click();
    EXPECT_EQ(d.frame_color(), raster::Color(10, 20, 30, 255));
}

TEST(FxDialog, AFailedResultWarnsAndGivesNothing) {
    testutil::ModalAnswers answers;
    // The preview's frame fits; the full-size canvas would pass the frame engine's limit.
    FxDialog d(raster::Image(1 << 20, 1, raster::Mode::RGB, raster::Color(9, 9, 9)));
    click(d, "흰 테두리");
    ASSERT_TRUE(d.has_result());
    // No warning yet: the pick rendered only the proxy, so the failure can come only from the
    // full-size computation in result().
    EXPECT_TRUE(answers.boxes.empty());
    // The failure is reported as an empty optional together with one warning box, and no exception
    // reaches the caller.
    EXPECT_FALSE(d.result());
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_TRUE(answers.boxes[0].text.startsWith(QStringLiteral("적용할 수 없습니다.\n")));
}

}  // namespace
