#include "features/optimize/ui/optimize_page.h"

#include "raster/codec.h"
#include "support/drops.h"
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

fs::path picture(const fs::path& path, const std::string& format = "PNG") {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> v(0, 255);
    const Image img = testutil::make_image(40, 30, Mode::RGB, [&](int x, int) {
        return x < 20 ? Color(250, 250, 250) : Color(uint8_t(v(rng)), uint8_t(v(rng)), 9);
    });
    raster::save(img, path, {.format = format, .quality = 100}, raster::WriteMode::Replace);
    return path;
}

QStringList rows(const OptimizePage& page) {
    QStringList out;
    for (int i = 0; i < page.list->count(); ++i) out << page.list->item(i)->text();
    return out;
}

const QString ADDED = QStringLiteral("개 추가됨. 옵션을 고르고 [용량 줄이기]를 누르세요.");
const QString REFUSED = QStringLiteral("이미지 파일(PNG·JPG·WEBP·BMP)만 추가할 수 있습니다.");

class OptimizePageTest : public ::testing::Test {
protected:
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    OptimizePage page;
};

TEST_F(OptimizePageTest, StartsWithTheDefaults) {
    EXPECT_EQ(page.max_w->value(), 0);
    EXPECT_EQ(page.fmt->currentText(), "원본유지");
    EXPECT_EQ(page.quality->value(), 82);
    EXPECT_TRUE(page.webp_lossless->isHidden());
    EXPECT_FALSE(page.webp_lossless->isChecked());
    EXPECT_EQ(page.level->currentText(), "보통");
    EXPECT_FALSE(page.chk_over->isChecked());
    EXPECT_EQ(page.folder_lbl->text(), "(원본과 같은 폴더)");
    EXPECT_TRUE(page.bar->isHidden());
    EXPECT_EQ(page.msg->text(), "이미지를 추가하거나 여기로 끌어다 놓으세요. (PNG·JPG·WEBP)");
}

TEST_F(OptimizePageTest, AcceptsPictureFilesByExtension) {
    const fs::path a = picture(home.file("a.png")), b = picture(home.file("b.gif"), "GIF"),
                   c = picture(home.file("c.JPG"), "JPEG"), d = picture(home.file("PHOTO.JPEG"), "JPEG");
    page._add_paths({q(a), q(b), q(c)});
    EXPECT_EQ(rows(page), QStringList({q(a), q(c)}));
    EXPECT_EQ(page.msg->text(), "2" + ADDED);

    fs::create_directories(home.file("x.png"));
    picture(home.file(".png"));
    page._add_paths({q(home.file("x.png")), q(home.file("missing.png")), q(home.file(".png"))});
    EXPECT_EQ(page.msg->text(), REFUSED);
    page._add_paths({});
    EXPECT_EQ(page.msg->text(), REFUSED);  // an empty list (a cancelled dialog) leaves the text
    page._add_paths({q(d), q(a)});         // the same file may be listed twice
    EXPECT_EQ(rows(page), QStringList({q(a), q(c), q(d), q(a)}));
    EXPECT_EQ(page.msg->text(), "2" + ADDED);

    testutil::drop_urls(page, {QUrl("https://example.com/photo.png")});
    EXPECT_EQ(page.msg->text(), REFUSED);
    EXPECT_EQ(page.list->count(), 4);
}

TEST_F(OptimizePageTest, RemovesTickedElseSelectedItems) {
    QStringList paths;
    for (const char* n : {"1.png", "2.png", "3.png", "4.png", "5.png"}) paths << q(picture(home.file(n)));
    page._add_paths(paths);
    page.list->item(0)->setCheckState(Qt::Checked);
    page.list->item(3)->setCheckState(Qt::Checked);
    for (int i : {1, 2, 4}) page.list->item(i)->setSelected(true);
    page._remove();
    EXPECT_EQ(rows(page), QStringList({paths[1], paths[2], paths[4]}));
    page._remove();  // nothing ticked now: the selected ones go
    EXPECT_EQ(page.list->count(), 0);
    page._remove();
    EXPECT_EQ(page.list->count(), 0);
}

