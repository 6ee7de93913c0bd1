/*
 * Drives the video-to-GIF page the way a user does: widgets are looked up by name or caption,
 * operated, and judged by the labels, list rows, message boxes and files that result. Conversions
 * and link downloads run in the background, so a test starts one and then lets the event loop turn
 * until the button that started it is enabled again. Each fixture test has its own temporary home
 * and TMPDIR, which keeps saved GIFs and downloaded copies apart from real ones. The object that
 * answers modal boxes is created before the click that opens one.
 */
#include "features/video_gif/ui/video_gif_page.h"

#include "core/jobs.h"
#include "core/paths.h"
#include "raster/codec.h"
#include "raster/file_io.h"
#include "save/savedir.h"
#include "support/drops.h"
#include "support/gui_util.h"
#include "support/media_fixture.h"
#include "support/modal_answers.h"
#include "support/test_util.h"
#include "support/widget_lookup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

using namespace features::video_gif;
namespace fs = std::filesystem;

namespace {

// Decodes the path as UTF-8, so a name with other bytes does not survive it; the CP949 test below
// therefore builds its URL from escaped bytes.
QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// Leaves a one-byte file that exists but cannot be decoded, enough where only the path matters. An
// existing file would be overwritten.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }

QListWidget* videos(const QWidget& page) { return testutil::named<QListWidget>(page, "videos"); }
template <class T>
T* field(const QWidget& page, const char* name) {
    return testutil::named<T>(page, QString::fromLatin1(name));
}
// Throws instead of returning null, so a changed caption fails the test with the missing text
// rather than crashing at the click.
QPushButton* button(QWidget& page, const QString& text) {
    QPushButton* found = testutil::find_button(&page, text);
    if (!found) throw std::runtime_error("no button " + text.toStdString());
    return found;
}
QPushButton* convert_button(QWidget& page) { return button(page, "GIF 일괄 변환"); }
QPushButton* import_button(QWidget& page) { return button(page, "URL에서 가져오기"); }
// The two "찾기" buttons in the order the page lays them out: the
// watermark's first, then the save folder's.
QPushButton* browse(QWidget& page, int which) {
    QList<QPushButton*> found;
    for (QPushButton* b : page.findChildren<QPushButton*>())
        if (b->text() == "찾기") found << b;
    // The exact count guards the index: with a third such button, 0 and 1 could quietly mean other
    // fields.
    if (found.size() != 2) throw std::runtime_error("expected two browse buttons");
    return found[which];
}
// Whether a label of the page (the count, the hint, the ffmpeg line) reads `text`.
bool shows(QWidget& page, const QString& text) { return testutil::find_label(&page, text) != nullptr; }

// The complete hint after a finished run. Before one, the page is expected to show a further
// sentence behind it.
const QString kHint = "추천: 최대 길이 5초, 파일 크기 중간, 세로(9:16).";

// Returns the text as displayed, so a downloaded copy carries its arrow prefix while a user's file
// shows only its name.
QStringList rows(const QWidget& page) {
    QStringList out;
    QListWidget* list = videos(page);
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// Drops `paths` on the page as a file manager would; an empty path stands
// for a link that is not a local file.
void add(QWidget& page, const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& p : paths) urls << (p.isEmpty() ? QUrl("https://example.com/x.mp4") : QUrl::fromLocalFile(p));
    testutil::drop_urls(page, urls);
}

// Waits until the page's conversion has reported.
bool wait_run(QWidget& page, int ms = 120000) {
    // The button is disabled from the start of a run until its report. If the run was refused, it
    // is still enabled and this returns true at once, so callers must check the boxes or files as
    // well.
    return QTest::qWaitFor([&]() { return convert_button(page)->isEnabled(); }, ms);
}

// Imports `url` through the link field and waits until the download has reported.
bool import(QWidget& page, const QString& url) {
    field<QLineEdit>(page, "url")->setText(url);
    import_button(page)->click();
    // True means only that the button is enabled again. A failed or refused download gives true
    // too, so callers check the rows or boxes for the outcome.
    return QTest::qWaitFor([&]() { return import_button(page)->isEnabled(); }, 120000);
}

// The downloaded copies named `name` under the download folders.
QStringList copies_named(const QString& name) {
    QStringList out;
    // The name acts as a wildcard filter, so it should hold no pattern characters. The search has
    // to descend because the copies lie in folders of their own below the root.
    QDirIterator it(download_root(), {name}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next();
    return out;
}

// A folder for PATH holding `ffmpeg` (a script) beside links to the real
// yt-dlp and ffprobe.
fs::path tool_folder(const fs::path& folder, const std::string& ffmpeg_script) {
    fs::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the script is complete before
    // anything runs it; the next line adds the execute permission that a PATH lookup needs.
    std::ofstream(folder / "ffmpeg") << ffmpeg_script;
    fs::permissions(folder / "ffmpeg", fs::perms::owner_all);
    for (const char* tool : {"yt-dlp", "ffprobe"}) {
        // This searches the PATH in force now, so callers must build the folder before they point
        // PATH at it. A tool that is not installed simply gets no link.
        const QString real = QStandardPaths::findExecutable(tool);
        if (!real.isEmpty()) fs::create_symlink(real.toStdString(), folder / tool);
    }
    return folder;
}

class VideoGifPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(_home.file("tmp"));
        fs::create_directories(_home.file("v"));
    }
    testutil::TempHome _home;
    // Must stay below the home member: its initializer reads that member, and destruction in
    // reverse order ends the override before the home goes. The folder it names is created right
    // afterwards in SetUp.
    testutil::ScopedEnv _tmp{"TMPDIR", _home.file("tmp").string()};
};

}  // namespace

