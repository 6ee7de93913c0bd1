/*
 * Drives the palette page the way a user does, through its buttons, the clipboard and dropped
 * files, and reads the outcome back from the widgets: the swatches, the message line, the enabled
 * state of buttons and the modal boxes. Extraction and file loading run as background jobs, so a
 * test clicks, waits for the jobs to end and only then looks at the page. Helpers at the top hide
 * the widget lookups and the waiting. The clipboard is shared by the whole process, and a test
 * that copies codes overwrites the picture it pasted. The swatch and the saved palette image are
 * also checked alone, without a page.
 */
#include "features/palette/ui/palette_page.h"

#include "core/errors.h"
#include "core/jobs.h"
#include "raster/codec.h"
#include "raster/convert.h"
#include "save/savedir.h"
#include "support/drops.h"
#include "support/gui_util.h"
#include "support/jpeg_bombs.h"
#include "support/modal_answers.h"
#include "support/phone_photo.h"
#include "support/test_util.h"
#include "support/widget_lookup.h"
#include "toolkit/imaging_fonts.h"
#include "toolkit/imaging_qt.h"

#include <gtest/gtest.h>
#include <QColorSpace>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>

using namespace features::palette;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

// Swatches in the area, row by row (none while the page shows no palette).
std::vector<std::vector<Swatch*>> rows_of(PalettePage& page) {
    std::vector<std::vector<Swatch*>> rows;
    // The pointers belong to the page, and a later successful run replaces the cards, so call this
    // again after each run instead of keeping its result.
    const QList<Swatch*> cards = page.findChildren<Swatch*>();
    if (cards.isEmpty()) return rows;
    // Nested layouts do not become parents of the widgets in them, so the parent of a card is the
    // widget whose layout holds the rows.
    QLayout* area = cards.front()->parentWidget()->layout();
    for (int i = 0; i < area->count(); ++i)
        if (QLayout* row = area->itemAt(i)->layout()) {
            rows.emplace_back();
            // An item that holds no widget, such as a stretch, gives null here and is skipped, so
            // a short last row counts its cards alone.
            for (int j = 0; j < row->count(); ++j)
                if (auto* s = qobject_cast<Swatch*>(row->itemAt(j)->widget())) rows.back().push_back(s);
        }
    return rows;
}

// Makes n vertical stripes, each 30 px wide and 20 px high. Stripe 0 is (4, 250, 4) and stripe 1
// is (44, 210, 250). In the eighth, red 284 and green -30 wrap to 28 and 226, so all eight colours
// still differ.
Image stripes(int n) {
    return testutil::make_image(n * 30, 20, Mode::RGB, [](int x, int) {
        const int i = x / 30;
        return Color(uint8_t(i * 40 + 4), uint8_t(250 - i * 40), uint8_t(i % 2 ? 250 : 4));
    });
}

// The colours shown, in order.
Palette shown(PalettePage& page) {
    Palette colors;
    for (const auto& row : rows_of(page))
        for (Swatch* s : row) colors.push_back(s->rgb());
    return colors;
}

// Buttons are found by their visible text, so a changed label has to be changed here as well.
QPushButton* run(PalettePage& page) { return testutil::find_button(&page, "팔레트 뽑기"); }
QPushButton* copy_all(PalettePage& page) { return testutil::find_button(&page, "전체 HEX 복사"); }
QPushButton* save_button(PalettePage& page) { return testutil::find_button(&page, "팔레트 이미지로 저장 (PNG)"); }
QSpinBox* count(PalettePage& page) { return testutil::named<QSpinBox>(page, "count"); }
QString message(PalettePage& page) { return testutil::named<QLabel>(page, "message")->text(); }

// Loads `picture` as the user would: pasted from the clipboard.
void paste(PalettePage& page, const Image& picture) {
    QGuiApplication::clipboard()->setImage(toolkit::imaging::pil_to_qimage(picture));
    testutil::find_button(&page, "붙여넣기 (Ctrl+V)")->click();
}

// Waits until the run started has reported back to the page.
bool wait_worker(PalettePage& page) {
    // Both conditions are needed: the job count tells that the workers have ended, the button that
    // the page is ready for another run. Events are processed while waiting, which lets a result
    // reach the page; after 20 seconds the answer is false.
    return QTest::qWaitFor([&] { return core::jobs::alive_count() == 0 && run(page)->isEnabled(); }, 20000);
}

}  // namespace

