// The frame of the one-picture AI pages (background removal, portrait mode):
// title and hint, the open / paste / run / clear row, the source and result
// views side by side, the status line and the save button, with the picture
// coming from the open dialog, the clipboard or a dropped file. A page gives
// its texts, adds its own options and says how a run starts; the frame checks
// the size, fetches the model, locks the buttons and keeps each result with
// the picture it was computed for.
#pragma once

#include "core/assets.h"
#include "raster/image.h"
#include "widgets/fit_preview.h"
#include "widgets/page_scaffold.h"
#include "widgets/picture_open.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QHBoxLayout;
class QLabel;
class QPushButton;
namespace core::jobs { class Job; }
class QVBoxLayout;

namespace features::cutout {

// A run is refused above this many pixels, before any download.
inline constexpr int64_t MAX_PIXELS = 50'000'000;

extern const QString SOURCE_PLACEHOLDER;  // "원본 — 이미지를 열거나 여기로 끌어다 놓으세요"

// What a page's header says of its model, true for the build: `downloads`
// where the build has the model's address; else that the model is in place,
// or, when it is missing, the set-up script that puts it there in a run from
// the source tree (`from_source`) and otherwise the file and its folder.
QString model_note(const core::assets::Asset& model, const QString& downloads,
                   bool from_source = core::resources::from_source_tree());

struct Texts {
    QString title;
    QString subtitle;
    QString run;                 // the run button
    QString result_placeholder;  // the empty result view
    QString loaded;              // status after a picture came in
    QString busy;                // status while the worker runs
    QString save;                // the save button
    QString too_big_title;       // the box shown above MAX_PIXELS
    QString too_big_text;
    QString failed_title;  // the box of a failed run
    QString model_label;   // the download dialog's label
    std::string save_key;  // the save folder's feature key
    std::string save_base;
};

class CutoutPage : public widgets::page_scaffold::Page {
    Q_OBJECT
public:
    void clear();
    // Whether the last run's worker is still running.
    bool running() const;

    // For tests and tooling: the model file the page fetches, the picture it
    // takes as if opened, and what it holds (none when absent).
    void set_model(core::assets::Asset model) { _model = std::move(model); }
    void load(const raster::Image& image) { _set_image(image); }
    const std::optional<raster::Image>& image() const { return _image; }
    const std::optional<raster::Image>& result() const { return _out; }

protected:
    CutoutPage(Texts texts, core::assets::Asset model);

    // The page is built in this order by the subclass's constructor: the head
    // (title, hint, the button row with `extra` after the four buttons), the
    // subclass's own rows on column(), then the body.
    void build_head(QWidget* extra = nullptr);
    void build_body();
    QVBoxLayout* column() const { return _column; }

    // The model of the next run and its label in the download dialog, fetched
    // when it is missing. Defaults to the page's model.
    struct ModelChoice {
        core::assets::Asset asset;
        QString label;
    };
    virtual ModelChoice model_to_fetch();
    const core::assets::Asset& model() const { return _model; }
    // Starts the worker for `_image` with the model file; the subclass connects
    // it with the page as context, passing on `picture` so that the result can
    // be matched with the picture it belongs to (see is_current).
    virtual std::shared_ptr<core::jobs::Job> start(const std::filesystem::path& model_path, uint64_t picture) = 0;
    // Forgets what the subclass derived from the picture (a new one came, or clear).
    virtual void forget() {}
    // Whether a result for `picture` belongs to the picture the page holds now.
    bool is_current(uint64_t picture) const { return _image && picture == _picture; }
    // Shows and keeps a finished result: enables saving, says `status`.
    void show_result(const raster::Image& out, const QString& status);
    // A failed run for `picture`: busy ends; when the page still holds that
    // picture the status empties and the failure is shown, else it is dropped
    // like a late result.
    void _failed(const QString& text, uint64_t picture);
    void _set_busy(bool busy);
    static void _show(widgets::fit_preview::FitPreview* view, const raster::Image& image);

    void dropped(const widgets::page_scaffold::Delivery& delivery) override;
    void pasted(const widgets::page_scaffold::Delivery& delivery) override;

    // The picture ("RGB") and the result shown and saved; none when absent.
    std::optional<raster::Image> _image;
    std::optional<raster::Image> _out;
    QPushButton* _b_save = nullptr;
    widgets::fit_preview::FitPreview* _after = nullptr;
    QLabel* _msg = nullptr;

private:
    static widgets::fit_preview::FitPreview* _make_view(const QString& placeholder);
    static void _reset_view(widgets::fit_preview::FitPreview* view, const QString& placeholder);

    void _set_image(const raster::Image& image);
    void _open();
    void _paste();
    void _run();
    // Starts the run with the model file once it is there.
    void _run_with(const std::filesystem::path& model);
    void _save();

    Texts _texts;
    // Opened and dropped files decode off the GUI thread.
    widgets::picture_open::Opener _opener{this};
    // The model the page fetches before its first run.
    core::assets::Asset _model;
    QVBoxLayout* _column = nullptr;
    QPushButton* _b_open = nullptr;
    QPushButton* _b_paste = nullptr;
    QPushButton* _b_run = nullptr;
    QPushButton* _b_clear = nullptr;
    widgets::fit_preview::FitPreview* _before = nullptr;
    std::shared_ptr<core::jobs::Job> _worker;
    bool _fetching = false;  // the model is being looked for or downloaded
    // Counts the pictures taken and clears, so a late result can be told apart.
    uint64_t _picture = 0;
};

}  // namespace features::cutout
