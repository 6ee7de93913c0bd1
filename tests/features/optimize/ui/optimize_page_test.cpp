/*
 * Drives the optimiser page as a user would: files are dropped on it, widgets set and buttons
 * clicked, and the list, message label and result files are then inspected. The fixture builds a
 * fresh page in a temporary home for each test and collects message boxes so that none blocks.
 * Runs finish through the event loop, so a test waits for the run button to be enabled again
 * before it looks at results. The summary texts are tested apart, without a page.
 */
#include "features/optimize/ui/optimize_page.h"

#include "raster/codec.h"
#include "support/drops.h"
#include "support/gui_util.h"
#include "support/modal_answers.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;
using features::optimize::OptimizePage;
using raster::Color;
using raster::Image;
using raster::Mode;

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// Half flat and half noise, from a fixed seed, so repeated calls draw the same picture. The
// content follows `format`, not the file's extension; the path is returned so that a file can be
// made inside an expression.
fs::path picture(const fs::path& path, const std::string& format = "PNG") {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> v(0, 255);
    const Image img = testutil::make_image(40, 30, Mode::RGB, [&](int x, int) {
        return x < 20 ? Color(250, 250, 250) : Color(uint8_t(v(rng)), uint8_t(v(rng)), 9);
    });
    raster::save(img, path, {.format = format, .quality = 100}, raster::WriteMode::Replace);
    return path;
}