TEST_F(VideoGifPageTest, FreshPage) {
    VideoGifPage page;
    EXPECT_TRUE(shows(page, "0 / 5"));
    const QDoubleSpinBox* start = field<QDoubleSpinBox>(page, "start");
    EXPECT_EQ(start->value(), 0.0);
    EXPECT_EQ(start->suffix(), " 초");
    EXPECT_EQ(field<QDoubleSpinBox>(page, "duration")->value(), 5.0);
    EXPECT_EQ(field<QComboBox>(page, "size")->currentText(), "중간 (권장)");
    EXPECT_EQ(field<QComboBox>(page, "layout")->currentText(), "세로 (9:16)");
    EXPECT_FALSE(field<QCheckBox>(page, "watermark_on")->isChecked());
    const QComboBox* position = field<QComboBox>(page, "watermark_position");
    EXPECT_EQ(position->currentText(), "오른쪽 아래");
    EXPECT_EQ(position->count(), 7);
    const QString folder = field<QLineEdit>(page, "folder")->text();
    EXPECT_EQ(folder, core::paths::to_qstring(save::savedir::folder("gif", false)));
    // Opening the page only proposes the save folder; nothing is created on disk until a
    // conversion needs it.
    EXPECT_FALSE(QFileInfo::exists(folder));
    const QLabel* found = testutil::find_label(&page, "FFmpeg 확인됨: " + find_ffmpeg());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->styleSheet(), "color:#0D9488;");

    // PATH now names a folder that was never created, so a page built from here on finds no
    // ffmpeg. The second page must therefore be constructed after this line.
    testutil::ScopedEnv path("PATH", _home.file("empty").string());
    VideoGifPage without;
    const QLabel* missing = testutil::find_label(&without, "FFmpeg 필요: tools/ffmpeg.exe 를 넣거나 시스템에 설치하세요.");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->styleSheet(), "color:#DC2626;");
    // Refused before anything else, with videos or without.
    testutil::ModalAnswers boxes;
    convert_button(without)->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "FFmpeg 없음");
    EXPECT_EQ(boxes.boxes[0].text, "ffmpeg 를 찾을 수 없습니다.\ntools/ffmpeg.exe 를 넣거나 시스템에 설치하세요.");
}

