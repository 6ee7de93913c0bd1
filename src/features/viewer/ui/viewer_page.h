// The photo viewer page: one folder at a time, a large preview of the chosen
// photo decoded in a worker thread, its summary line, and printing, copying
// and converted copies of it.
#pragma once

#include "features/viewer/viewer.h"
#include "raster/image.h"
#include "widgets/page_scaffold.h"

#include <QStringList>
#include <QWidget>

#include <memory>

class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QFrame;
class QLabel;
class QPushButton;
class QListWidget;
class QPaintDevice;

namespace features::viewer {

class ViewerPage : public widgets::page_scaffold::Page {
    Q_OBJECT
public:
    ViewerPage();

    // For tests and tooling: the selected photo once it has loaded (empty:
    // none), the summary line under the preview, and the drawing the print
    // button sends to the printer, here onto any device (one page, as large
    // as its viewport allows and centred).
    const raster::Image& photo() const { return _pil; }
    QString info_text() const;
    void print_to(QPaintDevice& device) const;

protected:
    // A new size of the preview scales the photo to it.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dropped(const widgets::page_scaffold::Delivery& delivery) override;

private:
    QFrame* _header();
    void _open_folder();
    void _load_folder(const QString& folder);
    void _step(int delta);
    void _select(int row);
    void _loaded(const raster::Image& image, const QString& path);
    void _show();
    void _print();
    void _copy();
    void _save();

    QStringList _paths;  // the listed photos; row i is _paths[i]
    // The selected photo once it has loaded (empty: none). A new selection
    // clears it, so the actions never work on a photo that is not selected.
    raster::Image _pil;
    std::shared_ptr<LoadWorker> _worker;  // the latest loader

    // Object names "photos", "preview" and "format".
    QListWidget* _list = nullptr;
    QLabel* _preview = nullptr;
    QLabel* _info = nullptr;
    QPushButton* _save_button = nullptr;
    QComboBox* _fmt = nullptr;
};

}  // namespace features::viewer
