#include "features/batch/ui/batch_page.h"

#include "core/paths.h"
#include "raster/codec.h"
#include "save/savedir.h"
#include "support/drops.h"
#include "support/gui_util.h"
#include "support/modal_answers.h"
#include "support/test_util.h"
#include "toolkit/imaging_qt.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;
using features::batch::BatchPage;
using raster::Color;
using raster::Image;
using raster::Mode;

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

fs::path picture(const fs::path& path, const std::string& format = "PNG") {
    raster::save(Image(24, 16, Mode::RGB, Color(10, 120, 220)), path, {.format = format}, raster::WriteMode::Replace);
    return path;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

QStringList rows(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

QStringList label_texts(const QWidget& page) {
    QStringList texts;
    for (QLabel* l : page.findChildren<QLabel*>()) texts << l->text();
    return texts;
}

class BatchPageTest : public ::testing::Test {
protected:
    testutil::TempHome home;
    testutil::ModalAnswers answers;
    BatchPage page;
    fs::path src = home.file("src");
    fs::path out = home.file("out");
    QListWidget* list = page.findChild<QListWidget*>("files");
    QSpinBox* height = page.findChild<QSpinBox*>("height");
    QComboBox* fmt = page.findChild<QComboBox*>("format");
    QSpinBox* quality = page.findChild<QSpinBox*>("quality");
    QSpinBox* border = page.findChild<QSpinBox*>("border");
    QCheckBox* flip = page.findChild<QCheckBox*>("flip");
    QCheckBox* wm_chk = page.findChild<QCheckBox*>("watermark");
    QLineEdit* wm_edit = page.findChild<QLineEdit*>("watermark_source");
    QComboBox* wm_pos = page.findChild<QComboBox*>("watermark_position");
    QLineEdit* keyword = page.findChild<QLineEdit*>("keyword");
    QLineEdit* folder = page.findChild<QLineEdit*>("folder");
    QProgressBar* bar = page.findChild<QProgressBar*>("progress");
    QLabel* count = testutil::find_label(&page, "0개");
    QPushButton* process_btn = testutil::find_button(&page, "일괄 처리");

    // Files as the list takes them: dropped (missing and odd ones included).
    void add(const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
        testutil::drop_urls(page, urls);
    }
    // Picture data dropped onto the page, as from a browser.
    void add_pil(const Image& img) {
        QMimeData drop;
        drop.setImageData(toolkit::imaging::pil_to_qimage(img));
        testutil::drop_mime(page, drop);
    }
    void press(const char* text) { testutil::find_button(&page, text)->click(); }

    void SetUp() override {
        fs::create_directories(src);
        folder->setText(q(out));
    }
    void TearDown() override { press("전체 삭제"); }

    // Presses "일괄 처리" and waits for the end message.
    void run_to_end() {
        const size_t boxes = answers.boxes.size();
        process_btn->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers.boxes.size() > boxes; }, 120000));
    }
};

// The quality's label names the format it acts on.
TEST_F(BatchPageTest, QualityLabelNamesTheChosenFormat) {
    auto* label = page.findChild<QLabel*>("quality_label");
    ASSERT_TRUE(label);
    const std::pair<QString, QString> cases[] = {
        {"JPG", "JPG 품질"}, {"WEBP", "WEBP 품질"}, {"PNG", "품질"}, {"원본유지", "품질"}};
    for (const auto& [format, text] : cases) {
        fmt->setCurrentText(format);
        ASSERT_EQ(fmt->currentText(), format);
        EXPECT_EQ(label->text(), text) << format.toStdString();
    }
}

TEST_F(BatchPageTest, StartsWithTheDefaults) {
    EXPECT_EQ(height->value(), 0);
    EXPECT_EQ(fmt->currentText(), "원본유지");
    EXPECT_EQ(quality->value(), 88);
    EXPECT_EQ(border->value(), 0);
    EXPECT_FALSE(flip->isChecked());
    EXPECT_FALSE(wm_chk->isChecked());
    EXPECT_EQ(wm_pos->currentText(), "오른쪽 아래");
    EXPECT_TRUE(keyword->text().isEmpty());
    EXPECT_EQ(core::paths::to_path(BatchPage().findChild<QLineEdit*>("folder")->text()),
              save::savedir::folder("batch", false));
    EXPECT_EQ(count->text(), "0개");
    EXPECT_TRUE(bar->isHidden());
}

