#include "features/video_gif/ui/video_gif_page.h"

#include "raster/file_io.h"
#include "save/savedir.h"
#include "support/drops.h"
#include "support/gui_util.h"
#include "support/media_fixture.h"
#include "support/modal_answers.h"
#include "support/test_util.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

using namespace features::video_gif;
namespace fs = std::filesystem;

namespace {

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

QStringList rows(const VideoGifPage& page) {
    QStringList out;
    for (int i = 0; i < page.list->count(); ++i) out << page.list->item(i)->text();
    return out;
}

// Waits until the page's conversion has reported.
bool wait_run(VideoGifPage& page, int ms = 120000) {
    return QTest::qWaitFor([&]() { return page.convert_btn->isEnabled(); }, ms);
}

// A download folder with one downloaded copy in it, as the link import leaves it.
QString fake_download(const QString& name) {
    const QString folder = download_root() + "/" + QString::number(std::rand() % 90000000 + 10000000, 16);
    QDir().mkpath(folder);
    touch(fs::path(folder.toStdString()) / name.toStdString());
    return folder + "/" + name;
}

class VideoGifPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(home_.file("tmp"));
        fs::create_directories(home_.file("v"));
    }
    testutil::TempHome home_;
    testutil::ScopedEnv tmp_{"TMPDIR", home_.file("tmp").string()};
};

}  // namespace

TEST_F(VideoGifPageTest, FreshPage) {
    VideoGifPage page;
    EXPECT_EQ(page.count_label->text(), "0 / 5");
    EXPECT_EQ(page.start_spin->value(), 0.0);
    EXPECT_EQ(page.start_spin->suffix(), " 초");
    EXPECT_EQ(page.dur_spin->value(), 5.0);
    EXPECT_EQ(page.size_combo->currentText(), "중간 (권장)");
    EXPECT_EQ(page.layout_combo->currentText(), "세로 (9:16)");
    EXPECT_FALSE(page.wm_chk->isChecked());
    EXPECT_EQ(page.wm_pos->currentText(), "오른쪽 아래");
    EXPECT_EQ(page.wm_pos->count(), 7);
    EXPECT_EQ(page.folder_edit->text(), QString::fromStdString(save::savedir::folder("gif", false)));
    EXPECT_FALSE(QFileInfo::exists(page.folder_edit->text()));
    EXPECT_EQ(page.ffmpeg_label->text(), "FFmpeg 확인됨: " + find_ffmpeg());
    EXPECT_EQ(page.ffmpeg_label->styleSheet(), "color:#0D9488;");

    testutil::ScopedEnv path("PATH", home_.file("empty").string());
    VideoGifPage without;
    EXPECT_EQ(without.ffmpeg_label->text(), "FFmpeg 필요: tools/ffmpeg.exe 를 넣거나 시스템에 설치하세요.");
    EXPECT_EQ(without.ffmpeg_label->styleSheet(), "color:#DC2626;");
    // Refused before anything else, with videos or without.
    testutil::ModalAnswers boxes;
    without.convert();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "FFmpeg 없음");
    EXPECT_EQ(boxes.boxes[0].text, "ffmpeg 를 찾을 수 없습니다.\ntools/ffmpeg.exe 를 넣거나 시스템에 설치하세요.");
}

TEST_F(VideoGifPageTest, FolderFieldFollowsANewSaveRoot) {
    VideoGifPage open;
    save::savedir::set_root(home_.file("새 저장 폴더"));
    EXPECT_EQ(open.folder_edit->text().toStdString(), (home_.file("새 저장 폴더") / "GIF").string());
}