TEST_F(VideoGifPageTest, FolderFieldFollowsANewSaveRoot) {
    // The page is built before the root changes, so the test covers updating a field already on
    // screen, not just reading the setting at construction.
    VideoGifPage open;
    save::savedir::set_root(_home.file("새 저장 폴더"));
    EXPECT_EQ(field<QLineEdit>(open, "folder")->text().toStdString(), (_home.file("새 저장 폴더") / "GIF").string());
}

TEST_F(VideoGifPageTest, AddingFollowsTheListRules) {
    VideoGifPage page;
    testutil::ModalAnswers boxes;
    // Three of seven entries survive. The extension is matched without regard to case and only the
    // last one counts, a bare ".mp4" has no name in front, the web link is no local file, and the
    // repeated path is listed once. The backslash path shows just its last part.
    add(page, {"/v/a.MP4", "/v/b.mp4.txt", "/v/.mp4", "", "/v/a.MP4", "/v/c.webm", "C:\\clips\\d.mov"});
    EXPECT_EQ(rows(page), QStringList({"a.MP4", "c.webm", "d.mov"}));
    EXPECT_TRUE(boxes.boxes.empty());

    add(page, {"/v/e.mkv"});
    // Four videos are listed at this point. The text file is passed over, f.mp4 takes the fifth
    // place, and g.mp4 meets the limit; the whole drop raises one box, not one for each leftover
    // path.
    add(page, {"/v/notes.txt", "/v/f.mp4", "/v/g.mp4", ""});
    EXPECT_EQ(rows(page), QStringList({"a.MP4", "c.webm", "d.mov", "e.mkv", "f.mp4"}));
    EXPECT_TRUE(shows(page, "5 / 5"));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "영상");
    EXPECT_EQ(boxes.boxes[0].text, "최대 5개까지 추가할 수 있습니다.");

    add(page, {"/v/notes.txt"});  // a full list answers any path with the box
    EXPECT_EQ(boxes.boxes.size(), 2u);
    add(page, {});
    EXPECT_EQ(boxes.boxes.size(), 2u);
    // A cancelled file dialog adds nothing and shows no box, but rebuilds the list.
    videos(page)->item(0)->setCheckState(Qt::Checked);
    boxes.next_file("");
    button(page, "영상 파일 추가")->click();
    EXPECT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.pending(), 0u);
    // The tick set above serves as a marker: rebuilt rows start unchecked, so its loss proves that
    // the list was made anew.
    EXPECT_EQ(videos(page)->item(0)->checkState(), Qt::Unchecked);

    QMimeData urls, text;
    urls.setUrls({QUrl("https://example.com/")});
    text.setText("just text");
    // Acceptance depends on the drag carrying URLs, not on their being usable: this web link is
    // accepted here although a drop would add nothing.
    EXPECT_TRUE(testutil::drag_accepted(page, urls));
    EXPECT_FALSE(testutil::drag_accepted(page, text));
}