QStringList rows(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// Local file URLs, the form in which a file manager hands over dragged files.
QList<QUrl> urls(std::initializer_list<fs::path> paths) {
    QList<QUrl> out;
    for (const fs::path& p : paths) out << QUrl::fromLocalFile(q(p));
    return out;
}

// The page puts the number of files just added in front of this text.
const QString ADDED = QStringLiteral("개 추가됨. 옵션을 고르고 [용량 줄이기]를 누르세요.");
const QString REFUSED = QStringLiteral("이미지 파일(PNG·JPG·WEBP·BMP)만 추가할 수 있습니다.");

// Members are built in the order written and destroyed in reverse, so the temporary home and the
// box answers are in place before the page exists and outlast it. The widget pointers are looked
// up in the page and belong to it, so they must stay below it.
class OptimizePageTest : public ::testing::Test {
protected:
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    OptimizePage page;
    QListWidget* list = page.findChild<QListWidget*>("files");
    QSpinBox* max_w = page.findChild<QSpinBox*>("max_width");
    QComboBox* fmt = page.findChild<QComboBox*>("format");
    QSpinBox* quality = page.findChild<QSpinBox*>("quality");
    QCheckBox* webp_lossless = page.findChild<QCheckBox*>("webp_lossless");
    QComboBox* level = page.findChild<QComboBox*>("png_level");
    QCheckBox* chk_over = page.findChild<QCheckBox*>("overwrite");
    QProgressBar* bar = page.findChild<QProgressBar*>("progress");
    QLabel* folder_lbl = testutil::find_label(&page, "(원본과 같은 폴더)");
    // Found by its starting text, so the lookup has to happen before anything changes the message;
    // the pointer stays valid afterwards.
    QLabel* msg = testutil::find_label(&page, "이미지를 추가하거나 여기로 끌어다 놓으세요. (PNG·JPG·WEBP)");
    QPushButton* b_remove = testutil::find_button(&page, "선택 삭제");
    QPushButton* b_run = testutil::find_button(&page, "용량 줄이기");
};

// isHidden reports whether a widget itself was hidden, which works although the tests never show
// the page; isVisible would be false throughout.
TEST_F(OptimizePageTest, StartsWithTheDefaults) {
    EXPECT_EQ(max_w->value(), 0);
    EXPECT_EQ(fmt->currentText(), "원본유지");
    EXPECT_EQ(quality->value(), 82);
    EXPECT_TRUE(webp_lossless->isHidden());
    EXPECT_FALSE(webp_lossless->isChecked());
    EXPECT_EQ(level->currentText(), "보통");
    EXPECT_FALSE(chk_over->isChecked());
    EXPECT_EQ(folder_lbl->text(), "(원본과 같은 폴더)");
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(msg->text(), "이미지를 추가하거나 여기로 끌어다 놓으세요. (PNG·JPG·WEBP)");
}

TEST_F(OptimizePageTest, AcceptsPictureFilesByExtension) {
    const fs::path a = picture(home.file("a.png")), b = picture(home.file("b.gif"), "GIF"),
                   c = picture(home.file("c.JPG"), "JPEG"), d = picture(home.file("PHOTO.JPEG"), "JPEG");
    // The ending is matched without regard to case, and the GIF is left out silently: the message
    // counts the two files taken, not the three dropped.
    testutil::drop_urls(page, urls({a, b, c}));
    EXPECT_EQ(rows(list), QStringList({q(a), q(c)}));
    EXPECT_EQ(msg->text(), "2" + ADDED);

    // Three names ending in .png that must be refused: a folder, a file that does not exist, and
    // one with nothing before the dot. The last holds a real picture, so only its name can rule it
    // out.
    fs::create_directories(home.file("x.png"));
    picture(home.file(".png"));
    testutil::drop_urls(page, urls({home.file("x.png"), home.file("missing.png"), home.file(".png")}));
    EXPECT_EQ(msg->text(), REFUSED);
    testutil::drop_urls(page, urls({}));
    EXPECT_EQ(msg->text(), REFUSED);  // an empty list (a cancelled dialog) leaves the text
    testutil::drop_urls(page, urls({d, a}));         // the same file may be listed twice
    EXPECT_EQ(rows(list), QStringList({q(a), q(c), q(d), q(a)}));
    EXPECT_EQ(msg->text(), "2" + ADDED);

    // A web address has no local path, so it is refused despite its ending and the four rows stay.
    testutil::drop_urls(page, {QUrl("https://example.com/photo.png")});
    EXPECT_EQ(msg->text(), REFUSED);
    EXPECT_EQ(list->count(), 4);
}

TEST_F(OptimizePageTest, RemovesTickedElseSelectedItems) {
    QStringList paths;
    QList<QUrl> dropped;
    for (const char* n : {"1.png", "2.png", "3.png", "4.png", "5.png"}) {
        paths << q(picture(home.file(n)));
        dropped << QUrl::fromLocalFile(paths.back());
    }
    testutil::drop_urls(page, dropped);
    // Items 0 and 3 are ticked while 1, 2 and 4 are selected. The first click takes only the
    // ticked ones and must leave the selection of the rest alone, since the second click relies on
    // it.
    list->item(0)->setCheckState(Qt::Checked);
    list->item(3)->setCheckState(Qt::Checked);
    for (int i : {1, 2, 4}) list->item(i)->setSelected(true);
    b_remove->click();
    EXPECT_EQ(rows(list), QStringList({paths[1], paths[2], paths[4]}));
    b_remove->click();  // nothing ticked now: the selected ones go
    EXPECT_EQ(list->count(), 0);
    // With the list empty a further click must do nothing.
    b_remove->click();
    EXPECT_EQ(list->count(), 0);
}

// Hiding the box does not clear it, so the choice is still there when WEBP is picked again.
TEST_F(OptimizePageTest, ShowsTheLosslessBoxOnlyForWebp) {
    fmt->setCurrentText("WEBP");
    EXPECT_FALSE(webp_lossless->isHidden());
    webp_lossless->setChecked(true);
    fmt->setCurrentText("PNG");
    EXPECT_TRUE(webp_lossless->isHidden());
    EXPECT_TRUE(webp_lossless->isChecked());
}

TEST(OptimizeLines, FileAndTotalTexts) {
    using features::optimize::end_line;
    using features::optimize::one_line;
    EXPECT_EQ(one_line("a.png", 204800, 51200), "a.png: 200KB → 50KB  (75% 감소)");
    // Kilobytes are 1024 bytes with the fraction dropped: 1500 shows as 1 and 1000 as 0, while the
    // percentage comes from the bytes, 500 / 1500 = 33.
    EXPECT_EQ(one_line("a.png", 1500, 1000), "a.png: 1KB → 0KB  (33% 감소)");
    EXPECT_EQ(one_line("a.png", 8, 7), "a.png: 0KB → 0KB  (12% 감소)");
    // A result that grew gives a negative percentage.
    EXPECT_EQ(one_line("a.png", 100000, 110000), "a.png: 97KB → 107KB  (-10% 감소)");
    // An empty source must not lead to a division by zero.
    EXPECT_EQ(one_line("a.png", 0, 0), "a.png: 0KB → 0KB  (0% 감소)");
    EXPECT_EQ(one_line("a.jpg", 4096, 4096, true), "a.jpg: 4KB  (다시 압축해도 줄지 않아 원본 그대로)");
    // Sizes beyond 32 bits have to come through whole.
    EXPECT_EQ(one_line("big.png", 5'000'000'000, 4'000'000'000), "big.png: 4882812KB → 3906250KB  (20% 감소)");
    // 1000000 / 1024 = 976.56 is cut to 976, while the megabytes keep two decimals.
    EXPECT_EQ(end_line(1'000'000), "완료! 총 976KB (0.95MB) 절약했습니다.");
    EXPECT_EQ(end_line(5'767'168), "완료! 총 5632KB (5.50MB) 절약했습니다.");
    EXPECT_EQ(end_line(1'536), "완료! 총 1KB (0.00MB) 절약했습니다.");
    EXPECT_EQ(end_line(0), "완료! 총 0KB (0.00MB) 절약했습니다.");
}

TEST_F(OptimizePageTest, RunsEveryListedFileAndTotalsTheSaving) {
    b_run->click();
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "안내");
    EXPECT_EQ(answers.boxes[0].text, "이미지 파일을 먼저 추가해 주세요.");

    const fs::path a = picture(home.file("a.jpg"), "JPEG"), b = picture(home.file("b.png"));
    // Passes the check on the extension but cannot be decoded, so it shows that one bad file
    // neither stops the run nor raises a box.
    raster::write_file(home.file("c.png"), "not a picture");
    testutil::drop_urls(page, urls({a, b, home.file("c.png")}));
    list->item(1)->setCheckState(Qt::Checked);  // ticks choose only what is removed
    level->setCurrentIndex(0);
    // The source sizes are taken before the run to work out the expected saving.
    const int64_t a_size = int64_t(fs::file_size(a)), b_size = int64_t(fs::file_size(b));

    b_run->click();
    // No events have been handled since the click, so the page must have switched to its busy
    // state within the click itself.
    EXPECT_FALSE(b_run->isEnabled());
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(msg->text(), "압축하는 중입니다...");
    b_run->click();      // ignored while the run goes on
    testutil::drop_urls(page, urls({a}));  // not part of the running job
    // Keeps the event loop turning for up to two minutes; the button coming back marks the end of
    // the run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return b_run->isEnabled(); }, 120000));

    EXPECT_TRUE(bar->isHidden());
    // A file that did not shrink counts as zero instead of lowering the total. file_size throws if
    // a result is absent, so this also proves that both were written.
    const int64_t saved = std::max<int64_t>(0, a_size - int64_t(fs::file_size(home.file("a_min.jpg")))) +
                          std::max<int64_t>(0, b_size - int64_t(fs::file_size(home.file("b_min.png"))));
    EXPECT_EQ(msg->text(), features::optimize::end_line(saved));
    // A second job for a.jpg would have found a_min.jpg taken; the copy dropped during the run is
    // only listed, as the fourth row.
    EXPECT_FALSE(fs::exists(home.file("a_min_2.jpg")));
    EXPECT_EQ(list->count(), 4);
    EXPECT_EQ(answers.boxes.size(), 1u);  // no notice after a run
}

// A file whose name is in CP949 (배경 is b9 e8 b0 e6), dragged from a file
// manager with its bytes percent-escaped: listed with U+FFFD shown for them,
// and its "_min" result written beside it with the source's bytes in its stem.
TEST_F(OptimizePageTest, ANameThatIsNotUtf8IsListedAndItsResultNamedAfterIt) {
    // The escapes end at the dot, which is not a hex digit. The name is joined as raw bytes
    // because a trip through QString would not keep them.
    const fs::path src = picture(home.path() / "\xb9\xe8\xb0\xe6.png");
    testutil::drop_urls(page,
                        {QUrl::fromEncoded(QUrl::fromLocalFile(q(home.path())).toEncoded() + "/%B9%E8%B0%E6.png")});
    ASSERT_EQ(list->count(), 1);
    // Each of the four undecodable bytes shows as one replacement character, so the row's text
    // cannot serve as the path to open.
    EXPECT_EQ(list->item(0)->text(), q(home.path()) + "/" + QString(4, QChar(0xFFFD)) + ".png");
    level->setCurrentIndex(0);
    b_run->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b_run->isEnabled(); }, 120000));
    EXPECT_TRUE(answers.boxes.empty());
    const fs::path result = home.path() / "\xb9\xe8\xb0\xe6_min.png";
    ASSERT_TRUE(fs::is_regular_file(result));
    // The width matches the picture made above, so the result is a readable image and not just a
    // file with the right name.
    EXPECT_EQ(raster::decode_file(result).width(), 40);
    EXPECT_TRUE(fs::is_regular_file(src));
}

}  // namespace
