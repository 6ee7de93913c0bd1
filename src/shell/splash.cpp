/*
 * Shows a fixed-size start window and reports when its time is up. The constructor builds the
 * column of labels and starts a one-shot timer; the timer calls _finish, which closes the window
 * and then runs the caller's callback. The window background is transparent, and paintEvent draws
 * the dark rounded face behind the labels.
 */
#include "shell/splash.h"

#include "widgets/theme.h"
#include "core/resources.h"
#include "version.h"

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

namespace shell::splash {

using namespace widgets::theme;

// The timer is bound to this object, so destroying the splash early also drops the callback.
// Merely closing the window early does not: _finish still runs at its time while the object lives.
ChallengeSplash::ChallengeSplash(int duration_ms, std::function<void()> on_done, const QString& badge_text,
                                 const QString& msg_text)
    : QWidget(nullptr), _on_done(std::move(on_done)) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Leaves the corners outside the rounded face see-through; without it the window would show as
    // a full rectangle.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(460, 300);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 36);
    layout->setSpacing(14);

    _logo = new QLabel;
    _logo->setAlignment(Qt::AlignCenter);
    const QPixmap logo(core::resources::resource_path(QStringLiteral("assets") + QDir::separator() +
                                                       QStringLiteral("logo_mark.png")));
    // A missing or unreadable picture gives a null pixmap, and the brand name then stands in as
    // text.
    if (!logo.isNull()) {
        // Fits the picture inside 88 by 88 without distortion: one of 200 by 100 becomes 88 by 44.
        _logo->setPixmap(logo.scaled(88, 88, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        _logo->setText(QStringLiteral("Tolvi"));
        _logo->setStyleSheet(QStringLiteral("color:%1; font-size:34px; font-weight:800;").arg(PRIMARY));
    }

    _name = new QLabel;
    _name->setTextFormat(Qt::RichText);
    _name->setText(QStringLiteral("<span style=\"font-size:32px; font-weight:900; color:#FFFFFF; "
                                  "letter-spacing:1px;\">Tolvi</span>"
                                  "<span style=\"font-size:17px; font-weight:600; color:%1;\"> Pindo</span>")
                       .arg(PRIMARY_LIGHT));
    _name->setAlignment(Qt::AlignCenter);

    _badge = new QLabel(badge_text);
    _badge->setWordWrap(true);
    _badge->setStyleSheet(
        QStringLiteral("color:%1; font-size:16px; font-weight:800; margin-top:10px;").arg(PRIMARY_LIGHT));
    _badge->setAlignment(Qt::AlignCenter);

    _msg = new QLabel(msg_text);
    _msg->setWordWrap(true);
    _msg->setStyleSheet(QStringLiteral("color:#9CA3AF; font-size:12px;"));
    _msg->setAlignment(Qt::AlignCenter);

    _version = new QLabel(QStringLiteral("v") + QString::fromUtf8(version::APP_VERSION));
    _version->setStyleSheet(QStringLiteral("color:#6B7280; font-size:10px; margin-top:6px;"));
    _version->setAlignment(Qt::AlignCenter);

    // This stretch and the equal one before the version share the spare height, which centres the
    // group above the version line.
    layout->addStretch(1);
    layout->addWidget(_logo);
    layout->addWidget(_name);
    layout->addWidget(_badge);
    layout->addWidget(_msg);
    layout->addStretch(1);
    layout->addWidget(_version);

    // The time runs from construction, not from showing.
    QTimer::singleShot(duration_ms, this, &ChallengeSplash::_finish);
}

void ChallengeSplash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath face;
    face.addRoundedRect(QRectF(0, 0, width(), height()), 18, 18);
    p.fillPath(face, QColor("#0B1220"));
    p.setPen(QColor(PRIMARY));
    p.drawPath(face);
}

// The callback is copied to a local first, so it can destroy the splash without destroying the
// function that is still running. No member is touched after the call. An empty callback is
// skipped, because calling an empty std::function throws.
void ChallengeSplash::_finish() {
    const std::function<void()> cb = _on_done;
    close();
    if (cb) cb();
}

}  // namespace shell::splash
