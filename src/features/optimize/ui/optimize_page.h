// The optimisation page: image files gathered in a list (file dialog or
// drops) are made lighter by an optimiser worker with the options chosen on
// the page; each file's saving and the run's total show in the message line.
#pragma once

#include "features/optimize/optimize.h"
#include "widgets/page_scaffold.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace features::optimize {

// The message-line texts of one optimised file and of a finished run.
QString one_line(const QString& name, int64_t before, int64_t after, bool kept = false);
QString end_line(int64_t saved);

class OptimizePage : public widgets::page_scaffold::Page {
    Q_OBJECT

public:
    OptimizePage();

protected:
    void dropped(const widgets::page_scaffold::Delivery& delivery) override;

private:
    void _add();
    void _remove();
    void _pick_dir();
    void _sync_opts();
    void _run();
    void _add_paths(const QStringList& paths);
    void _one(const QString& name, qint64 before, qint64 after, bool kept);
    void _one_fail(const QString& name, const QString& err);
    void _done();

    std::shared_ptr<Worker> _worker;
    int64_t _saved = 0;
    QString _out_dir;

    QListWidget* _list = nullptr;
    QSpinBox* _max_w = nullptr;
    QComboBox* _fmt = nullptr;
    QSpinBox* _quality = nullptr;
    QCheckBox* _webp_lossless = nullptr;
    QComboBox* _level = nullptr;
    QCheckBox* _chk_over = nullptr;
    QLabel* _folder_lbl = nullptr;
    QProgressBar* _bar = nullptr;
    QLabel* _msg = nullptr;
    QPushButton* _b_run = nullptr;

};

}  // namespace features::optimize
