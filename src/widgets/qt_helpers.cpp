#include "widgets/qt_helpers.h"

#include "widgets/close_guard.h"

#include "core/errors.h"
#include "core/paths.h"
#include "save/savedir.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QThread>
#include <QUrl>

#include <cmath>
#include <exception>
#include <map>

namespace widgets::qt_helpers {

QString folder_of(const QString& path) {
    if (path.isEmpty()) return {};
    if (core::paths::is_folder(path)) return path;
    // Without a folder part nothing opens (not the current folder).
    if (core::paths::file_name_of(path) == path) return {};
    return core::paths::folder_of(path);
}

void open_folder(const QString& path) {
    const QString folder = folder_of(path);
    if (folder.isEmpty()) return;
    QDesktopServices::openUrl(core::paths::to_url(core::paths::to_path(folder)));
}

void saved_dialog(QWidget* parent, const QString& path, const QString& text) {
    // The user asked the window to close once its file was written: no notice holds it up.
    if (widgets::close_guard::closing(parent)) return;
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("완료"));
    box.setIcon(QMessageBox::Information);
    // The text names the file: a name that is not UTF-8 is shown, not escaped.
    box.setText(core::paths::shown(text));
    QPushButton* open = box.addButton(QStringLiteral("결과 폴더 열기"), QMessageBox::ActionRole);
    box.addButton(QStringLiteral("확인"), QMessageBox::AcceptRole);
    box.exec();
    if (box.clickedButton() == open) open_folder(path);
    emit saved_notices().closed(parent);
}

SavedNotices& saved_notices() {
    static SavedNotices notices;
    return notices;
}

bool run_action(QWidget* parent, const QString& title, const QString& lead, const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (const std::exception& e) {
        report_failure(parent, title, lead, e);
    } catch (...) {
        report_failure(parent, title, lead, core::errors::Error("unknown failure", core::errors::Kind::Internal));
    }
    return false;
}

QString face_detector_note(bool fallback) {
    return fallback ? QStringLiteral(" (보조 얼굴 인식기 사용)") : QString();
}

void report_failure(QWidget* parent, const QString& title, const QString& lead, const std::exception& e) {
    QMessageBox::warning(parent, title, lead + QLatin1Char('\n') + core::errors::user_text(e));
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
        symbol_button(b, 40);
        b->setToolTip(what + QStringLiteral("을 ") + QString::fromUtf8(row.direction) +
                      QStringLiteral("으로 90도 돌립니다"));
        const bool cw = row.clockwise;
        QObject::connect(b, &QPushButton::clicked, b, [on_rotate, cw]() { on_rotate(cw); });
        buttons << b;
    }
    return buttons;
}

void symbol_button(QPushButton* button, int width, int font_px) {
    button->setFixedWidth(width);
    // The role's padding above and below stays: a button without it is
    // squashed to the height of its text.
    button->setStyleSheet(QStringLiteral("padding-left:0px;padding-right:0px;font-size:%1px;font-weight:900;").arg(font_px));
}

void fit_text(QLineEdit* edit, const QString& text) {
    edit->ensurePolished();
    QStyleOptionFrame opt;
    opt.initFrom(edit);
    opt.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
    // What the frame, the style sheet's padding and the text margins take of
    // a wide edit is what they take of any; the edit keeps two pixels at each side.
    opt.rect = QRect(0, 0, 1000, edit->sizeHint().height());
    const QRect field = edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit) - edit->textMargins();
    // Whole pixels up: the edit elides by the exact width, which the rounded advance may fall short of.
    const int width = int(std::ceil(QFontMetricsF(edit->font()).horizontalAdvance(text)));
    edit->setMinimumWidth(opt.rect.width() - field.width() + 2 * 2 + width);
}

QPushButton* role_button(const QString& text, const char* role) {
    auto* b = new QPushButton(text);
    b->setObjectName(QString::fromLatin1(role));
    return b;
}

void follow_save_root(QLineEdit* edit, const std::function<QString()>& folder) {
    // What the field showed from the root last time; a text other than that is the user's choice.
    auto shown = std::make_shared<QString>(folder());
    edit->setText(*shown);
    QObject::connect(&save::savedir::root_notifier(), &save::savedir::RootNotifier::changed, edit,
                     [edit, folder, shown] {
                         const QString now = folder();
                         const QString text = edit->text().trimmed();
                         if (text.isEmpty() || text == *shown) edit->setText(now);
                         *shown = now;
                     });
}

void bring_to_front(QWidget* win) {
    if (!win) return;
    win->setWindowState((win->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    win->show();
    win->raise();
    win->activateWindow();
}

}  // namespace widgets::qt_helpers