TEST_F(OptimizePageTest, ShowsTheLosslessBoxOnlyForWebp) {
    page.fmt->setCurrentText("WEBP");
    EXPECT_FALSE(page.webp_lossless->isHidden());
    page.webp_lossless->setChecked(true);
    page.fmt->setCurrentText("PNG");
    EXPECT_TRUE(page.webp_lossless->isHidden());
    EXPECT_TRUE(page.webp_lossless->isChecked());
}

TEST(OptimizeLines, FileAndTotalTexts) {
    using features::optimize::end_line;
    using features::optimize::one_line;
    EXPECT_EQ(one_line("a.png", 204800, 51200), "a.png: 200KB → 50KB  (75% 감소)");
    EXPECT_EQ(one_line("a.png", 1500, 1000), "a.png: 1KB → 0KB  (33% 감소)");
    EXPECT_EQ(one_line("a.png", 8, 7), "a.png: 0KB → 0KB  (12% 감소)");
    EXPECT_EQ(one_line("a.png", 100000, 110000), "a.png: 97KB → 107KB  (-10% 감소)");
    EXPECT_EQ(one_line("a.png", 0, 0), "a.png: 0KB → 0KB  (0% 감소)");
    EXPECT_EQ(one_line("a.jpg", 4096, 4096, true), "a.jpg: 4KB  (다시 압축해도 줄지 않아 원본 그대로)");
    EXPECT_EQ(one_line("big.png", 5'000'000'000, 4'000'000'000), "big.png: 4882812KB → 3906250KB  (20% 감소)");
    EXPECT_EQ(end_line(1'000'000), "완료! 총 976KB (0.95MB) 절약했습니다.");
    EXPECT_EQ(end_line(5'767'168), "완료! 총 5632KB (5.50MB) 절약했습니다.");
    EXPECT_EQ(end_line(1'536), "완료! 총 1KB (0.00MB) 절약했습니다.");
    EXPECT_EQ(end_line(0), "완료! 총 0KB (0.00MB) 절약했습니다.");
}

TEST_F(OptimizePageTest, RunsEveryListedFileAndTotalsTheSaving) {
    page._run();
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "안내");
    EXPECT_EQ(answers.boxes[0].text, "이미지 파일을 먼저 추가해 주세요.");

    const fs::path a = picture(home.file("a.jpg"), "JPEG"), b = picture(home.file("b.png"));
    raster::write_file(home.file("c.png"), "not a picture");
    page._add_paths({q(a), q(b), q(home.file("c.png"))});
    page.list->item(1)->setCheckState(Qt::Checked);  // ticks choose only what is removed
    page.level->setCurrentIndex(0);
    const int64_t a_size = int64_t(fs::file_size(a)), b_size = int64_t(fs::file_size(b));

    page.b_run->click();
    EXPECT_FALSE(page.b_run->isEnabled());
    EXPECT_FALSE(page.bar->isHidden());
    EXPECT_EQ(page.msg->text(), "압축하는 중입니다...");
    page.b_run->click();      // ignored while the run goes on
    page._add_paths({q(a)});  // not part of the running job
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.b_run->isEnabled(); }, 120000));

    EXPECT_TRUE(page.bar->isHidden());
    const int64_t saved = std::max<int64_t>(0, a_size - int64_t(fs::file_size(home.file("a_min.jpg")))) +
                          std::max<int64_t>(0, b_size - int64_t(fs::file_size(home.file("b_min.png"))));
    EXPECT_EQ(page._saved, saved);
    EXPECT_EQ(page.msg->text(), features::optimize::end_line(saved));
    EXPECT_FALSE(fs::exists(home.file("a_min_2.jpg")));
    EXPECT_EQ(page.list->count(), 4);
    EXPECT_EQ(answers.boxes.size(), 1u);  // no notice after a run
}

}  // namespace
