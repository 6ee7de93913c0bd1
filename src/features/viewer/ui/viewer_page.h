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
class QListWidget;
class QPaintDevice;

namespace features::viewer {

class ViewerPage : public widgets::page_scaffold::Page {
    Q_OBJECT
public:
    ViewerPage();

    QStringList _paths;  // the listed photos; row i is _paths[i]
    // The selected photo once it has loaded (empty: none). A new selection
    // clears it, so the actions never work on a photo that is not selected.
    raster::Image _pil;
    std::shared_ptr<LoadWorker> _worker;  // the latest loader

    QListWidget* list = nullptr;
    QLabel* preview = nullptr;
    QLabel* info = nullptr;
    QComboBox* fmt = nullptr;

    void _open_folder();
    void _load_folder(const QString& folder);
    void _step(int delta);
    void _select(int row);
    void _loaded(const raster::Image& image, const QString& path);
    void _show();

    void _print();
    // Draws the photo on one page of `device` (a printer), as large as its
    // viewport allows and centred.
    void _print_to(QPaintDevice& device);
    void _copy();
    void _save();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dropped(const widgets::page_scaffold::Delivery& delivery) override;

private:
    QFrame* _header();
};

}  // namespace features::viewer