TEST_F(VideoGifPageTest, AddingFollowsTheListRules) {
    VideoGifPage page;
    testutil::ModalAnswers boxes;
    page._add({"/v/a.MP4", "/v/b.mp4.txt", "/v/.mp4", "", "/v/a.MP4", "/v/c.webm", "C:\\clips\\d.mov"});
    EXPECT_EQ(rows(page), QStringList({"a.MP4", "c.webm", "d.mov"}));
    EXPECT_TRUE(boxes.boxes.empty());

    page._add({"/v/e.mkv"});
    testutil::drop_urls(page, {QUrl::fromLocalFile("/v/notes.txt"), QUrl::fromLocalFile("/v/f.mp4"),
                               QUrl::fromLocalFile("/v/g.mp4"), QUrl("https://example.com/x.mp4")});
    EXPECT_EQ(page.videos.size(), 5);
    EXPECT_EQ(page.videos.last(), "/v/f.mp4");
    EXPECT_EQ(page.count_label->text(), "5 / 5");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "영상");
    EXPECT_EQ(boxes.boxes[0].text, "최대 5개까지 추가할 수 있습니다.");

    page._add({"/v/notes.txt"});  // a full list answers any path with the box
    EXPECT_EQ(boxes.boxes.size(), 2u);
    page._add({});
    EXPECT_EQ(boxes.boxes.size(), 2u);
    // A cancelled file dialog adds nothing and shows no box, but rebuilds the list.
    page.list->item(0)->setCheckState(Qt::Checked);
    boxes.next_file("");
    page.add_dialog();
    EXPECT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.pending(), 0u);
    EXPECT_EQ(page.list->item(0)->checkState(), Qt::Unchecked);

    QMimeData urls, text;
    urls.setUrls({QUrl("https://example.com/")});
    text.setText("just text");
    EXPECT_TRUE(testutil::drag_accepted(page, urls));
    EXPECT_FALSE(testutil::drag_accepted(page, text));
}

TEST_F(VideoGifPageTest, RemovingCheckedOrSelectedRows) {
    VideoGifPage page;
    const fs::path user = home_.file("v/mine.mp4");
    touch(user);
    const QString copy = fake_download("dl.mp4");
    page._add({q(user), "/v/b.mp4", "/v/c.mp4"});
    page.videos << copy;
    page._temp_files.insert(copy);
    page._reload_list();
    EXPECT_EQ(rows(page).last(), "⬇  dl.mp4");

    // Checked rows win over the selection.
    page.list->item(0)->setCheckState(Qt::Checked);
    page.list->item(2)->setCheckState(Qt::Checked);
    page.list->item(1)->setSelected(true);
    page._remove_selected();
    EXPECT_EQ(page.videos, QStringList({"/v/b.mp4", copy}));
    EXPECT_TRUE(fs::exists(user));  // a user's file stays on disk

    page._remove_selected();  // nothing checked or selected
    EXPECT_EQ(page.videos.size(), 2);
    page.list->item(1)->setSelected(true);
    page._remove_selected();
    EXPECT_EQ(page.videos, QStringList({"/v/b.mp4"}));
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(QFileInfo(copy).dir().exists());  // its folder stays
    EXPECT_TRUE(page._temp_files.isEmpty());

    // Clearing deletes the copies and the folders they leave empty.
    const QString copy2 = fake_download("dl2.mp4");
    page.videos << copy2;
    page._temp_files.insert(copy2);
    page.clear();
    EXPECT_FALSE(QFileInfo(copy2).dir().exists());
    EXPECT_TRUE(page.videos.isEmpty());
    EXPECT_EQ(page.list->count(), 0);
    EXPECT_EQ(page.count_label->text(), "0 / 5");

    // A listed "copy" outside the download folders is never deleted.
    page.videos << q(user);
    page._temp_files.insert(q(user));
    page.clear();
    EXPECT_TRUE(fs::exists(user));
}

TEST_F(VideoGifPageTest, BrowsingForTheWatermarkAndTheFolder) {
    VideoGifPage page;
    const fs::path logo = home_.file("logo.png");
    touch(logo);
    testutil::ModalAnswers dialogs;
    dialogs.next_file(q(logo));
    page._browse_wm();
    EXPECT_EQ(page.wm_edit->text(), q(logo));
    EXPECT_FALSE(page.wm_chk->isChecked());
    dialogs.next_file("");
    page._browse_wm();
    EXPECT_EQ(page.wm_edit->text(), q(logo));

    fs::create_directories(home_.file("gifs"));
    dialogs.next_file(q(home_.file("gifs")));
    page._browse_folder();
    EXPECT_EQ(page.folder_edit->text(), q(home_.file("gifs")));
    dialogs.next_file("");
    page._browse_folder();
    EXPECT_EQ(page.folder_edit->text(), q(home_.file("gifs")));
    EXPECT_EQ(dialogs.pending(), 0u);
}

