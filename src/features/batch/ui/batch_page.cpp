#include "features/batch/ui/batch_page.h"

#include "core/paths.h"
#include "raster/codec.h"
#include "raster/convert.h"
#include "toolkit/imaging_open.h"
#include "toolkit/imaging_qt.h"
#include "toolkit/imaging_resize.h"
#include "widgets/qt_helpers.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace features::batch {

using utils::qt_helpers::guarded;

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

std::filesystem::path to_path(const QString& s) { return std::filesystem::path(s.toStdU16String()); }

QFrame* card() {
    auto* c = new QFrame;
    c->setObjectName(QStringLiteral("Card"));
    return c;
}

QLabel* label(const QString& text, const char* object_name = nullptr) {
    auto* l = new QLabel(text);
    if (object_name) l->setObjectName(QString::fromLatin1(object_name));
    return l;
}

QPushButton* button(const QString& text, const char* object_name) {
    auto* b = new QPushButton(text);
    b->setObjectName(QString::fromLatin1(object_name));
    return b;
}

QSpinBox* spin(int lo, int hi, int value, int min_width, const QString& suffix) {
    auto* s = new QSpinBox;
    s->setRange(lo, hi);
    s->setValue(value);
    s->setSingleStep(1);
    s->setSuffix(suffix);
    s->setMinimumWidth(min_width);
    return s;
}

const QString ADD_FAILED = QStringLiteral("파일을 추가하는 중 문제가 발생했습니다.");

}  // namespace

BatchPage::BatchPage() : QWidget(nullptr) {
    setAcceptDrops(true);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 20, 24, 20);
    root->setSpacing(14);
    root->addWidget(_header());
    root->addWidget(_list_card(), 1);
    root->addWidget(_options());

    auto* paste = new QShortcut(QKeySequence::Paste, this);
    connect(paste, &QShortcut::activated, this, &BatchPage::_paste);
}

QFrame* BatchPage::_header() {
    QFrame* c = card();
    auto* col = new QVBoxLayout(c);
    col->setContentsMargins(24, 18, 24, 18);
    col->setSpacing(6);
    col->addWidget(label(QStringLiteral("일괄 배치"), "H1"));
    col->addWidget(
        label(QStringLiteral("여러 이미지 파일을 한 번에 리사이즈·포맷 변환·워터마크 처리합니다."), "Muted"));
    return c;
}

QFrame* BatchPage::_list_card() {
    QFrame* c = card();
    auto* col = new QVBoxLayout(c);
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(8);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    const struct {
        const char* text;
        const char* role;
        void (BatchPage::*slot)();
    } buttons[] = {
        {"붙여넣기", "Primary", &BatchPage::_paste},         {"파일 추가", "Secondary", &BatchPage::_add_files},
        {"폴더 추가", "Secondary", &BatchPage::_add_folder}, {"선택 삭제", "Secondary", &BatchPage::_remove_selected},
        {"전체 삭제", "Secondary", &BatchPage::_clear},
    };
    for (const auto& b : buttons) {
        QPushButton* w = button(QString::fromUtf8(b.text), b.role);
        connect(w, &QPushButton::clicked, this, [this, slot = b.slot] { (this->*slot)(); });
        row->addWidget(w);
    }
    row->addSpacing(8);
    count = label(QStringLiteral("0개"), "Muted");
    row->addWidget(count);
    row->addStretch(1);
    col->addLayout(row);

    list = new QListWidget;
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    col->addWidget(list, 1);
    auto* del = new QShortcut(QKeySequence::Delete, list);
    connect(del, &QShortcut::activated, this, &BatchPage::_remove_selected);

    col->addWidget(
        label(QStringLiteral("Win+Shift+S로 캡처 후 Ctrl+V로 붙여넣거나, 파일/폴더를 여기로 드래그하세요."), "Muted"));
    return c;
}