TEST_F(VideoGifPageTest, RemovingCheckedOrSelectedRows) {
    ASSERT_TRUE(testutil::make_clip(_home.file("v/dl.mp4"), 64, 48, 0.2));
    ASSERT_TRUE(testutil::make_clip(_home.file("v/dl2.mp4"), 64, 48, 0.2));
    testutil::HttpFolderServer server(_home.file("v"));
    ASSERT_TRUE(server.ok());
    VideoGifPage page;
    const fs::path user = _home.file("v/mine.mp4");
    touch(user);
    // The other two paths do not exist on disk. Adding judges names only, so they can still stand
    // as rows.
    add(page, {q(user), "/v/b.mp4", "/v/c.mp4"});
    ASSERT_TRUE(import(page, server.url("dl.mp4")));
    const QStringList copy = copies_named("dl.mp4");
    ASSERT_EQ(copy.size(), 1);
    EXPECT_EQ(rows(page), QStringList({"mine.mp4", "b.mp4", "c.mp4", "⬇  dl.mp4"}));

    // Checked rows win over the selection; Delete acts like the button.
    QListWidget* list = videos(page);
    // Rows 0 and 2 are ticked and row 1 is merely selected. Removing 0 and 2 leaves b.mp4 and the
    // copy, which shows that the selection was ignored.
    list->item(0)->setCheckState(Qt::Checked);
    list->item(2)->setCheckState(Qt::Checked);
    list->item(1)->setSelected(true);
    button(page, "선택 삭제")->click();
    EXPECT_EQ(rows(page), QStringList({"b.mp4", "⬇  dl.mp4"}));
    EXPECT_TRUE(fs::exists(user));  // a user's file stays on disk

    button(page, "선택 삭제")->click();  // nothing checked or selected
    EXPECT_EQ(rows(page).size(), 2);
    page.show();
    // A key press reaches the list through focus, and focus needs an active window, so the page
    // has to be shown first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    // After the first removal, row 1 is the downloaded copy. Unlike the user's file above, its
    // file must vanish from disk together with the row.
    list->item(1)->setSelected(true);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(rows(page), QStringList({"b.mp4"}));
    EXPECT_TRUE(shows(page, "1 / 5"));
    EXPECT_FALSE(QFileInfo::exists(copy[0]));
    EXPECT_TRUE(QFileInfo(copy[0]).dir().exists());  // its folder stays

    // Clearing deletes the copies and the folders they leave empty, and keeps
    // the user's files.
    ASSERT_TRUE(import(page, server.url("dl2.mp4")));
    const QStringList copy2 = copies_named("dl2.mp4");
    ASSERT_EQ(copy2.size(), 1);
    add(page, {q(user)});
    button(page, "전체 삭제")->click();
    EXPECT_FALSE(QFileInfo(copy2[0]).dir().exists());
    EXPECT_TRUE(fs::exists(user));
    EXPECT_EQ(videos(page)->count(), 0);
    EXPECT_TRUE(shows(page, "0 / 5"));
}

TEST_F(VideoGifPageTest, BrowsingForTheWatermarkAndTheFolder) {
    VideoGifPage page;
    const fs::path logo = _home.file("logo.png");
    // The file holds no real picture, so the test also shows that choosing a watermark does not
    // depend on decoding it.
    touch(logo);
    QLineEdit* mark = field<QLineEdit>(page, "watermark");
    QLineEdit* folder = field<QLineEdit>(page, "folder");
    testutil::ModalAnswers dialogs;
    dialogs.next_file(q(logo));
    browse(page, 0)->click();
    EXPECT_EQ(mark->text(), q(logo));
    // Choosing a file fills the field but does not switch the watermark on; that stays the user's
    // decision.
    EXPECT_FALSE(field<QCheckBox>(page, "watermark_on")->isChecked());
    // An empty answer stands for a cancelled dialog, which must keep the earlier path instead of
    // clearing the field.
    dialogs.next_file("");
    browse(page, 0)->click();
    EXPECT_EQ(mark->text(), q(logo));

    fs::create_directories(_home.file("gifs"));
    dialogs.next_file(q(_home.file("gifs")));
    browse(page, 1)->click();
    EXPECT_EQ(folder->text(), q(_home.file("gifs")));
    dialogs.next_file("");
    browse(page, 1)->click();
    EXPECT_EQ(folder->text(), q(_home.file("gifs")));
    // Zero answers left over means that each of the four clicks really opened a dialog.
    EXPECT_EQ(dialogs.pending(), 0u);
}