TEST_F(VideoGifPageTest, RefusalsBeforeARun) {
    VideoGifPage page;
    testutil::ModalAnswers boxes;
    page.convert();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "변환");
    EXPECT_EQ(boxes.boxes[0].text, "변환할 영상을 추가해 주세요.");

    page._add({"/v/a.mp4"});
    touch(home_.file("plain"));
    for (const QString& folder : {QString("  "), q(home_.file("plain/sub"))}) {
        boxes.boxes.clear();
        page.folder_edit->setText(folder);
        page.convert();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].title, "폴더");
        EXPECT_TRUE(boxes.boxes[0].text.startsWith("저장 폴더를 만들 수 없습니다.\n"))
            << boxes.boxes[0].text.toStdString();
        EXPECT_GT(boxes.boxes[0].text.size(), QString("저장 폴더를 만들 수 없습니다.\n").size());
    }

    boxes.boxes.clear();
    page.folder_edit->setText(q(home_.file("out")));
    page.wm_chk->setChecked(true);
    page.wm_edit->setText("   ");
    page.convert();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "워터마크");
    EXPECT_TRUE(boxes.boxes[0].text.startsWith("워터마크 칸이 비어 있습니다."));
    EXPECT_TRUE(page.convert_btn->isEnabled());
    EXPECT_FALSE(page._worker);
}

TEST_F(VideoGifPageTest, ARunWritesTheGifsAndOpensTheirFolder) {
    ASSERT_TRUE(testutil::make_clip(home_.file("v/one.mp4"), 160, 120, 1));
    ASSERT_TRUE(testutil::make_clip(home_.file("v/two.mp4"), 160, 120, 1));
    VideoGifPage page;
    const QString out = q(home_.file("out"));
    page.folder_edit->setText(out);
    page.size_combo->setCurrentText("작음");
    page.wm_chk->setChecked(true);
    page.wm_edit->setText("ⓒ블로그");
    page._add({q(home_.file("v/one.mp4")), q(home_.file("v/two.mp4"))});

    testutil::UrlRecorder opens({"file"});
    testutil::ModalAnswers boxes;
    boxes.box_button = "결과 폴더 열기";
    page.convert();
    EXPECT_FALSE(page.convert_btn->isEnabled());
    page.folder_edit->setText(q(home_.file("elsewhere")));  // edited during the run
    ASSERT_TRUE(wait_run(page));
    EXPECT_EQ(page.hint->text(), "추천: 최대 길이 5초, 파일 크기 중간, 세로(9:16).");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "완료");
    EXPECT_EQ(boxes.boxes[0].text, "2개의 GIF 변환이 완료되었습니다.");
    ASSERT_EQ(opens.urls.size(), 1u);
    EXPECT_EQ(opens.urls[0].toLocalFile(), out);
    const testutil::GifFacts gif = testutil::gif_facts(out + "/one_01.gif");
    EXPECT_EQ(gif.width, 198);
    EXPECT_EQ(gif.height, 360);
    EXPECT_TRUE(QFileInfo(out + "/two_02.gif").isFile());
    EXPECT_TRUE(QFileInfo(watermark_dir() + "/wm_text.png").isFile());
    EXPECT_EQ(page.videos.size(), 2);  // the user's videos stay listed
}

TEST_F(VideoGifPageTest, FailuresAndDownloadedCopiesAfterARun) {
    ASSERT_TRUE(testutil::make_clip(home_.file("v/good.mp4"), 160, 120, 1));
    raster::write_file(home_.file("v/broken.mp4"), "no video");
    const QString job_copy = fake_download("job.mp4");
    VideoGifPage page;
    page.folder_edit->setText(q(home_.file("out")));
    page._add({q(home_.file("v/good.mp4"))});
    page._on_download(job_copy, {});
    page._add({q(home_.file("v/broken.mp4"))});
    EXPECT_TRUE(page.url_edit->text().isEmpty());

    testutil::ModalAnswers boxes;
    page.convert();
    // A download that arrives during the run is kept for the next one.
    const QString late = fake_download("late.mp4");
    page._on_download(late, {});
    ASSERT_TRUE(wait_run(page));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "변환 완료");
    EXPECT_EQ(boxes.boxes[0].text, "1개 성공, 2개 실패\n\njob.mp4 — 변환 실패\nbroken.mp4 — 변환 실패");
    EXPECT_FALSE(QFileInfo::exists(job_copy));
    EXPECT_FALSE(QFileInfo(job_copy).dir().exists());
    EXPECT_TRUE(QFileInfo::exists(late));
    EXPECT_EQ(page.videos, QStringList({q(home_.file("v/good.mp4")), q(home_.file("v/broken.mp4")), late}));
    EXPECT_EQ(page._temp_files, QSet<QString>({late}));
    EXPECT_EQ(rows(page).last(), "⬇  late.mp4");
}

