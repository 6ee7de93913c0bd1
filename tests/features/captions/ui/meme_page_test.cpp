/*
 * Drives the caption page through its real widgets and checks the items, preview, messages and
 * saved files that result. Pictures arrive by clipboard, file dialog or drop and become
 * page.base(); edits in a row change the matching entry of page.items(), and the preview and the
 * save both draw from the two. Dialog answers are queued in ModalAnswers before the action that
 * opens the dialog, and message boxes are collected there. Opening files and saving run as jobs,
 * so a test waits for them before it looks at the result.
 */
#include "features/captions/ui/meme_page.h"

#include "toolkit/imaging_qt.h"
#include "raster/codec.h"
#include "raster/convert.h"
#include "raster/geometry.h"
#include "save/savedir.h"

#include "support/drops.h"
#include "support/gui_util.h"
#include "support/modal_answers.h"
#include "support/phone_photo.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <fstream>

using features::captions::MemePage;
using features::captions::Place;
using features::captions::Shape;
using features::captions::Size;
using raster::Color;
using raster::Image;
using raster::Mode;
namespace fs = std::filesystem;

namespace {

Image texture(int w, int h) {
    return testutil::make_image(w, h, Mode::RGB,
                                [](int x, int y) { return Color(uint8_t(x * 3), uint8_t(y * 2), uint8_t(x ^ y)); });
}

// The controls of one caption row, in layout order.
struct RowControls {
    // Borrowed pointers into the row's widgets: fetch them again with row() after rows are added
    // or removed, since the indexes shift and a removed row's controls must not be used.
    QLineEdit* edit;
    QPushButton* color;
    QComboBox *font, *shape, *size, *pos;
    QPushButton* remove;
    explicit RowControls(QFrame* row) {
        edit = row->findChild<QLineEdit*>();
        const auto buttons = row->findChildren<QPushButton*>();
        const auto boxes = row->findChildren<QComboBox*>();
        // Controls are told apart by their position among the row's children, so a button or combo
        // box added to the row, or a new order, shifts these indexes.
        color = buttons.at(0);
        remove = buttons.at(1);
        font = boxes.at(0), shape = boxes.at(1), size = boxes.at(2), pos = boxes.at(3);
    }
};

RowControls row(const MemePage& page, size_t i) { return RowControls(page.rows().at(i)); }

QLabel* preview(const MemePage& page) { return page.findChild<QLabel*>("preview"); }

void click(MemePage& page, const QString& text) {
    QPushButton* b = testutil::find_button(&page, text);
    // A failed ASSERT leaves this helper but not the calling test, which goes on without the
    // click.
    ASSERT_TRUE(b) << text.toStdString();
    b->click();
}

void rotate(MemePage& page, bool clockwise) { click(page, clockwise ? "↻" : "↺"); }

// The tests that call this create a TempHome first and expect exact file counts, so files left
// from elsewhere would break them.
std::vector<fs::path> saved_files() { return testutil::files_in(save::savedir::folder("meme", false)); }

}  // namespace

TEST(MemePageTest, NewPageHasTwoStartingRows) {
    MemePage page;
    EXPECT_FALSE(page.base());
    EXPECT_EQ(preview(page)->text(), "이미지를 붙여넣거나 파일을 열어주세요.");
    EXPECT_TRUE(page.status_text().isEmpty());
    ASSERT_EQ(page.rows().size(), 2u);
    const char* positions[] = {"상단", "하단"};
    const Place places[] = {Place::Top, Place::Bottom};
    for (size_t i = 0; i < 2; ++i) {
        const RowControls c = row(page, i);
        EXPECT_TRUE(c.edit->text().isEmpty());
        EXPECT_EQ(c.edit->placeholderText(), "자막/제목/말풍선 글자");
        EXPECT_TRUE(
            c.color->styleSheet().startsWith("background:rgb(255, 255, 255);color:#000;border:1px solid #E5EAF1;"));
        EXPECT_EQ(c.font->currentText(), "기본(맑은 고딕 굵게)");
        EXPECT_EQ(c.shape->currentText(), "자막");
        EXPECT_EQ(c.shape->count(), 7);
        EXPECT_EQ(c.size->currentText(), "보통");
        EXPECT_EQ(c.pos->currentText(), positions[i]);
        EXPECT_EQ(c.pos->count(), 9);
        // Row i of the page and entry i of items() describe the same caption.
        EXPECT_EQ(page.items()[i].position, places[i]);
        // The default font is stored as an empty path, not as the path of a particular font.
        EXPECT_TRUE(page.items()[i].font.empty());
    }
}