TEST_F(VideoGifPageTest, RefusalsBeforeARun) {
    VideoGifPage page;
    testutil::ModalAnswers boxes;
    // The checks run in a fixed order, and each step of this test repairs one problem to reach the
    // next: empty list, then save folder, then watermark.
    convert_button(page)->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "변환");
    EXPECT_EQ(boxes.boxes[0].text, "변환할 영상을 추가해 주세요.");

    add(page, {"/v/a.mp4"});
    touch(_home.file("plain"));
    QLineEdit* folder_field = field<QLineEdit>(page, "folder");
    // The first folder is blank once trimmed; the second lies beneath a regular file, where no
    // directory can be created.
    for (const QString& folder : {QString("  "), q(_home.file("plain/sub"))}) {
        boxes.boxes.clear();
        folder_field->setText(folder);
        convert_button(page)->click();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].title, "폴더");
        EXPECT_TRUE(boxes.boxes[0].text.startsWith("저장 폴더를 만들 수 없습니다.\n"))
            << boxes.boxes[0].text.toStdString();
        // Longer than the fixed sentence, so some reason must follow it. Its wording is left open.
        EXPECT_GT(boxes.boxes[0].text.size(), QString("저장 폴더를 만들 수 없습니다.\n").size());
    }

    boxes.boxes.clear();
    folder_field->setText(q(_home.file("out")));
    field<QCheckBox>(page, "watermark_on")->setChecked(true);
    // Only spaces count as an empty field. The folder is valid by now, so this is the one thing
    // left to refuse.
    field<QLineEdit>(page, "watermark")->setText("   ");
    convert_button(page)->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "워터마크");
    EXPECT_TRUE(boxes.boxes[0].text.startsWith("워터마크 칸이 비어 있습니다."));
    // No run started: the button stays and the hint still gives its advice.
    EXPECT_TRUE(convert_button(page)->isEnabled());
    EXPECT_TRUE(shows(page, kHint + " 길고 고품질일수록 용량이 커집니다."));
}

TEST_F(VideoGifPageTest, ARunWritesTheGifsAndOpensTheirFolder) {
    ASSERT_TRUE(testutil::make_clip(_home.file("v/one.mp4"), 160, 120, 1));
    ASSERT_TRUE(testutil::make_clip(_home.file("v/two.mp4"), 160, 120, 1));
    VideoGifPage page;
    const QString out = q(_home.file("out"));
    field<QLineEdit>(page, "folder")->setText(out);
    field<QComboBox>(page, "size")->setCurrentText("작음");
    field<QCheckBox>(page, "watermark_on")->setChecked(true);
    field<QLineEdit>(page, "watermark")->setText("ⓒ블로그");
    add(page, {q(_home.file("v/one.mp4")), q(_home.file("v/two.mp4"))});

    // Catches requests to open file URLs, so the click on the result box is recorded here rather
    // than starting a file manager.
    testutil::UrlRecorder opens({"file"});
    testutil::ModalAnswers boxes;
    boxes.box_button = "결과 폴더 열기";
    convert_button(page)->click();
    EXPECT_FALSE(convert_button(page)->isEnabled());
    // The run must keep the folder it read at the click. Both the GIFs and the folder opened at
    // the end are expected in the first one.
    field<QLineEdit>(page, "folder")->setText(q(_home.file("elsewhere")));  // edited during the run
    ASSERT_TRUE(wait_run(page));
    EXPECT_TRUE(shows(page, kHint));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "완료");
    EXPECT_EQ(boxes.boxes[0].text, "2개의 GIF 변환이 완료되었습니다.");
    ASSERT_EQ(opens.urls.size(), 1u);
    EXPECT_EQ(opens.urls[0].toLocalFile(), out);
    // With several videos, each GIF is named after its source plus its two-digit place in the
    // list: one_01, two_02.
    const testutil::GifFacts gif = testutil::gif_facts(out + "/one_01.gif");
    // The 160×120 clip is landscape, so these portrait dimensions show that the default vertical
    // layout and the small size were both applied.
    EXPECT_EQ(gif.width, 198);
    EXPECT_EQ(gif.height, 360);
    EXPECT_TRUE(QFileInfo(out + "/two_02.gif").isFile());
    // The watermark drawn for the run is gone with it.
    EXPECT_FALSE(QFileInfo::exists(watermark_dir() + "/wm_text.png"));
    EXPECT_FALSE(QFileInfo::exists(watermark_dir()));
    EXPECT_EQ(rows(page), QStringList({"one.mp4", "two.mp4"}));  // the user's videos stay listed
}