TEST_F(VideoGifPageTest, LinkImport) {
    ASSERT_TRUE(testutil::make_clip(home_.file("v/clip.mp4"), 160, 120, 1));
    testutil::HttpFolderServer server(home_.file("v"));
    ASSERT_TRUE(server.ok());
    VideoGifPage page;
    testutil::ModalAnswers boxes;

    page.url_edit->setText("www.example.com/v");
    page.import_url();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "URL");
    EXPECT_EQ(boxes.boxes[0].text, "올바른 영상 링크(http…)를 붙여넣어 주세요.");
    EXPECT_FALSE(page._dl);

    // Capitals and spaces around: accepted, and trimmed for the download.
    page.url_edit->setText("  " + server.url("clip.mp4").replace("http://", "HTTP://") + " ");
    page.import_url();
    EXPECT_FALSE(page.url_btn->isEnabled());
    DownloadWorker* first = page._dl.get();
    page.import_url();  // a second import while one runs is refused
    EXPECT_EQ(page._dl.get(), first);
    ASSERT_TRUE(QTest::qWaitFor([&]() { return page.url_btn->isEnabled(); }, 120000));
    EXPECT_EQ(boxes.boxes.size(), 1u);
    ASSERT_EQ(page.videos.size(), 1);
    EXPECT_TRUE(_is_download_copy(page.videos[0]));
    EXPECT_TRUE(page._temp_files.contains(page.videos[0]));
    EXPECT_EQ(rows(page), QStringList({"⬇  clip.mp4"}));
    EXPECT_TRUE(page.url_edit->text().isEmpty());
    EXPECT_TRUE(page.hint->text().startsWith("영상을 가져왔습니다."));

    page.url_edit->setText(server.url("missing.html"));
    page.import_url();
    ASSERT_TRUE(QTest::qWaitFor([&]() { return page.url_btn->isEnabled(); }, 120000));
    EXPECT_EQ(page.hint->text(), "다운로드에 실패했습니다.");
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].title, "다운로드 실패");
    EXPECT_TRUE(boxes.boxes[1].text.startsWith("영상을 가져오지 못했습니다.\n\n")) << boxes.boxes[1].text.toStdString();
    EXPECT_EQ(page.url_edit->text(), server.url("missing.html"));

    page._add({"/v/a.mp4", "/v/b.mp4", "/v/c.mp4", "/v/d.mp4"});
    page.import_url();
    ASSERT_EQ(boxes.boxes.size(), 3u);
    EXPECT_EQ(boxes.boxes[2].text, "최대 5개까지 추가할 수 있습니다.");
}

TEST_F(VideoGifPageTest, ClosingThePageEndsTheChildProgram) {
    // A stand-in ffmpeg that records its process id and waits.
    const fs::path fake = home_.file("fake-ffmpeg");
    std::ofstream(fake) << "#!/bin/sh\necho $$ > \"" << home_.file("pid").string() << "\"\nexec sleep 30\n";
    fs::permissions(fake, fs::perms::owner_all);
    auto page = std::make_unique<VideoGifPage>();
    page->_ffmpeg = q(fake);
    page->folder_edit->setText(q(home_.file("out")));
    page->_add({"/v/a.mp4"});
    page->convert();
    ASSERT_TRUE(QTest::qWaitFor([&]() { return fs::exists(home_.file("pid")) && fs::file_size(home_.file("pid")) > 0; },
                                10000));
    int pid = 0;
    std::ifstream(home_.file("pid")) >> pid;
    ASSERT_GT(pid, 0);
    const auto t0 = std::chrono::steady_clock::now();
    page.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
}
