#include "widgets/qt_helpers.h"

#include "platform/platform.h"

#include "raster/memory.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QThread>
#include <QUrl>

#include <cmath>
#include <exception>
#include <map>

namespace utils::qt_helpers {

namespace {

bool is_separator(QChar c) { return platform::is_path_separator(c.unicode()); }

}  // namespace

QString folder_of(const QString& path) {
    if (path.isEmpty()) return {};
    if (QFileInfo(path).isDir()) return path;
    int i = int(path.size()) - 1;
    while (i >= 0 && !is_separator(path[i])) --i;
    if (i < 0) return {};
    QString head = path.left(i + 1);
    // Trailing separators go, unless the folder is the root itself.
    int end = int(head.size());
    while (end > 0 && is_separator(head[end - 1])) --end;
    return end == 0 ? head : head.left(end);
}

void open_folder(const QString& path) {
    const QString folder = folder_of(path);
    if (folder.isEmpty()) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void saved_dialog(QWidget* parent, const QString& path, const QString& text) {
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("완료"));
    box.setIcon(QMessageBox::Information);
    box.setText(text);
    QPushButton* open = box.addButton(QStringLiteral("결과 폴더 열기"), QMessageBox::ActionRole);
    box.addButton(QStringLiteral("확인"), QMessageBox::AcceptRole);
    box.exec();
    if (box.clickedButton() == open) open_folder(path);
}

bool guarded(QWidget* parent, const QString& title, const QString& lead, const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (const std::exception& e) {
        QMessageBox::warning(parent, title, lead + QLatin1Char('\n') + QString::fromUtf8(e.what()));
        return false;
    }
}

QPixmap rounded_pixmap(const QPixmap& src, int size, int radius) {
    if (src.isNull()) return src;
    const QPixmap scaled = src.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap out(size, size);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHints(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
    p.setClipPath(clip);
    const int x = int(std::floor((size - scaled.width()) / 2.0));
    const int y = int(std::floor((size - scaled.height()) / 2.0));
    p.drawPixmap(x, y, scaled);
    p.end();
    return out;
}

QList<QPushButton*> rotate_buttons(std::function<void(bool clockwise)> on_rotate, const QString& what) {
    struct Row {
        const char* label;
        bool clockwise;
        const char* direction;
    };
    static const Row rows[] = {{"↺", false, "왼쪽"}, {"↻", true, "오른쪽"}};
    QList<QPushButton*> buttons;
    for (const Row& row : rows) {
        auto* b = new QPushButton(QString::fromUtf8(row.label));
        b->setObjectName(QStringLiteral("Secondary"));
        b->setFixedWidth(40);
        b->setToolTip(what + QStringLiteral("을 ") + QString::fromUtf8(row.direction) +
                      QStringLiteral("으로 90도 돌립니다"));
        b->setStyleSheet(QStringLiteral("padding:0px;font-size:15px;font-weight:900;"));
        const bool cw = row.clockwise;
        QObject::connect(b, &QPushButton::clicked, b, [on_rotate, cw]() { on_rotate(cw); });
        buttons << b;
    }
    return buttons;
}

namespace {

// The registry of running workers. It lives on the GUI thread; a worker's
// finished signal reaches it there through a queued connection.
class AliveSet : public QObject {
public:
    void add(const std::shared_ptr<QThread>& worker) {
        QThread* key = worker.get();
        if (!alive_.emplace(key, worker).second) return;
        connect(
            key, &QThread::finished, this, [this, key]() { remove(key); }, Qt::QueuedConnection);
    }
    void remove(QThread* key) {
        const auto it = alive_.find(key);
        if (it == alive_.end()) return;
        // finished is emitted just before the thread ends; let it end first
        // so that dropping the last reference never destroys a running thread.
        it->second->wait();
        std::shared_ptr<QThread> last = std::move(it->second);
        alive_.erase(it);
    }
    std::size_t size() const { return alive_.size(); }

private:
    std::map<QThread*, std::shared_ptr<QThread>> alive_;
};

AliveSet& alive_set() {
    static AliveSet* set = new AliveSet;  // lives as long as the process
    return *set;
}

}  // namespace

std::shared_ptr<QThread> keep_alive(std::shared_ptr<QThread> worker) {
    if (worker) alive_set().add(worker);
    return worker;
}

std::size_t alive_count() { return alive_set().size(); }

QPushButton* role_button(const QString& text, const char* role) {
    auto* b = new QPushButton(text);
    b->setObjectName(QString::fromLatin1(role));
    return b;
}

std::filesystem::path to_path(const QString& path) { return std::filesystem::path(path.toStdU16String()); }

QString failure_reason(const std::exception& e) {
    if (raster::is_out_of_memory(e)) return QStringLiteral("메모리가 부족합니다. 더 작은 이미지로 다시 시도해 주세요.");
    return QString::fromUtf8(e.what());
}

void failure_box(QWidget* parent, const QString& title, const QString& headline, const std::exception& e) {
    QMessageBox::warning(parent, title, headline + "\n" + failure_reason(e));
}

}  // namespace utils::qt_helpers