// The capture key the texts name is the desktop's own, not the Windows one.
TEST_F(BatchPageTest, NamesTheDesktopsCaptureKey) {
    QStringList texts;
    for (QLabel* l : page.findChildren<QLabel*>()) texts << l->text();
    QApplication::clipboard()->clear();
    press("붙여넣기");
    for (const auto& b : answers.boxes) texts << b.text;
    EXPECT_FALSE(texts.join("\n").contains("Win+")) << texts.join("\n").toStdString();
    EXPECT_EQ(texts.filter("Print Screen(PrtSc) 키로 캡처").size(), 2);
}

TEST_F(BatchPageTest, FolderFieldFollowsANewSaveRoot) {
    BatchPage open;
    save::savedir::set_root(home.file("새 저장 폴더"));
    EXPECT_EQ(open.findChild<QLineEdit*>("folder")->text().toStdString(), (home.file("새 저장 폴더") / "사진" / "일괄배치").string());
}

TEST_F(BatchPageTest, AddsOnlyNewPictureFiles) {
    const fs::path a = picture(src / "a.png"), b = picture(src / "B.JPG", "JPEG");
    raster::write_file(src / "notes.txt", "text");
    fs::create_directories(src / "folder.png");
    add({q(a), q(b), q(src / "notes.txt"), q(src / "folder.png"), q(src / "missing.png"), q(a), ""});
    add({q(a)});
    EXPECT_EQ(page.files(), QStringList({q(a), q(b)}));
    ASSERT_EQ(rows(list), QStringList({"a.png", "B.JPG"}));
    EXPECT_EQ(count->text(), "2개");
    EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(list->item(0)->flags() & Qt::ItemIsUserCheckable);
}

TEST_F(BatchPageTest, DropsTakeFilesAndOneLevelOfFolders) {
    const fs::path a = picture(src / "a.png"), b = picture(src / "b.webp", "WEBP");
    const fs::path dir = home.file("dropped");
    fs::create_directories(dir / "inner");
    // Made out of name order on a fresh folder: the system's listing order is its own.
    picture(dir / "y10.jpg", "JPEG");
    picture(dir / "inner" / "deep.png");
    picture(dir / "Y9.png");
    raster::write_file(dir / "readme.txt", "text");
    picture(dir / "x.png");
    // Files dropped one by one keep the drop's order; the folder's come by name.
    testutil::drop_urls(page, {QUrl::fromLocalFile(q(b)), QUrl::fromLocalFile(q(dir)), QUrl::fromLocalFile(q(a))});
    EXPECT_EQ(page.files(), QStringList({q(b), q(dir) + "/x.png", q(dir) + "/Y9.png", q(dir) + "/y10.jpg", q(a)}));
}

// A folder taken whole is listed by name as a file manager shows it, so that a
// keyword's numbers follow the photos' own order.
TEST_F(BatchPageTest, AddsAFolderInNameOrder) {
    const fs::path dir = home.file("camera");
    fs::create_directories(dir);
    for (const char* name : {"IMG_0033.jpg", "img_10.png", "IMG_2.png", "IMG_0010.JPG", "a.webp", "IMG_1.png"})
        picture(dir / name, std::string(name).ends_with("png") ? "PNG" : std::string(name).ends_with("webp") ? "WEBP" : "JPEG");
    answers.next_file(q(dir));
    press("폴더 추가");
    EXPECT_EQ(answers.pending(), 0u);
    EXPECT_EQ(rows(list), QStringList({"a.webp", "IMG_1.png", "IMG_2.png", "IMG_0010.JPG", "img_10.png", "IMG_0033.jpg"}));

    keyword->setText("여행");
    run_to_end();
    EXPECT_EQ(answers.boxes.back().text, "6개 완료, 0개 실패\n" + q(out));
    // 여행4 is IMG_0010 (a JPEG); 여행6, IMG_0033, the last.
    EXPECT_EQ(names_in(out), (std::set<std::string>{"여행1.webp", "여행2.png", "여행3.png", "여행4.jpg", "여행5.png", "여행6.jpg"}));
}