TEST(Swatch, TextColourAndCopy) {
    EXPECT_EQ(swatch_text_color({150, 150, 150}), "#FFFFFF");  // luma exactly 150: white
    EXPECT_EQ(swatch_text_color({151, 151, 151}), "#111827");
    QString told;
    // The callback writes to a local declared before the card, so the local outlives it.
    Swatch card({255, 128, 0}, [&](const QString& h) { told = h; });
    EXPECT_EQ(card.size(), QSize(118, 92));
    EXPECT_EQ(card.hexv(), "#FF8000");
    EXPECT_EQ(card.rgb(), (Rgb{255, 128, 0}));
    // The right button copies too; the page test below clicks with the left one.
    QTest::mouseClick(&card, Qt::RightButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "#FF8000");
    EXPECT_EQ(told, "#FF8000");
    EXPECT_TRUE(card.styleSheet().startsWith("QFrame{background:#FF8000; border-radius:10px;"));
}

TEST(PaletteImage, BlocksAndCentredCodes) {
    const Palette six = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}, {200, 200, 0}, {0, 200, 200}};
    const Image img = palette_image(six);
    // Each colour gets a block 200 px wide, so six make 1200. The height is 200 for the blocks and
    // 56 for the strip of codes.
    EXPECT_EQ(img.size(), cv::Size(1200, 256));
    EXPECT_EQ(img.mode(), Mode::RGB);
    // The fourth block covers x 600 to 799 and y 0 to 199. Its first and last pixels are probed,
    // then the first pixel of its neighbour at x 800.
    EXPECT_EQ(img.pixel(600, 0), Color(10, 20, 30));
    EXPECT_EQ(img.pixel(799, 199), Color(10, 20, 30));
    EXPECT_EQ(img.pixel(800, 0), Color(200, 200, 0));
    EXPECT_EQ(img.pixel(700, 205), Color(255, 255, 255));
    // The code's ink lies in rows 215 and below and is centred under its block.
    int top = 256, left = 1200, right = -1;
    // Scans the strip under the fourth block alone; every pixel that is not pure white counts as
    // ink, soft glyph edges included. With no ink at all, top stays 256 and the upper bound below
    // fails.
    for (int y = 200; y < 256; ++y)
        for (int x = 600; x < 800; ++x)
            if (img.pixel(x, y) != Color(255, 255, 255))
                top = std::min(top, y), left = std::min(left, x), right = std::max(right, x);
    EXPECT_GE(top, 215);
    EXPECT_LT(top, 222);
    // The middle of the block is 600 + 200 / 2 = 700.
    EXPECT_NEAR((left + right) / 2.0, 700, 3);
    EXPECT_FALSE(toolkit::imaging::load_korean_font(20).is_builtin());
}

TEST(PalettePage, ExtractShowCopyAndSave) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    PalettePage page;
    EXPECT_FALSE(run(page)->isEnabled());
    EXPECT_EQ(count(page)->value(), 6);
    paste(page, stripes(8));
    EXPECT_TRUE(run(page)->isEnabled());
    EXPECT_TRUE(shown(page).empty());  // loading starts nothing
    EXPECT_FALSE(copy_all(page)->isEnabled());

    count(page)->setValue(5);
    run(page)->click();
    // The button is already disabled when the click returns, so a second click cannot start a
    // parallel run.
    EXPECT_FALSE(run(page)->isEnabled());
    ASSERT_TRUE(wait_worker(page));
    const Palette colors = shown(page);
    ASSERT_EQ(colors.size(), 5u);
    const auto rows = rows_of(page);
    // Two cards go in a row, so five colours give rows of 2, 2 and 1.
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(rows[0].size(), 2u);
    EXPECT_EQ(rows[2].size(), 1u);
    EXPECT_TRUE(message(page).startsWith("5개 색을 뽑았습니다."));

    copy_all(page)->click();
    QStringList codes;
    for (const Rgb& c : colors) codes << features::palette::detail::hex(c);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), codes.join(", "));
    EXPECT_EQ(message(page), "전체 5개 HEX 복사됨:  " + codes.join(", "));

    // The cards in rows are still alive here, as no run has started since they were collected.
    QTest::mouseClick(rows[0][0], Qt::LeftButton);
    EXPECT_EQ(message(page), "복사됨: " + codes[0] + "  (Ctrl+V 로 붙여넣기)");

    save_button(page)->click();

    EXPECT_TRUE(testutil::wait_saved(&page));
    const auto files = testutil::files_in(save::savedir::folder("palette", false));
    ASSERT_EQ(files.size(), 1u);
    // Five blocks of 200 px make a width of 1000.
    EXPECT_EQ(raster::decode_file(files[0]).size(), cv::Size(1000, 256));
    EXPECT_TRUE(message(page).startsWith("저장 완료: "));

    // A second run replaces every card.
    count(page)->setValue(2);
    run(page)->click();
    ASSERT_TRUE(wait_worker(page));
    // Cards given to deleteLater remain children of the page until their deferred delete is
    // handled. Forcing that here keeps the five old cards from being counted with the two new
    // ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page.findChildren<Swatch*>().size(), 2u);
}

