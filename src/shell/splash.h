// A small frameless window with a dark rounded face: logo, brand, a badge
// line, a message line and the version. It closes itself `duration_ms` after
// it was constructed and then calls `on_done`. The caller shows it and keeps
// it alive.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace shell::splash {

class ChallengeSplash : public QWidget {
    Q_OBJECT
public:
    explicit ChallengeSplash(
        int duration_ms = 3200, std::function<void()> on_done = {},
        const QString& badge_text = QStringLiteral("🎁 블로그 체험단 전용 프로그램"),
        const QString& msg_text = QStringLiteral("캡처 한 번으로 블로그 이미지 완성 — 설치도 사용도 100% 무료"));

    QLabel* logo_label() const { return _logo; }
    QLabel* name_label() const { return _name; }
    QLabel* badge_label() const { return _badge; }
    QLabel* message_label() const { return _msg; }
    QLabel* version_label() const { return _version; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _finish();

    std::function<void()> _on_done;
    QLabel* _logo = nullptr;
    QLabel* _name = nullptr;
    QLabel* _badge = nullptr;
    QLabel* _msg = nullptr;
    QLabel* _version = nullptr;
};

}  // namespace shell::splash