// A video whose name is in CP949 (배경 is b9 e8 b0 e6), dragged from a file
// manager with its bytes percent-escaped: listed with U+FFFD for them, read by
// ffmpeg, and its GIF named with the source's own bytes.
TEST_F(VideoGifPageTest, ANameThatIsNotUtf8IsConvertedAndItsGifNamedAfterIt) {
    ASSERT_TRUE(testutil::make_clip(_home.file("v/plain.mp4"), 160, 120, 1));
    // The hex escape ends at the dot, which is no hex digit, so the name is exactly four bytes and
    // the extension. Joining paths with / keeps these bytes untouched.
    fs::rename(_home.file("v/plain.mp4"), _home.file("v") / "\xb9\xe8\xb0\xe6.mp4");
    VideoGifPage page;
    const QString out = q(_home.file("out"));
    field<QLineEdit>(page, "folder")->setText(out);
    field<QComboBox>(page, "size")->setCurrentText("작음");
    // Only the folder goes through the text conversion. The name is appended already
    // percent-escaped, as converting it to text first would lose its bytes.
    testutil::drop_urls(page, {QUrl::fromEncoded(QUrl::fromLocalFile(q(_home.file("v"))).toEncoded() + "/%B9%E8%B0%E6.mp4")});
    // Each of the four undecodable bytes is displayed as one replacement character, although the
    // page must still remember the real name.
    EXPECT_EQ(rows(page), QStringList({QString(4, QChar(0xFFFD)) + ".mp4"}));

    testutil::ModalAnswers boxes;
    convert_button(page)->click();
    ASSERT_TRUE(wait_run(page));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "1개의 GIF 변환이 완료되었습니다.");
    // The folder must hold this one file and nothing else. A single video gets no number, so the
    // name is the source's with another extension.
    EXPECT_EQ(testutil::files_in(_home.file("out")), std::vector<fs::path>({_home.file("out") / "\xb9\xe8\xb0\xe6.gif"}));
    EXPECT_EQ(raster::decode_file(_home.file("out") / "\xb9\xe8\xb0\xe6.gif").width(), 198);
}