QFrame* BatchPage::_options() {
    QFrame* c = card();
    auto* col = new QVBoxLayout(c);
    col->setContentsMargins(24, 16, 24, 16);
    col->setSpacing(9);

    auto* r1 = new QHBoxLayout;
    r1->setSpacing(10);
    height = spin(0, 6000, 0, 88, QStringLiteral(" px"));
    height->setToolTip(QStringLiteral("0 = 원본 크기 유지"));
    fmt = new QComboBox;
    fmt->addItems(
        {QString::fromUtf8(KEEP_FORMAT), QStringLiteral("JPG"), QStringLiteral("PNG"), QStringLiteral("WEBP")});
    quality = spin(50, 100, 88, 72, QStringLiteral(" %"));
    border = spin(0, 60, 0, 96, QStringLiteral(" px"));
    border->setPrefix(QStringLiteral("테두리 "));
    flip = new QCheckBox(QStringLiteral("좌우 반전"));
    r1->addWidget(label(QStringLiteral("세로")));
    r1->addWidget(height);
    r1->addWidget(label(QStringLiteral("형식")));
    r1->addWidget(fmt);
    r1->addWidget(label(QStringLiteral("JPG 품질")));
    r1->addWidget(quality);
    r1->addWidget(border);
    r1->addWidget(flip);
    r1->addStretch(1);
    col->addLayout(r1);

    auto* r2 = new QHBoxLayout;
    r2->setSpacing(8);
    wm_chk = new QCheckBox(QStringLiteral("워터마크"));
    wm_edit = new QLineEdit;
    wm_edit->setPlaceholderText(QStringLiteral("워터마크 PNG 경로, 또는 텍스트 입력(예: ⓒ내블로그)"));
    QPushButton* browse_wm = button(QStringLiteral("찾기"), "Secondary");
    connect(browse_wm, &QPushButton::clicked, this, &BatchPage::_browse_wm);
    wm_pos = new QComboBox;
    for (std::string_view pos : processing::WM_POSITIONS) wm_pos->addItem(qs(pos));
    r2->addWidget(wm_chk);
    r2->addWidget(wm_edit, 1);
    r2->addWidget(browse_wm);
    r2->addWidget(label(QStringLiteral("위치")));
    r2->addWidget(wm_pos);
    col->addLayout(r2);

    auto* r3 = new QHBoxLayout;
    r3->setSpacing(8);
    keyword = new QLineEdit;
    keyword->setPlaceholderText(QStringLiteral("비우면 원본 이름"));
    keyword->setMaximumWidth(150);
    keyword->setToolTip(QStringLiteral("입력하면 '키워드1, 키워드2 …' 로 저장됩니다"));
    folder = new QLineEdit(QString::fromStdString(_default_folder()));
    QPushButton* browse_folder = button(QStringLiteral("찾기"), "Secondary");
    connect(browse_folder, &QPushButton::clicked, this, &BatchPage::_browse_folder);
    process_btn = button(QStringLiteral("일괄 처리"), "Primary");
    connect(process_btn, &QPushButton::clicked, this, &BatchPage::_run);
    r3->addWidget(label(QStringLiteral("파일명")));
    r3->addWidget(keyword);
    r3->addWidget(label(QStringLiteral("저장 폴더")));
    r3->addWidget(folder, 1);
    r3->addWidget(browse_folder);
    r3->addWidget(process_btn);
    col->addLayout(r3);

    bar = new QProgressBar;
    bar->hide();
    col->addWidget(bar);
    status = label(QString(), "Muted");
    col->addWidget(status);
    return c;
}

// ---- input ----

void BatchPage::_add(const QStringList& paths) {
    for (const QString& path : paths) {
        if (!_IMG_EXT.contains(utils::paths::extension_of(path.toStdString()))) continue;
        if (!QFileInfo(path).isFile() || files.contains(path)) continue;
        files.append(path);
        auto* item = new QListWidgetItem(QString::fromStdString(utils::paths::file_name_of(path.toStdString())));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        list->addItem(item);
    }
    _refresh_count();
}