// A folder unpacked from an archive made on another system: a name in CP949
// (배경 is b9 e8 b0 e6) beside a UTF-8 one. Both are added and shown, and the
// results keep the source's own bytes in their names; a file manager's drag of
// the CP949 file (its bytes percent-escaped) reaches it too.
TEST_F(BatchPageTest, NamesThatAreNotUtf8AreAddedAndConverted) {
    const fs::path dir = home.file("unpacked");
    fs::create_directories(dir);
    const fs::path cp949 = picture(dir / fs::path("\xb9\xe8\xb0\xe6.png"));
    picture(dir / core::paths::to_path_utf8("배경.jpg"), "JPEG");
    answers.next_file(q(dir));
    press("폴더 추가");
    EXPECT_TRUE(answers.boxes.empty()) << answers.last_text().toStdString();
    EXPECT_EQ(rows(list), QStringList({"배경.jpg", QString(4, QChar(0xFFFD)) + ".png"}));

    run_to_end();
    EXPECT_EQ(answers.boxes.back().text, "2개 완료, 0개 실패\n" + q(out));
    EXPECT_EQ(names_in(out), (std::set<std::string>{"\xb9\xe8\xb0\xe6.png", "배경.jpg"}));
    EXPECT_EQ(raster::decode_file(out / "\xb9\xe8\xb0\xe6.png").width(), 24);

    press("전체 삭제");
    testutil::drop_urls(page, {QUrl::fromEncoded(QUrl::fromLocalFile(q(dir)).toEncoded() + "/%B9%E8%B0%E6.png")});
    ASSERT_EQ(page.files().size(), 1);
    EXPECT_EQ(core::paths::to_path(page.files()[0]), cp949);
}

TEST_F(BatchPageTest, PastedPicturesBecomeTemporaryFiles) {
    // A drop of picture data with a web address: one pasted entry, nothing else.
    QMimeData drop;
    drop.setImageData(QImage(20, 10, QImage::Format_RGB32));
    drop.setUrls({QUrl("https://example.com/a.png")});
    EXPECT_TRUE(testutil::drag_accepted(page, drop));
    QDropEvent ev(QPointF(5, 5), Qt::CopyAction, &drop, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&page, &ev);
    ASSERT_EQ(page.files().size(), 1);

    // The Paste key with a picture on the clipboard.
    QImage shot(30, 20, QImage::Format_ARGB32);
    shot.fill(QColor(200, 10, 10, 128));
    QGuiApplication::clipboard()->setImage(shot);
    press("붙여넣기");
    ASSERT_EQ(page.files().size(), 2);
    EXPECT_EQ(page.pasted_files(), page.files());
    for (const QString& path : page.files()) {
        const QFileInfo info(path);
        EXPECT_TRUE(info.fileName().contains(QRegularExpression("^paste_[0-9a-f]{8}\\.png$"))) << path.toStdString();
        EXPECT_EQ(core::paths::to_path(info.dir().path()), features::batch::detail::paste_dir());
    }
    const Image pasted = raster::decode_file(page.files()[1].toStdString());
    EXPECT_EQ(pasted.mode(), Mode::RGBA);
    EXPECT_EQ(pasted.pixel(3, 3), Color(200, 10, 10, 128));

    // Copied files: their pictures; copied text: a note; a copied folder: nothing at all.
    const fs::path a = picture(src / "a.png");
    auto* files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(q(a)), QUrl::fromLocalFile(q(src / "notes.txt"))});
    QGuiApplication::clipboard()->setMimeData(files);
    press("붙여넣기");
    EXPECT_EQ(page.files().size(), 3);
    auto* folder = new QMimeData;
    folder->setUrls({QUrl::fromLocalFile(q(src))});
    QGuiApplication::clipboard()->setMimeData(folder);
    press("붙여넣기");
    EXPECT_EQ(page.files().size(), 3);
    EXPECT_TRUE(answers.boxes.empty());
    QGuiApplication::clipboard()->setText("just text");
    press("붙여넣기");
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "붙여넣기");
    EXPECT_EQ(page.files().size(), 3);
}

