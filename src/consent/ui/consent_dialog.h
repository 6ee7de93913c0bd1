// The first window of a new installation: the terms of use with the notices
// on data collection, automatic updates and affiliate advertising. The program
// goes on only after the box is ticked and the start button pressed; the
// agreement is stored as a consent version, so the dialog comes back only
// when a release raises the required version.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QPushButton;

namespace consent {

// The terms, built from the product name and version.
extern const QString LEGAL_TEXT;

class ConsentDialog : public QDialog {
    Q_OBJECT

public:
    explicit ConsentDialog(QWidget* parent = nullptr);

    // True at once when the current terms were accepted before; otherwise
    // shows the dialog and stores the consent when the user agrees.
    static bool ensure(QWidget* parent = nullptr);

private:
    void _toggle();
    void _accept();

    bool _agreed = false;
    QCheckBox* _check = nullptr;  // object name "agree"
    QPushButton* _b_ok = nullptr;
};

}  // namespace consent
