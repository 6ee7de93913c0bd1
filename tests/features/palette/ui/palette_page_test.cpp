#include "features/palette/ui/palette_page.h"

#include "raster/codec.h"
#include "save/savedir.h"
#include "support/gui_util.h"
#include "support/modal_answers.h"
#include "support/test_util.h"
#include "toolkit/imaging_fonts.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

using namespace features::palette;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

// Swatches in the area, row by row.
std::vector<std::vector<Swatch*>> rows_of(PalettePage& page) {
    std::vector<std::vector<Swatch*>> rows;
    for (int i = 0; i < page.sw_lay->count(); ++i)
        if (QLayout* row = page.sw_lay->itemAt(i)->layout()) {
            rows.emplace_back();
            for (int j = 0; j < row->count(); ++j)
                if (auto* s = qobject_cast<Swatch*>(row->itemAt(j)->widget())) rows.back().push_back(s);
        }
    return rows;
}

Image stripes(int n) {
    return testutil::make_image(n * 30, 20, Mode::RGB, [](int x, int) {
        const int i = x / 30;
        return Color(uint8_t(i * 40 + 4), uint8_t(250 - i * 40), uint8_t(i % 2 ? 250 : 4));
    });
}

bool wait_worker(PalettePage& page) {
    if (!page._worker) return false;
    return testutil::until_finished(*page._worker, 20000) &&
           QTest::qWaitFor([&] { return page.b_run->isEnabled(); }, 5000);
}

}  // namespace

TEST(Swatch, TextColourAndCopy) {
    EXPECT_EQ(swatch_text_color({150, 150, 150}), "#FFFFFF");  // luma exactly 150: white
    EXPECT_EQ(swatch_text_color({151, 151, 151}), "#111827");
    QString told;
    Swatch card({255, 128, 0}, [&](const QString& h) { told = h; });
    EXPECT_EQ(card.size(), QSize(118, 92));
    EXPECT_EQ(card.hexv, "#FF8000");
    QTest::mouseClick(&card, Qt::RightButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "#FF8000");
    EXPECT_EQ(told, "#FF8000");
    EXPECT_TRUE(card.styleSheet().startsWith("QFrame{background:#FF8000; border-radius:10px;"));
}

TEST(PaletteImage, BlocksAndCentredCodes) {
    const Palette six = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}, {200, 200, 0}, {0, 200, 200}};
    const Image img = palette_image(six);
    EXPECT_EQ(img.size(), cv::Size(1200, 256));
    EXPECT_EQ(img.mode(), Mode::RGB);
    EXPECT_EQ(img.pixel(600, 0), Color(10, 20, 30));
    EXPECT_EQ(img.pixel(799, 199), Color(10, 20, 30));
    EXPECT_EQ(img.pixel(800, 0), Color(200, 200, 0));
    EXPECT_EQ(img.pixel(700, 205), Color(255, 255, 255));
    // The code's ink lies in rows 215 and below and is centred under its block.
    int top = 256, left = 1200, right = -1;
    for (int y = 200; y < 256; ++y)
        for (int x = 600; x < 800; ++x)
            if (img.pixel(x, y) != Color(255, 255, 255))
                top = std::min(top, y), left = std::min(left, x), right = std::max(right, x);
    EXPECT_GE(top, 215);
    EXPECT_LT(top, 222);
    EXPECT_NEAR((left + right) / 2.0, 700, 3);
    EXPECT_FALSE(toolkit::imaging::load_korean_font(20).is_builtin());
}

TEST(PalettePage, ExtractShowCopyAndSave) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    PalettePage page;
    EXPECT_FALSE(page.b_run->isEnabled());
    EXPECT_EQ(page.count->value(), 6);
    page._set_image(stripes(8));
    EXPECT_TRUE(page.b_run->isEnabled());
    EXPECT_TRUE(page._colors.empty());  // loading starts nothing

    page.count->setValue(5);
    page.b_run->click();
    EXPECT_FALSE(page.b_run->isEnabled());
    ASSERT_TRUE(wait_worker(page));
    ASSERT_EQ(page._colors.size(), 5u);
    const auto rows = rows_of(page);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].size(), 2u);
    EXPECT_EQ(rows[2].size(), 1u);
    EXPECT_TRUE(page.msg->text().startsWith("5개 색을 뽑았습니다."));

    page.b_copy_all->click();
    QStringList codes;
    for (const Rgb& c : page._colors) codes << _hex(c);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), codes.join(", "));
    EXPECT_EQ(page.msg->text(), "전체 5개 HEX 복사됨:  " + codes.join(", "));

    rows[0][0]->mousePressEvent(nullptr);
    EXPECT_EQ(page.msg->text(), "복사됨: " + codes[0] + "  (Ctrl+V 로 붙여넣기)");

    page.b_save->click();
    const auto files = testutil::files_in(save::savedir::folder("palette", false));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(raster::decode_file(files[0]).size(), cv::Size(1000, 256));
    EXPECT_TRUE(page.msg->text().startsWith("저장 완료: "));

    // A second run replaces every card.
    page.count->setValue(2);
    page.b_run->click();
    ASSERT_TRUE(wait_worker(page));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page.findChildren<Swatch*>().size(), 2u);
}

TEST(PalettePage, AResultForAReplacedOrClearedPictureIsDropped) {
    testutil::TempHome home;
    PalettePage page;
    page._set_image(stripes(6));
    page.b_run->click();
    page._set_image(Image(40, 40, Mode::RGB, Color(9, 9, 9)));  // replaced while the run goes on
    ASSERT_TRUE(wait_worker(page));
    EXPECT_TRUE(page._colors.empty());
    EXPECT_TRUE(page.findChildren<Swatch*>().empty());

    page.b_run->click();
    page.clear();
    ASSERT_TRUE(wait_worker(page));
    EXPECT_TRUE(page._colors.empty());
    EXPECT_TRUE(page.b_run->isEnabled());  // enabled, though pressing it does nothing without a picture
    page.b_run->click();
    EXPECT_EQ(page.msg->text(), "");
}

TEST(PalettePage, FailureKeepsTheEarlierPaletteAndPasteWithoutImageSaysSo) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    PalettePage page;
    page._set_image(stripes(4));
    page._rendered({{1, 2, 3}, {4, 5, 6}});
    page._render_fail("boom");
    EXPECT_EQ(page._colors.size(), 2u);
    EXPECT_TRUE(page.b_copy_all->isEnabled());
    EXPECT_EQ(page.msg->text(), "");
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "실패");
    EXPECT_EQ(answers.boxes[0].text, "색을 뽑지 못했습니다.\nboom");

    QGuiApplication::clipboard()->clear();
    page._paste();
    EXPECT_EQ(page.msg->text(), "클립보드에 이미지가 없습니다. 캡처 후 다시 시도하세요.");
    page.clear();
    EXPECT_FALSE(page.b_save->isEnabled());
    EXPECT_EQ(page.preview->text(), "이미지를 열거나 여기로 끌어다 놓으세요 (Ctrl+V 붙여넣기도 됩니다)");
}