TEST_F(BatchPageTest, RemovesTickedElseHighlightedRowsAndOnlyItsOwnFiles) {
    const fs::path a = picture(src / "a.png"), b = picture(src / "b.png"), c = picture(src / "c.png"),
                   d = picture(src / "d.png");
    add({q(a), q(b), q(c), q(d)});
    add_pil(Image(8, 8, Mode::RGB, Color(1, 2, 3)));
    ASSERT_EQ(list->count(), 5);
    const QString temp = page.files().last();

    list->item(1)->setCheckState(Qt::Checked);
    list->item(4)->setCheckState(Qt::Checked);
    list->item(0)->setSelected(true);
    list->item(2)->setSelected(true);
    press("선택 삭제");
    EXPECT_EQ(page.files(), QStringList({q(a), q(c), q(d)}));
    ASSERT_EQ(rows(list), QStringList({"a.png", "c.png", "d.png"}));
    EXPECT_FALSE(QFileInfo::exists(temp));
    // Its folder held nothing else: no empty folder of ours stays behind.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(temp).path()));
    EXPECT_TRUE(page.pasted_files().isEmpty());
    EXPECT_TRUE(fs::exists(b));  // a file from disk is never touched

    list->clearSelection();
    list->item(2)->setSelected(true);
    press("선택 삭제");
    EXPECT_EQ(page.files(), QStringList({q(a), q(c)}));
    list->clearSelection();
    press("선택 삭제");
    EXPECT_EQ(page.files().size(), 2);
    EXPECT_EQ(count->text(), "2개");

    add_pil(Image(8, 8, Mode::RGB, Color(1, 2, 3)));
    const QString second = page.pasted_files().value(0);
    press("전체 삭제");
    EXPECT_TRUE(page.files().isEmpty());
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(count->text(), "0개");
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(second).path()));
    EXPECT_TRUE(fs::exists(a));
}

// Removing one pasted entry removes its file, and the folder goes only once
// it holds none of them: the pasted pictures still listed stay, and convert.
TEST_F(BatchPageTest, RemovingAPastedEntryKeepsTheOthersFiles) {
    add_pil(Image(8, 8, Mode::RGB, Color(200, 0, 0)));
    add_pil(Image(8, 8, Mode::RGB, Color(0, 0, 200)));
    add_pil(Image(8, 8, Mode::RGB, Color(0, 200, 0)));
    ASSERT_EQ(page.pasted_files().size(), 3);
    const QStringList pasted = page.pasted_files();
    list->item(1)->setCheckState(Qt::Checked);
    press("선택 삭제");
    EXPECT_FALSE(QFileInfo::exists(pasted[1]));
    for (const int kept : {0, 2}) {
        SCOPED_TRACE(pasted[kept].toStdString());
        ASSERT_TRUE(QFileInfo::exists(pasted[kept]));
        EXPECT_EQ(raster::decode_file(core::paths::to_path(pasted[kept])).pixel(4, 4),
                  kept == 0 ? Color(200, 0, 0, 255) : Color(0, 200, 0, 255));
    }
    EXPECT_EQ(page.files(), QStringList({pasted[0], pasted[2]}));
    run_to_end();
    EXPECT_EQ(answers.boxes.back().text, "2개 완료, 0개 실패\n" + q(out));

    // The last one removed: no empty folder of ours stays behind.
    list->item(0)->setSelected(true);
    press("선택 삭제");
    EXPECT_TRUE(QFileInfo::exists(pasted[2]));
    list->clearSelection();
    list->item(0)->setSelected(true);
    press("선택 삭제");
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(pasted[2]).path()));
}

