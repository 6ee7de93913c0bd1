/*
 * Builds the user manual as one HTML string and shows it in a modal text browser. SECTIONS gives
 * the anchor, contents line and heading of a section, and the body comes from SECTION_TEXTS at the
 * same index, so the two tables have to keep one order. detail::html() walks SECTIONS twice, first
 * for the contents list and then for the sections themselves, and the dialog's constructor loads
 * the result. A click on a contents line comes back through anchorClicked to _goto, which scrolls
 * the browser to the matching anchor.
 */
#include "shell/manual.h"

#include "shell/manual_text.h"
#include "widgets/theme.h"
#include "core/resources.h"
#include "version.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace shell::manual {

// Sections ① to ⑮ follow the page table's rows 1 to 15.
const std::array<Section, 22> SECTIONS = {{
    {"start", "처음 시작 — 설치하고 바로 사용 (로그인 없음)", "1. 처음 시작 — 설치하고 바로 사용 (로그인 없음)"},
    {"capture", "가장 중요한 기본기 — 화면 캡처하는 법", "2. 가장 중요한 기본기 — 화면 캡처하는 법"},
    {"review", "🎯 체험단·블로그 리뷰에 이렇게 쓰세요 (실전 순서)",
     "3. 🎯 체험단·블로그 리뷰에 이렇게 쓰세요 (실전 순서)"},
    {"paste", "① 붙여넣기 저장", "① 붙여넣기 저장"},
    {"mosaic", "② 모자이크(가리기)", "② 모자이크 (가리기)"},
    {"editor", "③ 이미지 편집 (보정·필터·텍스트·자르기·업스케일)", "③ 이미지 편집 (보정·필터·텍스트·자르기·업스케일)"},
    {"meme", "④ 자막/짤/썸네일 만들기", "④ 자막/짤/썸네일 만들기"},
    {"gif", "⑤ 영상 → GIF (링크 다운로드 포함)", "⑤ 영상 → GIF (링크 다운로드 포함)"},
    {"preset", "⑥ 블로그 프리셋", "⑥ 블로그 프리셋"},
    {"batch", "⑦ 일괄 배치", "⑦ 일괄 배치"},
    {"stitch", "⑧ 세로 이어붙이기", "⑧ 이어붙이기 (세로·가로)"},
    {"collage", "⑨ 콜라주", "⑨ 콜라주"},
    {"bgremove", "⑩ 배경 제거 (AI 누끼)", "⑩ 배경 제거 (AI 누끼)"},
    {"portraitbg", "⑪ 인물 모드 (배경 흐림·아웃포커스)", "⑪ 인물 모드 (배경 흐림·아웃포커스)"},
    {"palette", "⑫ 대표색 팔레트", "⑫ 대표색 팔레트"},
    {"optimize", "⑬ 이미지 최적화 (용량 줄이기)", "⑬ 이미지 최적화 (용량 줄이기)"},
    {"viewer", "⑭ 사진 뷰어 · 인쇄 (RAW 지원)", "⑭ 사진 뷰어 · 인쇄"},
    {"idphoto", "⑮ 증명사진 (여권 3.5×4.5cm · 얼굴 길이 맞춤) 🆕", "⑮ 증명사진 (여권·주민등록증 규격) 🆕"},
    {"common", "모든 화면 공통 팁 (붙여넣기 · 선택 삭제)", "모든 화면 공통 팁"},
    {"free", "💡 이 프로그램이 무료인 이유 (광고·챌린지)", "💡 이 프로그램이 무료인 이유 (광고·챌린지)"},
    {"faq", "❓ 자주 묻는 질문 (Q&amp;A)", "❓ 자주 묻는 질문 (Q&amp;A)"},
    {"opensource", "사용된 오픈소스 (MIT)", "사용된 오픈소스 · 글꼴"},
}};

