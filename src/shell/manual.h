// The user manual: one long rich-text document with a table of contents and
// 22 anchored sections (first start, screen capture, review recipes, one
// section per feature page, common tips, why the program is free, questions
// and answers, credits). Opened modally from the sidebar and the start guide.
#pragma once

#include <QDialog>
#include <QString>

#include <array>

class QTextBrowser;
class QUrl;

namespace shell::manual {

struct Section {
    const char* anchor;
    const char* toc;      // the text in the table of contents
    const char* heading;  // the section's heading (may differ from the contents text)
};

// The sections in document order.
extern const std::array<Section, 22> SECTIONS;

class ManualDialog : public QDialog {
    Q_OBJECT
public:
    explicit ManualDialog(QWidget* parent = nullptr);

private:
    QTextBrowser* _browser = nullptr;  // object name "manual_text"

    // Scrolls to the anchor a contents link names; the document never changes
    // and no link leaves the dialog.
    void _goto(const QUrl& url);
};

// Internals of this folder, for its own code and its tests.
namespace detail {

// The manual document, in the theme colours and version of the moment.
QString html();

}  // namespace detail

}  // namespace shell::manual