TEST(PalettePage, ADroppedPictureIsLoaded) {
    testutil::TempHome home;
    PalettePage page;
    const std::filesystem::path png = home.file("stripes.png");
    raster::save(stripes(3), png, {.format = "PNG"});
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is dropped.
    std::ofstream(home.file("notes.txt")) << "text";
    testutil::drop_urls(page, {QUrl::fromLocalFile(QString::fromStdString(home.file("notes.txt").string()))});
    EXPECT_FALSE(run(page)->isEnabled());
    testutil::drop_urls(page, {QUrl::fromLocalFile(QString::fromStdString(png.string()))});
    // The picture is decoded in a job, so the button can be checked only after the jobs have
    // ended.
    ASSERT_TRUE(testutil::until_jobs_end());
    EXPECT_TRUE(run(page)->isEnabled());
    EXPECT_EQ(message(page), "이미지를 불러왔습니다. [팔레트 뽑기]를 누르세요.");
}

// A file the decoder refuses, scans of far more work than any photo's, is read
// off the GUI thread and told as a picture that cannot be read, in Korean
// whatever the folder is called; the page stays as it was.
TEST(PalettePage, ARefusedPictureIsToldAsOneThatCannotBeRead) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    PalettePage page;
    const std::filesystem::path bomb = home.file("scans.jpg");
    raster::write_file(bomb, testutil::flat_progressive_jpeg(13377, 13377, 1, testutil::coefficient_by_coefficient(3)));
    // The answer for the file dialog must be set before the click that opens the dialog.
    answers.next_file(QString::fromStdString(bomb.string()));
    testutil::find_button(&page, "이미지 열기")->click();
    EXPECT_TRUE(answers.boxes.empty()) << "nothing is decoded within the click";
    ASSERT_TRUE(testutil::until_jobs_end());
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "열기 실패");
    // The second line is the general text for bad input, not the decoder's own message.
    EXPECT_EQ(answers.boxes[0].text, "이미지를 열 수 없습니다.\n" + core::errors::user_text(core::errors::Kind::Input));
    EXPECT_FALSE(run(page)->isEnabled());
}

// The codes of a Display P3 photo are the sRGB codes of the colour it shows,
// and so are the swatches of the file; its EXIF, location included, is not kept.
TEST(PalettePage, AWideGamutPhotoGivesItsSrgbColours) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    PalettePage page;
    testutil::drop_urls(
        page,
        {QUrl::fromLocalFile(QString::fromStdString(testutil::write_phone_photo(home.file("phone.jpg")).string()))});
    ASSERT_TRUE(testutil::until_jobs_end());
    count(page)->setValue(1);
    run(page)->click();
    ASSERT_TRUE(wait_worker(page));
    const Palette colors = shown(page);
    ASSERT_EQ(colors.size(), 1u);
    // Qt's own conversion from Display P3 to sRGB gives the expected colour. The tolerance of 6
    // leaves room for JPEG loss, which shifts pixel values slightly.
    const QRgb want =
        QColorSpace(QColorSpace::DisplayP3).transformationToColorSpace(QColorSpace::SRgb).map(qRgb(200, 100, 50));
    EXPECT_NEAR(colors[0][0], qRed(want), 6);
    EXPECT_NEAR(colors[0][1], qGreen(want), 6);
    EXPECT_NEAR(colors[0][2], qBlue(want), 6);
    save_button(page)->click();
    EXPECT_TRUE(testutil::wait_saved(&page));
    const auto files = testutil::files_in(save::savedir::folder("palette", false));
    ASSERT_EQ(files.size(), 1u);
    const raster::Image swatch = raster::decode_file(files[0]);
    EXPECT_TRUE(swatch.info().icc.empty()) << "sRGB numbers";
    // With one colour, the point (100, 100) lies inside the only block. PNG is lossless, so the
    // saved value must equal the swatch exactly.
    EXPECT_EQ(raster::convert(swatch, raster::Mode::RGB).pixel(100, 100).r, colors[0][0]);
    testutil::expect_no_location(files[0], false);
}