TEST(MemePageTest, ColourSwatchTextFollowsLuminance) {
    testutil::ModalAnswers answers;
    MemePage page;
    QPushButton* b = row(page, 0).color;
    struct Case {
        Color c;
        const char* text;
    };
    // For greys the switch lies between 140 and 141. Pure green has a plain mean of 85 and still
    // gets black text, so the channels are weighted and green counts heavily.
    for (const Case& k :
         {Case{Color(255, 255, 255), "#000"}, Case{Color(0, 0, 0), "#fff"}, Case{Color(140, 140, 140), "#fff"},
          Case{Color(141, 141, 141), "#000"}, Case{Color(0, 255, 0), "#000"}}) {
        // Queued before the click, because the modal dialog would otherwise have no answer to
        // return.
        answers.next_color(QColor(k.c.r, k.c.g, k.c.b));
        b->click();
        EXPECT_EQ(b->styleSheet(), QString("background:rgb(%1, %2, %3);color:%4;border:1px solid #E5EAF1;"
                                           "border-radius:6px;padding:6px 2px;")
                                       .arg(k.c.r)
                                       .arg(k.c.g)
                                       .arg(k.c.b)
                                       .arg(k.text));
    }
    EXPECT_EQ(answers.pending(), 0u);
}

TEST(MemePageTest, RowsAddRemoveAndEdit) {
    testutil::ModalAnswers answers;
    MemePage page;
    // Row 0 is the top caption, so the survivor must be the bottom one; removing it as well is
    // refused with a status message.
    row(page, 0).remove->click();
    ASSERT_EQ(page.rows().size(), 1u);
    EXPECT_EQ(page.items()[0].position, Place::Bottom);
    row(page, 0).remove->click();
    EXPECT_EQ(page.rows().size(), 1u);
    EXPECT_EQ(page.status_text(), "자막은 최소 1개는 있어야 합니다.");

    click(page, "＋ 자막 추가");
    ASSERT_EQ(page.rows().size(), 2u);
    // Taken after the row was added; index 1 is now the new row, which starts at the bottom like
    // the one before it.
    RowControls c = row(page, 1);
    EXPECT_EQ(c.pos->currentText(), "하단");

    c.edit->setText("  자막 ");
    c.shape->setCurrentText("생각풍선");
    c.size->setCurrentText("크게");
    c.pos->setCurrentText("우상");
    // The last entry of the box must match the last of FONT_CHOICES(), so box and list share one
    // order; index 0 is the default with its empty path.
    c.font->setCurrentIndex(c.font->count() - 1);
    const auto it = page.items()[1];
    EXPECT_EQ(it.text, "  자막 ") << "stored as typed";
    EXPECT_EQ(it.shape, Shape::Thought);
    EXPECT_EQ(it.size, Size::Large);
    EXPECT_EQ(it.position, Place::TopRight);
    EXPECT_EQ(it.font, features::captions::FONT_CHOICES().back().path);
    c.font->setCurrentIndex(0);
    EXPECT_TRUE(page.items()[1].font.empty());

    answers.next_color(QColor(10, 200, 30));
    c.color->click();
    EXPECT_EQ(page.items()[1].color, Color(10, 200, 30));
    EXPECT_TRUE(c.color->styleSheet().startsWith("background:rgb(10, 200, 30);color:#fff;"));
    // An invalid QColor is what Qt's colour dialog returns when it is cancelled.
    answers.next_color(QColor());
    c.color->click();
    EXPECT_EQ(page.items()[1].color, Color(10, 200, 30)) << "a cancelled dialog keeps the colour";
    EXPECT_EQ(answers.pending(), 0u);
}

