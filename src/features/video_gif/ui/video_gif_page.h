// The video-to-GIF page: up to five videos from files, drops or page links,
// the GIF options, and one batch conversion through ffmpeg in a worker thread.
#pragma once

#include "features/video_gif/video_gif.h"
#include "widgets/page_scaffold.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QDragEnterEvent;
class QDropEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace features::video_gif {

class VideoGifPage : public widgets::page_scaffold::Page {
    Q_OBJECT
public:
    VideoGifPage();
    // Stops a running conversion or download (and its child program) first.
    ~VideoGifPage() override;

protected:
    void dropped(const widgets::page_scaffold::Delivery& delivery) override;

private:
    void _add_dialog();
    void _add(const QStringList& paths);
    void _reload_list();
    void _remove_selected();
    void _clear();
    void _refresh();
    void _cleanup_downloads();
    void _browse_wm();
    void _browse_folder();

    void _convert();
    void _on_done(int ok, const QStringList& fails);

    void _import_url();
    void _on_download(const QString& path, const QString& err);

    QFrame* _header();
    QFrame* _list_card();
    QFrame* _options_card();
    // Deletes the downloaded copies among `paths` and the download folders
    // (and their shared folder) left empty by that; never touches anything
    // outside the download folders.
    void _delete_temp_files(const QSet<QString>& paths);
    void _stop_workers();

    // The downloaded copies that are jobs of the running conversion: only
    // these go when it ends, a download finished meanwhile stays for the next.
    QSet<QString> _run_temp;
    QString _run_folder;  // where the running conversion writes its GIFs
    bool _downloading = false;

    // The videos of the next batch, in list order; those of them that are
    // downloaded copies, which the page deletes when they leave the list.
    QStringList _videos;
    QSet<QString> _temp_files;
    std::shared_ptr<GifWorker> _worker;
    std::shared_ptr<DownloadWorker> _dl;
    QString _ffmpeg;  // found once, when the page is built; empty when none

    // Object names: "videos", "url", "start", "duration", "size", "layout",
    // "watermark_on", "watermark", "watermark_position", "folder"; the labels
    // keep their style role and the buttons are known by their text.
    QLabel* _ffmpeg_label = nullptr;
    QLabel* _count_label = nullptr;
    QLineEdit* _url_edit = nullptr;
    QPushButton* _url_btn = nullptr;
    QListWidget* _list = nullptr;
    QDoubleSpinBox* _start_spin = nullptr;
    QDoubleSpinBox* _dur_spin = nullptr;
    QComboBox* _size_combo = nullptr;
    QComboBox* _layout_combo = nullptr;
    QCheckBox* _wm_chk = nullptr;
    QLineEdit* _wm_edit = nullptr;
    QComboBox* _wm_pos = nullptr;
    QLineEdit* _folder_edit = nullptr;
    QLabel* _hint = nullptr;
    QPushButton* _convert_btn = nullptr;
};

}  // namespace features::video_gif