TEST(PalettePage, AResultForAReplacedOrClearedPictureIsDropped) {
    testutil::TempHome home;
    PalettePage page;
    paste(page, stripes(6));
    run(page)->click();
    // No events are processed between the click and this paste, so the run cannot report to the
    // page before its picture is replaced.
    paste(page, Image(40, 40, Mode::RGB, Color(9, 9, 9)));  // replaced while the run goes on
    ASSERT_TRUE(wait_worker(page));
    EXPECT_TRUE(page.findChildren<Swatch*>().empty());
    EXPECT_FALSE(copy_all(page)->isEnabled());

    run(page)->click();
    // The same race, but with the picture removed and no new one in its place.
    testutil::find_button(&page, "지우기")->click();
    ASSERT_TRUE(wait_worker(page));
    EXPECT_TRUE(page.findChildren<Swatch*>().empty());
    EXPECT_TRUE(run(page)->isEnabled());  // enabled, though pressing it does nothing without a picture
    run(page)->click();
    EXPECT_EQ(message(page), "");
}

TEST(PalettePage, FailureKeepsTheEarlierPaletteAndPasteWithoutImageSaysSo) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    PalettePage page;
    paste(page, stripes(4));
    count(page)->setValue(2);
    run(page)->click();
    ASSERT_TRUE(wait_worker(page));
    const Palette before = shown(page);
    ASSERT_EQ(before.size(), 2u);
    // From here on, extraction throws for every picture, so the palette that remains can only be
    // the one from the earlier run.
    page.set_extract([](const Image&, int) -> Palette { throw raster::Error("boom"); });
    run(page)->click();
    ASSERT_TRUE(wait_worker(page));
    EXPECT_EQ(shown(page), before);
    EXPECT_TRUE(copy_all(page)->isEnabled());
    // The failure is told in the modal box alone and leaves the message line blank.
    EXPECT_EQ(message(page), "");
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "실패");
    EXPECT_EQ(answers.boxes[0].text, "색을 뽑지 못했습니다.\nboom");

    QGuiApplication::clipboard()->clear();
    testutil::find_button(&page, "붙여넣기 (Ctrl+V)")->click();
    // A paste without an image is told in the message line, not in a box.
    EXPECT_EQ(message(page), "클립보드에 이미지가 없습니다. 캡처 후 다시 시도하세요.");
    page.clear();
    EXPECT_FALSE(save_button(page)->isEnabled());
    EXPECT_EQ(page.preview_text(), "이미지를 열거나 여기로 끌어다 놓으세요 (Ctrl+V 붙여넣기도 됩니다)");
}

// A run for a picture that was replaced before it ended says nothing over the
// new picture, whether it failed or succeeded; the new picture's own run does.
TEST(PalettePage, AFailureForAReplacedPictureIsDropped) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    PalettePage page;
    // Extraction fails for the first picture (30 px high) alone.
    page.set_extract([](const Image& img, int n) -> Palette {
        // The height tells the pictures apart: the first is 30 px high, the stripes are 20.
        if (img.height() == 30) throw raster::Error("first");
        return extract_palette(img, n);
    });
    const Image first = testutil::make_image(40, 30, Mode::RGB, [](int, int) { return Color(200, 10, 10); });
    paste(page, first);
    run(page)->click();
    paste(page, stripes(3));  // while the first run is still on its way
    ASSERT_TRUE(wait_worker(page));
    EXPECT_TRUE(answers.boxes.empty());
    // This text comes from the second paste; the late failure must not overwrite it.
    EXPECT_EQ(message(page), "이미지를 불러왔습니다. [팔레트 뽑기]를 누르세요.");
    EXPECT_TRUE(shown(page).empty());
    EXPECT_TRUE(run(page)->isEnabled());

    run(page)->click();
    ASSERT_TRUE(wait_worker(page));
    EXPECT_FALSE(shown(page).empty());
    // The failing picture is now left in place while its run ends. The single box shows that the
    // extractor does fail for it, and that the silence above came from the replacement.
    paste(page, first);
    run(page)->click();
    ASSERT_TRUE(wait_worker(page));
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].text, "색을 뽑지 못했습니다.\nfirst");
}