TEST(MemePageTest, PreviewFollowsEveryEditAndFitsTheView) {
    testutil::ModalAnswers answers;
    MemePage page;
    // The preview is scaled to its label, so the page needs a real size and a completed layout
    // before the view is measured.
    page.resize(1000, 800);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    // Text on the clipboard is no picture: paste reports it in a box and the test goes on with an
    // image.
    QGuiApplication::clipboard()->setText("words");
    page.paste();
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].text, "클립보드에 이미지가 없습니다.");

    QGuiApplication::clipboard()->setImage(toolkit::imaging::pil_to_qpixmap_fast(texture(120, 80)).toImage());
    page.paste();
    ASSERT_TRUE(page.base());
    const QSize view = preview(page)->contentsRect().size();
    const QPixmap first = preview(page)->pixmap();
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first.width() == view.width() || first.height() == view.height()) << "enlarged to fit";
    // 120 / 80 = 1.5. The tolerance covers the rounding of the scaled sides to whole pixels.
    EXPECT_NEAR(double(first.width()) / first.height(), 1.5, 0.02);

    RowControls c = row(page, 1);
    c.edit->setText("   ");
    // Read straight after setText with no event loop in between, so the render has to happen
    // within the edit itself. A delayed preview would fail the comparisons below.
    EXPECT_EQ(preview(page)->pixmap().toImage(), first.toImage()) << "blank text draws nothing";
    c.edit->setText("A");
    const QImage one = preview(page)->pixmap().toImage();
    EXPECT_NE(one, first.toImage());
    c.edit->setText("AB");
    EXPECT_NE(preview(page)->pixmap().toImage(), one) << "every keystroke renders";
}

// A phone photo with its captions keeps its Display P3 profile; the file
// carries no EXIF, so no location.
TEST(MemePageTest, SavesKeepTheColourProfileAndNoLocation) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    MemePage page;
    testutil::drop_urls(page, {QUrl::fromLocalFile(QString::fromStdString(
                                  testutil::write_phone_photo(home.file("phone.jpg"), 300, 200).string()))});
    ASSERT_TRUE(testutil::until_jobs_end());
    ASSERT_TRUE(page.base());
    // Rotating first makes the profile survive both the turned picture and the caption render
    // before it reaches the file.
    rotate(page, true);
    row(page, 0).edit->setText("위 자막");
    page.save();
    EXPECT_TRUE(testutil::wait_saved(&page));
    const auto saved = saved_files();
    ASSERT_EQ(saved.size(), 1u);
    testutil::expect_keeps_p3(saved[0]);
    testutil::expect_no_location(saved[0], false);
}