TEST_F(BatchPageTest, RunsACopyOfTheListAndReports) {
    const fs::path a = picture(src / "a.png"), b = picture(src / "b.jpg", "JPEG");
    raster::write_file(src / "bad.png", "not a picture");
    add({q(a), q(src / "bad.png"), q(b)});
    add_pil(Image(8, 8, Mode::RGB, Color(1, 2, 3)));
    const QStringList listed = page.files();
    keyword->setText("  a/b  ");
    height->setValue(40);
    // Whenever the bar moves, the progress line shows the same count.
    QStringList seen;
    QObject::connect(bar, &QProgressBar::valueChanged, &page, [&](int v) {
        if (v == 0) return;
        const QStringList now = label_texts(page).filter("처리 중... ");
        seen << QString::number(v) + (now.size() == 1 && now[0].startsWith(QStringLiteral("처리 중... %1/4  ").arg(v)) ? " ok" : " " + now.join("|"));
    });

    process_btn->click();
    EXPECT_FALSE(process_btn->isEnabled());
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->maximum(), 4);
    QStringList idle = label_texts(page);
    idle[idle.indexOf("4개")] = "5개";
    add({q(picture(src / "late.png"))});  // not part of the running job
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.boxes.empty(); }, 120000));

    EXPECT_EQ(seen, QStringList({"1 ok", "2 ok", "3 ok", "4 ok"}));
    EXPECT_EQ(answers.boxes[0].title, "처리 완료");
    EXPECT_EQ(answers.boxes[0].text, "3개 완료, 1개 실패\n" + q(out));
    EXPECT_TRUE(process_btn->isEnabled());
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(label_texts(page), idle) << "the progress line empties again";
    EXPECT_EQ(names_in(out), (std::set<std::string>{"a_b1.png", "a_b3.jpg", "a_b4.png"}));
    EXPECT_EQ(raster::decode_file(out / "a_b3.jpg").height(), 40);
    // The list and the pasted files stay as they were.
    EXPECT_EQ(page.files().mid(0, 4), listed);
    EXPECT_TRUE(QFileInfo::exists(listed[3]));
}

TEST_F(BatchPageTest, RefusesToStartWithoutFilesFolderOrWatermark) {
    process_btn->click();
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "일괄 처리");
    EXPECT_EQ(answers.boxes[0].text, "이미지 파일을 추가해 주세요.");

    add({q(picture(src / "a.png"))});
    raster::write_file(home.file("blocker"), "a file where the folder should go");
    folder->setText(q(home.file("blocker") / "sub"));
    process_btn->click();
    ASSERT_EQ(answers.boxes.size(), 2u);
    EXPECT_EQ(answers.boxes[1].title, "폴더");
    EXPECT_TRUE(answers.boxes[1].text.startsWith("폴더를 만들 수 없습니다.\n"));

    // A watermark file that cannot be opened stops the run instead of being left out.
    folder->setText(q(out));
    raster::write_file(home.file("mark.png"), "not a picture");
    wm_chk->setChecked(true);
    wm_edit->setText(q(home.file("mark.png")));
    process_btn->click();
    ASSERT_TRUE(testutil::until_jobs_end());
    ASSERT_EQ(answers.boxes.size(), 3u);
    EXPECT_EQ(answers.boxes[2].title, "워터마크");
    EXPECT_TRUE(process_btn->isEnabled());
    EXPECT_TRUE(fs::is_empty(out));  // the folder is made first; nothing is written in it
}

TEST_F(BatchPageTest, DrawsATextWatermarkAndUsesTheDefaultFolder) {
    add({q(picture(src / "a.png"))});
    folder->clear();
    height->setValue(200);
    wm_chk->setChecked(true);
    wm_edit->setText("no such file, so this is the text");
    wm_pos->setCurrentIndex(6);  // "가운데"
    run_to_end();
    EXPECT_EQ(answers.boxes.back().text, "1개 완료, 0개 실패\n");
    const fs::path written = save::savedir::folder("batch", false) / "a.png";
    const Image img = raster::decode_file(written);
    // The middle carries the white-on-black lettering; the corners keep the plain blue.
    EXPECT_EQ(img.pixel(1, 1), Color(10, 120, 220, 255));
    bool marked = false;
    for (int x = 0; x < img.width(); ++x) marked = marked || img.pixel(x, img.height() / 2) != Color(10, 120, 220, 255);
    EXPECT_TRUE(marked);
}

}  // namespace