// The conversion waits at a gate the test opens, so that a link imported
// meanwhile is sure to arrive during the run.
TEST_F(VideoGifPageTest, FailuresAndDownloadedCopiesAfterARun) {
    ASSERT_TRUE(testutil::make_clip(_home.file("v/good.mp4"), 160, 120, 1));
    ASSERT_TRUE(testutil::make_clip(_home.file("v/job.mp4"), 160, 120, 1));
    ASSERT_TRUE(testutil::make_clip(_home.file("v/late.mp4"), 64, 48, 0.2));
    raster::write_file(_home.file("v/broken.mp4"), "no video");
    testutil::HttpFolderServer server(_home.file("v"));
    ASSERT_TRUE(server.ok());
    const fs::path gate = _home.file("gate");
    // The script waits only when an argument mentions .gif, so other ffmpeg calls, such as those
    // of a download, pass straight through. It calls sleep by its full path because PATH will hold
    // just this folder, and the real ffmpeg is looked up here, before PATH changes.
    const fs::path tools = tool_folder(_home.file("bin"), "#!/bin/sh\ncase \"$*\" in *.gif*) while [ ! -e \"" +
                                                              gate.string() + "\" ]; do /bin/sleep 0.05; done;; esac\n"
                                                              "exec \"" + find_ffmpeg().toStdString() + "\" \"$@\"\n");
    testutil::ScopedEnv path("PATH", tools.string());

    VideoGifPage page;
    field<QLineEdit>(page, "folder")->setText(q(_home.file("out")));
    add(page, {q(_home.file("v/good.mp4"))});
    ASSERT_TRUE(import(page, server.url("job.mp4")));
    add(page, {q(_home.file("v/broken.mp4"))});
    // A successful import empties the link field, ready for the next link.
    EXPECT_TRUE(field<QLineEdit>(page, "url")->text().isEmpty());
    const QStringList job_copy = copies_named("job.mp4");
    ASSERT_EQ(job_copy.size(), 1);

    testutil::ModalAnswers boxes;
    convert_button(page)->click();
    // A download that arrives during the run is kept for the next one.
    ASSERT_TRUE(import(page, server.url("late.mp4")));
    // Still disabled, which proves that the download finished while the conversion was held at the
    // gate.
    EXPECT_FALSE(convert_button(page)->isEnabled());
    std::ofstream(gate) << "open";
    ASSERT_TRUE(wait_run(page));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "변환 완료");
    // The failed video is named below the counts and does not stop the others: good.mp4 and
    // job.mp4 make the two successes.
    EXPECT_EQ(boxes.boxes[0].text, "2개 성공, 1개 실패\n\nbroken.mp4 — 변환 실패");
    // A converted copy is deleted along with its folder and its row. The user's files remain
    // listed whether they succeeded or failed, and the late copy stays because it was not part of
    // this run.
    EXPECT_FALSE(QFileInfo::exists(job_copy[0]));
    EXPECT_FALSE(QFileInfo(job_copy[0]).dir().exists());
    const QStringList late = copies_named("late.mp4");
    EXPECT_EQ(late.size(), 1);
    EXPECT_EQ(rows(page), QStringList({"good.mp4", "broken.mp4", "⬇  late.mp4"}));
    EXPECT_TRUE(fs::exists(_home.file("v/broken.mp4")));
}

// A pipe under a video's name would keep ffmpeg waiting for a writer until
// the run is stopped: it is refused at once, as the picture doors refuse one.
TEST_F(VideoGifPageTest, AVideoThatIsNoRegularFileFailsAtOnce) {
    const fs::path pipe = _home.file("v/clip.mp4");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    VideoGifPage page;
    field<QLineEdit>(page, "folder")->setText(q(_home.file("out")));
    add(page, {q(pipe)});
    ASSERT_EQ(rows(page), QStringList({"clip.mp4"}));
    testutil::ModalAnswers boxes;
    convert_button(page)->click();
    // A shorter limit than the usual two minutes: nothing ever writes to the pipe, so a run that
    // opened it would hang.
    ASSERT_TRUE(wait_run(page, 30000));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "변환 완료");
    EXPECT_EQ(boxes.boxes[0].text, "0개 성공, 1개 실패\n\nclip.mp4 — 변환 실패");
    // The output folder must exist, as this call throws on a missing path, but the refused video
    // may leave no partial GIF in it.
    EXPECT_TRUE(fs::is_empty(_home.file("out")));
}