TEST(MemePageTest, RotateOpenDropAndSave) {
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    MemePage page;
    // With no picture loaded, rotate and save each answer with a box of their own, and these two
    // are the first in the list.
    rotate(page, true);
    page.save();
    EXPECT_TRUE(testutil::wait_saved(&page));
    ASSERT_EQ(answers.boxes.size(), 2u);
    EXPECT_EQ(answers.boxes[0].title, "회전");
    EXPECT_EQ(answers.boxes[0].text, "먼저 사진을 붙여넣거나 열어 주세요.");
    EXPECT_EQ(answers.boxes[1].text, "먼저 이미지를 열어주세요.");

    const Image pic = texture(90, 60);
    const fs::path png = home.file("PIC.PNG"), txt = home.file("a.txt"), bad = home.file("bad.png");
    raster::save(pic, png, {});
    std::ofstream(txt) << "text";
    std::ofstream(bad) << "not a picture";

    answers.next_file(QString::fromStdString(bad.string()));
    page.open_file();
    ASSERT_TRUE(testutil::until_jobs_end());
    EXPECT_EQ(answers.boxes.back().title, "열기");
    EXPECT_EQ(answers.boxes.back().text, "이미지를 열 수 없습니다.");
    EXPECT_FALSE(page.base());

    // The order matters: a text file and a broken picture come before the good one, so the drop
    // must pass over both to reach it. The upper-case PNG extension has to be accepted too.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(txt.string())),
                   QUrl::fromLocalFile(QString::fromStdString(bad.string())),
                   QUrl::fromLocalFile(QString::fromStdString(png.string()))});
    testutil::drop_mime(page, files);
    ASSERT_TRUE(testutil::until_jobs_end());
    ASSERT_TRUE(page.base());
    EXPECT_TRUE(raster::pixels_equal(raster::convert(*page.base(), Mode::RGB), pic));

    QMimeData both;
    both.setImageData(toolkit::imaging::pil_to_qpixmap_fast(texture(30, 20)).toImage());
    both.setUrls({QUrl::fromLocalFile(QString::fromStdString(png.string()))});
    testutil::drop_mime(page, both);
    // Checked without waiting for jobs: image data in the drop is taken at once, whereas dropped
    // files are decoded in a job. The width of 30 tells it from the 90 of the file.
    EXPECT_EQ(page.base()->width(), 30) << "image data wins over files";

    answers.next_file(QString::fromStdString(png.string()));
    page.open_file();
    ASSERT_TRUE(testutil::until_jobs_end());
    EXPECT_EQ(page.base()->width(), 90);
    const Image before = page.base()->clone();
    rotate(page, true);
    EXPECT_EQ(page.base()->width(), 60);
    // A clockwise turn makes 90 x 60 into 60 x 90 and carries the top left pixel to the top right,
    // x = 59.
    EXPECT_EQ(page.base()->pixel(59, 0), before.pixel(0, 0)) << "clockwise";
    rotate(page, false);
    // The turn back restores the same pixels, so rotating must not resample.
    EXPECT_TRUE(raster::pixels_equal(*page.base(), before));

    row(page, 0).edit->setText("위 자막");
    row(page, 1).shape->setCurrentText("말풍선↑");
    row(page, 1).edit->setText("말풍선");
    // Earlier steps have left boxes in the list, so the two saves are counted from here.
    const size_t shown = answers.boxes.size();
    QPushButton* save_button = testutil::find_button(&page, "저장");
    page.save();
    EXPECT_FALSE(save_button->isEnabled()) << "the render and the write run off the GUI thread";
    EXPECT_TRUE(testutil::wait_saved(&page));
    EXPECT_TRUE(save_button->isEnabled());
    // Saving the same picture again must give a second file and not replace the first.
    page.save();
    EXPECT_TRUE(testutil::wait_saved(&page));
    const auto saved = saved_files();
    ASSERT_EQ(saved.size(), 2u);
    ASSERT_EQ(answers.boxes.size(), shown + 2);
    // The last box belongs to the second save, so this relies on files_in listing the later file
    // second.
    const QString path = QString::fromStdString(saved[1].string());
    const QString name = QString::fromStdString(saved[1].filename().string());
    EXPECT_TRUE(name.startsWith("자막_"));
    EXPECT_EQ(answers.boxes.back().title, "완료");
    EXPECT_EQ(answers.boxes.back().text, "저장했습니다: " + name + "\n" + path);
    EXPECT_EQ(page.status_text(), "저장했습니다: " + name);
    // The first file is compared with a fresh render of the current base and items, which holds
    // because nothing was edited after the saves.
    const Image written = raster::decode_file(saved[0]);
    // An opaque picture is stored without its alpha band; the pixels are the same.
    EXPECT_TRUE(raster::pixels_equal(raster::convert(written, raster::Mode::RGBA),
                                     raster::convert(features::captions::render_captions(*page.base(), page.items()),
                                                     raster::Mode::RGBA)))
        << "the full-size render, whatever the view's size";
}