// Appends the document piece by piece to one string. Contents texts, headings and bodies go in as
// HTML without escaping, so an ampersand in the tables has to be written as an entity, as the faq
// row does.
QString detail::html() {
    using namespace widgets::theme;
    // {CAPTURE_STEPS} goes first, so that colour placeholders inside the inserted steps are filled
    // by the replacements after it. Because the bodies pass through replace and not arg, a percent
    // sign followed by a digit in them stays as written.
    auto fill = [](QString s) {
        return s.replace("{CAPTURE_STEPS}", QString::fromUtf8(CAPTURE_STEPS))
            .replace("{P}", PRIMARY)
            .replace("{M}", TEXT_MUTED)
            .replace("{L}", PRIMARY_LIGHT)
            .replace("{T}", TEXT);
    };
    QString h;
    h += QStringLiteral(
             "<html><body style=\"font-family:'Malgun Gothic'; font-size:15px; line-height:165%; color:%1;\">")
             .arg(TEXT);
    h += QStringLiteral("<h1 style=\"color:%1; font-size:24px;\">📖 Tolvi - Pindo 사용 설명서</h1>").arg(PRIMARY);
    h += QStringLiteral(
             "<p style=\"color:%1; font-size:14px;\">캡처 한 장을 블로그 이미지로 완성하는 방법을 기능별로 차례차례 "
             "설명합니다. (v%2)</p>")
             .arg(TEXT_MUTED, QString::fromUtf8(version::APP_VERSION));
    h += QStringLiteral(
             "<p style=\"background:%1; color:%2; padding:10px 14px; border-radius:8px;\">🎁 이 프로그램은 <b>완전 "
             "무료</b>입니다. "
             "회원가입도, 로그인도, 결제도 필요 없습니다. 모든 기능을 제한 없이 쓰세요.</p>")
             .arg(PRIMARY_LIGHT, TEXT);
    h += QStringLiteral("<h2 style=\"color:%1;\">📑 목차</h2><ol style=\"font-size:15px;\">").arg(PRIMARY);
    // The link here and the heading's id below are both made from s.anchor: the entry for gif
    // links to #gif and lands on the h2 with id gif. Anchors are read as Latin-1, so they have to
    // stay within it, and two equal anchors would make one section unreachable from the contents.
    for (const Section& s : SECTIONS)
        h += QStringLiteral("<li><a href=\"#%1\">%2</a></li>")
                 .arg(QString::fromLatin1(s.anchor), QString::fromUtf8(s.toc));
    h += QStringLiteral("</ol><hr>");
    // The index ties a heading to its body: i = 3 takes the paste row and SECTION_TEXTS[3]. Three
    // sections come before ①, so page-table row r sits at index r + 2, which puts row 15 at index
    // 17. Reordering one table alone would put headings over the wrong bodies.
    for (std::size_t i = 0; i < SECTIONS.size(); ++i) {
        const Section& s = SECTIONS[i];
        h += QStringLiteral("<h2 id=\"%1\" style=\"color:%2;\">%3</h2>")
                 .arg(QString::fromLatin1(s.anchor), PRIMARY, QString::fromUtf8(s.heading));
        h += fill(QString::fromUtf8(SECTION_TEXTS[i].body));
    }
    h += QStringLiteral("</body></html>");
    return h;
}

ManualDialog::ManualDialog(QWidget* parent) : QDialog(parent) {
    using namespace widgets::theme;
    setWindowTitle(QString::fromUtf8(version::APP_NAME) + QStringLiteral(" · 사용 설명서"));
    setWindowIcon(core::resources::window_icon());
    setModal(true);
    resize(760, 680);
    setMinimumSize(560, 480);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    auto* header = new QLabel(QStringLiteral("  📖  사용 설명서"));
    header->setStyleSheet(
        QStringLiteral("background:%1; color:white; font-size:16px; font-weight:800; padding:14px 20px;").arg(PRIMARY));
    lay->addWidget(header);

    _browser = new QTextBrowser;
    _browser->setObjectName(QStringLiteral("manual_text"));
    // Links only move within the document; nothing opens outside it.
    _browser->setOpenLinks(false);
    _browser->setOpenExternalLinks(false);
    _browser->setStyleSheet(QStringLiteral("QTextBrowser{background:%1; border:none; padding:8px 22px;}").arg(SURFACE));
    // Built anew for each dialog, so the manual takes the colours and version at the time it is
    // opened.
    _browser->setHtml(detail::html());
    // With link opening switched off the browser still emits anchorClicked, which leaves the
    // reaction to a click to _goto.
    connect(_browser, &QTextBrowser::anchorClicked, this, &ManualDialog::_goto);
    lay->addWidget(_browser, 1);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(20, 12, 20, 14);
    auto* top = new QPushButton(QStringLiteral("맨 위로"));
    top->setObjectName("Secondary");
    connect(top, &QPushButton::clicked, this, [this]() { _browser->verticalScrollBar()->setValue(0); });
    auto* close = new QPushButton(QStringLiteral("닫기"));
    close->setObjectName("Primary");
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(top);
    row->addStretch(1);
    row->addWidget(close);
    lay->addLayout(row);
}

void ManualDialog::_goto(const QUrl& url) {
    QString name = url.fragment();
    // A contents link such as #paste has the fragment paste and skips this branch. A link without
    // a fragment is tried whole as an anchor name, less any leading # signs; a lone # ends up
    // empty and scrolls nowhere. scrollToAnchor does nothing for a name it cannot find.
    if (name.isEmpty()) {
        name = url.toString();
        while (name.startsWith('#')) name.remove(0, 1);
    }
    if (!name.isEmpty()) _browser->scrollToAnchor(name);
}

}  // namespace shell::manual