void BatchPage::_add_files() {
    _add(QFileDialog::getOpenFileNames(this, QStringLiteral("이미지 선택"), QString(),
                                       QStringLiteral("이미지 (*.jpg *.jpeg *.png *.bmp *.gif *.webp)")));
}

QStringList BatchPage::_entries_of(const QString& dir) {
    QStringList out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(to_path(dir), ec), end; !ec && it != end; it.increment(ec)) {
        const QString name = QString::fromStdU16String(it->path().filename().u16string());
        out << (dir.endsWith(QLatin1Char('/')) ? dir + name : dir + QLatin1Char('/') + name);
    }
    if (ec)
        QMessageBox::warning(this, QStringLiteral("폴더 추가"),
                             QStringLiteral("폴더를 읽을 수 없습니다.\n") + QString::fromStdString(ec.message()));
    return out;
}

void BatchPage::_add_folder() {
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("폴더 선택"));
    if (!dir.isEmpty()) guarded(this, QStringLiteral("폴더 추가"), ADD_FAILED, [&] { _add(_entries_of(dir)); });
}

void BatchPage::_paste() {
    guarded(this, QStringLiteral("붙여넣기"), ADD_FAILED, [this] {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        const QImage image = clipboard->image();
        if (!image.isNull()) return _add_pil(imaging::qimage_to_pil(image));
        const QMimeData* mime = clipboard->mimeData();
        if (mime && mime->hasUrls()) {
            QStringList paths;
            for (const QUrl& url : mime->urls()) paths << url.toLocalFile();
            return _add(paths);
        }
        QMessageBox::information(
            this, QStringLiteral("붙여넣기"),
            QStringLiteral("클립보드에 이미지가 없습니다. Win+Shift+S로 캡처한 뒤 다시 시도하세요."));
    });
}

void BatchPage::_add_pil(const raster::Image& img) {
    QString path;
    try {
        const QString name = QStringLiteral("paste_") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8) +
                             QStringLiteral(".png");
        path = QString::fromStdString(_paste_dir()) + QLatin1Char('/') + name;
        raster::save(raster::convert(img, raster::Mode::RGBA), to_path(path), {.format = "PNG"});
    } catch (const std::exception& e) {
        QMessageBox::warning(this, QStringLiteral("붙여넣기"),
                             QStringLiteral("임시 저장에 실패했습니다.\n") + utils::qt_helpers::failure_reason(e));
        return;
    }
    _temp_paste.append(path);
    _add({path});
}

void BatchPage::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (mime && (mime->hasUrls() || mime->hasImage())) event->acceptProposedAction();
}

void BatchPage::dropEvent(QDropEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (!mime) return;
    event->acceptProposedAction();
    guarded(this, QStringLiteral("파일 추가"), ADD_FAILED, [&] {
        if (mime->hasImage()) {
            const QImage image = qvariant_cast<QImage>(mime->imageData());
            if (!image.isNull()) _add_pil(imaging::qimage_to_pil(image));
        }
        if (mime->hasUrls()) {
            QStringList paths;
            for (const QUrl& url : mime->urls()) {
                const QString path = url.toLocalFile();
                if (!path.isEmpty() && QFileInfo(path).isDir())
                    paths << _entries_of(path);
                else
                    paths << path;
            }
            _add(paths);
        }
    });
}

// ---- removal ----

void BatchPage::_remove_selected() {
    std::vector<int> rows;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked) rows.push_back(i);
    if (rows.empty())
        for (QListWidgetItem* item : list->selectedItems()) rows.push_back(list->row(item));
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows) {
        if (row < 0 || row >= files.size()) continue;
        delete list->takeItem(row);
        const QString path = files.takeAt(row);
        if (_temp_paste.removeAll(path) > 0) QFile::remove(path);
    }
    _refresh_count();
}

void BatchPage::_clear() {
    files.clear();
    list->clear();
    _refresh_count();
    _cleanup_temp();
}