TEST_F(VideoGifPageTest, LinkImport) {
    ASSERT_TRUE(testutil::make_clip(_home.file("v/clip.mp4"), 160, 120, 1));
    testutil::HttpFolderServer server(_home.file("v"));
    ASSERT_TRUE(server.ok());
    VideoGifPage page;
    QLineEdit* url = field<QLineEdit>(page, "url");
    testutil::ModalAnswers boxes;

    // Looks like a link but has no http scheme, which is enough for a refusal before any download
    // begins.
    url->setText("www.example.com/v");
    import_button(page)->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "URL");
    EXPECT_EQ(boxes.boxes[0].text, "올바른 영상 링크(http…)를 붙여넣어 주세요.");
    EXPECT_TRUE(import_button(page)->isEnabled());  // no download started

    // Capitals and spaces around: accepted, and trimmed for the download.
    url->setText("  " + server.url("clip.mp4").replace("http://", "HTTP://") + " ");
    import_button(page)->click();
    EXPECT_FALSE(import_button(page)->isEnabled());
    QTest::keyClick(url, Qt::Key_Return);  // a second import while one runs is refused
    ASSERT_TRUE(QTest::qWaitFor([&]() { return import_button(page)->isEnabled(); }, 120000));
    EXPECT_EQ(boxes.boxes.size(), 1u);
    const QStringList copy = copies_named("clip.mp4");
    // Exactly one copy also shows that the Return key above did not start a second download.
    ASSERT_EQ(copy.size(), 1);
    EXPECT_TRUE(features::video_gif::detail::is_download_copy(copy[0]));
    EXPECT_EQ(rows(page), QStringList({"⬇  clip.mp4"}));
    EXPECT_TRUE(url->text().isEmpty());
    EXPECT_NE(testutil::find_label(&page, "영상을 가져왔습니다. 옵션 확인 후 'GIF 일괄 변환'을 누르세요. (변환이 끝나면 "
                                          "다운로드한 원본 영상은 자동 삭제됩니다)"),
              nullptr);

    // The server folder has no such file. The import still counts as reported, since the button
    // comes back after a failure too.
    ASSERT_TRUE(import(page, server.url("missing.html")));
    EXPECT_TRUE(shows(page, "다운로드에 실패했습니다."));
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].title, "다운로드 실패");
    EXPECT_TRUE(boxes.boxes[1].text.startsWith("영상을 가져오지 못했습니다.\n\n")) << boxes.boxes[1].text.toStdString();
    // After a failure the link stays in the field, so it can be corrected or tried again.
    EXPECT_EQ(url->text(), server.url("missing.html"));

    add(page, {"/v/a.mp4", "/v/b.mp4", "/v/c.mp4", "/v/d.mp4"});
    // The clip imported earlier and these four fill all five places. The field still holds a
    // well-formed link, so the box must come from the limit, and it appears at the click without
    // waiting for a download.
    import_button(page)->click();
    ASSERT_EQ(boxes.boxes.size(), 3u);
    EXPECT_EQ(boxes.boxes[2].text, "최대 5개까지 추가할 수 있습니다.");
    EXPECT_EQ(rows(page).size(), 5);
}

TEST_F(VideoGifPageTest, ClosingThePageEndsTheChildProgram) {
    // A stand-in ffmpeg that records its process id and waits.
    const fs::path tools = tool_folder(
        _home.file("bin"), "#!/bin/sh\necho $$ > \"" + _home.file("pid").string() + "\"\nexec /bin/sleep 30\n");
    testutil::ScopedEnv path("PATH", tools.string());
    auto page = std::make_unique<VideoGifPage>();
    field<QLineEdit>(*page, "folder")->setText(q(_home.file("out")));
    add(*page, {"/v/a.mp4"});
    convert_button(*page)->click();
    // The shell creates the file before echo writes into it, so existence alone could mean an
    // empty read. The recorded id stays valid after exec, because sleep replaces the shell within
    // the same process.
    ASSERT_TRUE(QTest::qWaitFor([&]() { return fs::exists(_home.file("pid")) && fs::file_size(_home.file("pid")) > 0; },
                                10000));
    int pid = 0;
    std::ifstream(_home.file("pid")) >> pid;
    ASSERT_GT(pid, 0);
    // The page goes without waiting for its job; the job, told to stop, kills
    // the child and ends on its own.
    page.reset();
    // On Linux a killed child keeps its /proc entry until its parent collects it, so the entry's
    // disappearance shows that the child was both ended and reaped.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fs::exists("/proc/" + std::to_string(pid)); }, 10000));
    // Waiting for the job itself as well keeps it from running on after the test has ended and its
    // temporary home is gone.
    EXPECT_TRUE(QTest::qWaitFor([] { return core::jobs::alive_count() == 0; }, 10000));
}