void BatchPage::_cleanup_temp() {
    for (const QString& path : _temp_paste) QFile::remove(path);
    _temp_paste.clear();
}

void BatchPage::_refresh_count() { count->setText(QString::number(files.size()) + QStringLiteral("개")); }

// ---- options ----

void BatchPage::_browse_wm() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("워터마크 선택"), QString(),
                                                      QStringLiteral("이미지 (*.png *.jpg *.jpeg)"));
    if (!path.isEmpty()) wm_edit->setText(path);
}

void BatchPage::_browse_folder() {
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("저장 폴더"), folder->text());
    if (!dir.isEmpty()) folder->setText(dir);
}

// ---- the run ----

void BatchPage::_run() {
    if (files.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("일괄 처리"), QStringLiteral("이미지 파일을 추가해 주세요."));
        return;
    }
    guarded(this, QStringLiteral("일괄 처리"), QStringLiteral("일괄 처리를 시작하지 못했습니다."), [this] {
        QString out = folder->text().trimmed();
        if (out.isEmpty()) out = QString::fromStdString(_default_folder());
        std::error_code ec;
        std::filesystem::create_directories(to_path(out), ec);
        if (ec) {
            QMessageBox::warning(this, QStringLiteral("폴더"),
                                 QStringLiteral("폴더를 만들 수 없습니다.\n") + QString::fromStdString(ec.message()));
            return;
        }

        processing::ImageOptions opt;
        const QString mark = wm_edit->text().trimmed();
        if (wm_chk->isChecked() && !mark.isEmpty()) {
            if (QFileInfo(mark).isFile()) {
                // A watermark the user named but that cannot be used stops the
                // run: pictures saved without it would have to be made again.
                try {
                    opt.watermark = imaging::open_image(to_path(mark));
                } catch (const std::exception& e) {
                    QMessageBox::warning(
                        this, QStringLiteral("워터마크"),
                        QStringLiteral("워터마크 이미지를 열 수 없습니다.\n") + utils::qt_helpers::failure_reason(e));
                    return;
                }
            } else {
                opt.watermark = processing::text_to_watermark(mark.toStdString());
            }
        }
        opt.target_height = height->value();
        opt.border_width = border->value();
        opt.flip_horizontal = flip->isChecked();
        opt.wm_position = wm_pos->currentText().toStdString();

        const QString choice = fmt->currentText();
        // "원본유지" keeps every file's own type.
        const std::string worker_fmt =
            choice == QStringLiteral("JPG") || choice == QStringLiteral("PNG") || choice == QStringLiteral("WEBP")
                ? choice.toStdString()
                : std::string(KEEP_FORMAT);
        const QString word = keyword->text().trimmed();
        const std::string clean = word.isEmpty() ? std::string() : imaging::sanitize(word.toStdString());

        auto worker = std::make_shared<BatchWorker>(files, std::move(opt), out.toStdString(), worker_fmt,
                                                    quality->value(), clean);
        connect(worker.get(), &BatchWorker::progress, status, &QLabel::setText);
        connect(worker.get(), &BatchWorker::tick, bar, [this](int position, int) { bar->setValue(position); });
        connect(worker.get(), &BatchWorker::done, this, &BatchPage::_on_done);
        // Held by the page until the next run and by the keep-alive until its
        // thread has ended, so it is never destroyed while it runs.
        _worker = utils::qt_helpers::keep_alive(worker);

        process_btn->setEnabled(false);
        bar->setRange(0, int(files.size()));
        bar->setValue(0);
        bar->show();
        _worker->start();
    });
}

void BatchPage::_on_done(int ok, int fail) {
    process_btn->setEnabled(true);
    bar->hide();
    status->clear();
    QMessageBox::information(this, QStringLiteral("처리 완료"),
                             QStringLiteral("%1개 완료, %2개 실패\n%3").arg(ok).arg(fail).arg(folder->text()));
}

}  // namespace features::batch
