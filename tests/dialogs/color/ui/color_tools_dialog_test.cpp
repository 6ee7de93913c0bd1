#include "dialogs/color/ui/color_tools_dialog.h"

#include "dialogs/color/ui/curve_widget.h"
#include "dialogs/color/ui/histogram_widget.h"
#include "engines/color/coloredit.h"
#include "raster/convert.h"

#include "support/gui_util.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <cstdio>
#include <stdexcept>

namespace dc = dialogs::color;
namespace ce = engines::color;
using dc::ColorToolsDialog;
using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

Image photo(int w, int h) {
    return testutil::make_image(w, h, Mode::RGBA, [](int x, int y) {
        return Color(uint8_t(40 + x * 150 / 1000 + (x * y) % 13), uint8_t(60 + y * 120 / 1000),
                     uint8_t((x + 2 * y) % 200), uint8_t(128 + (x % 2) * 127));
    });
}

// Every engine call of the chain counted, and forwarded to the real engine.
template <class F>
void count(F& f, int& n) {
    f = [inner = f, &n](const auto&... a) {
        ++n;
        return inner(a...);
    };
}
dc::Engine counting_engine(int& n) {
    dc::Engine e;
    count(e.temp_tint, n);
    count(e.levels, n);
    count(e.curves, n);
    count(e.hsl, n);
    count(e.highlights_shadows, n);
    count(e.color_balance, n);
    count(e.noise_reduce, n);
    count(e.noise_reduce_dragging, n);
    count(e.vibrance, n);
    count(e.saturation, n);
    count(e.clarity, n);
    count(e.sharpen, n);
    return e;
}

// A dialog over `base` whose previews and engine calls are recorded.
struct Fixture {
    std::vector<Image> previews;
    int engine_calls = 0;
    ColorToolsDialog dlg;
    explicit Fixture(const Image& base, dc::Engine engine)
        : dlg(
              base, [this](const Image& im) { previews.push_back(im); }, nullptr, std::move(engine)) {}
    explicit Fixture(const Image& base) : Fixture(base, dc::Engine{}) {}

    QSlider* slider(const char* key) { return dlg.sliders().at(key); }
    // Lets the event loop run until the debounce timer has fired (or was never started).
    void settle() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.timer()->isActive(); }, 10000));
    }
    // The value label in the grid row of a registered slider.
    QLabel* value_label(const char* key) {
        QSlider* s = slider(key);
        for (QGridLayout* g : dlg.findChildren<QGridLayout*>()) {
            const int i = g->indexOf(s);
            if (i < 0) continue;
            int r, c, rs, cs;
            g->getItemPosition(i, &r, &c, &rs, &cs);
            return qobject_cast<QLabel*>(g->itemAtPosition(r, c + 1)->widget());
        }
        return nullptr;
    }
};

// The button row's button `text` (a tab may hold an earlier button of the same text).
QPushButton* row_button(QWidget* dlg, const QString& text) {
    QPushButton* found = nullptr;
    for (QPushButton* b : dlg->findChildren<QPushButton*>())
        if (b->text() == text) found = b;
    return found;
}

void send_mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButtons held) {
    QMouseEvent e(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void expect_neutral(Fixture& f) {
    for (const auto& [key, s] : f.dlg.sliders()) {
        const int n = dc::neutral_value(key);
        EXPECT_EQ(s->value(), n) << key;
        EXPECT_EQ(f.value_label(key.c_str())->text(), QString::number(n)) << key;
    }
    for (const auto& [id, vals] : f.dlg.hsl()) EXPECT_EQ(vals, (std::array<int, 3>{0, 0, 0})) << int(id);
    EXPECT_FALSE(f.dlg.findChild<dc::CurveWidget*>("curve")->curve_args().any());
}

}  // namespace

TEST(ColorToolsDialog, BuildsTheFrameWithoutRendering) {
    int calls = 0;
    std::vector<Image> previews;
    const Image base = photo(1520, 1140);
    ColorToolsDialog dlg(
        base, [&](const Image& im) { previews.push_back(im); }, nullptr, counting_engine(calls));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("정밀 색보정"));
    EXPECT_TRUE(dlg.isModal());
    EXPECT_EQ(dlg.proxy().width(), 760);
    EXPECT_EQ(dlg.proxy().height(), 570);
    EXPECT_EQ(dlg.base().width(), 1520);

    auto* tabs = dlg.findChild<QTabWidget*>();
    ASSERT_TRUE(tabs);
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i) titles << tabs->tabText(i);
    EXPECT_EQ(titles, (QStringList{"톤 · 자동", "커브", "HSL 색상별", "레벨", "컬러밸런스 · 특수"}));

    EXPECT_EQ(dlg.sliders().size(), 23u);
    EXPECT_EQ(row_button(&dlg, "전체 초기화")->objectName(), "Secondary");
    EXPECT_EQ(row_button(&dlg, "취소")->objectName(), "Secondary");
    EXPECT_EQ(row_button(&dlg, "적용")->objectName(), "Primary");
    EXPECT_EQ(dlg.findChild<QSlider*>("preserve_hue")->value(), 0);
    EXPECT_EQ(dlg.findChild<QSlider*>("replace_to")->value(), 210);
    EXPECT_EQ(dlg.hsl_band(), ce::BandId::Red);
    EXPECT_TRUE(dlg.band_buttons().front().second->isChecked());

    // "적용" at once: no preview, no engine call, and the result is the RGBA copy of the base.
    testutil::on_next_modal([](QWidget* w) { row_button(w, "적용")->click(); }, nullptr);
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_TRUE(previews.empty());
    const Image r = dlg.result();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(raster::pixels_equal(r, base));
}

TEST(ColorToolsDialog, GreyAndPaletteBasesBecomeRgba) {
    Image grey(30, 20, Mode::L, Color::grey(90));
    Fixture f(grey);
    EXPECT_EQ(f.dlg.result().mode(), Mode::RGBA);
    EXPECT_EQ(f.dlg.result().pixel(3, 3), Color(90, 90, 90, 255));
    Image pal(4, 4, Mode::P);
    pal.palette() = {10, 20, 30};
    Fixture p(pal);
    EXPECT_EQ(p.dlg.result().mode(), Mode::RGBA);
}

TEST(ColorToolsDialog, BurstOfChangesGivesOneRender) {
    int calls = 0;
    Fixture f(photo(200, 100), counting_engine(calls));
    f.slider("temp")->setValue(30);
    f.slider("gamma")->setValue(150);
    f.slider("sat")->setValue(-20);
    send_mouse(f.dlg.findChild<dc::CurveWidget*>("curve"), QEvent::MouseButtonPress, {120, 60}, Qt::LeftButton);
    EXPECT_TRUE(f.previews.empty());
    f.settle();
    ASSERT_EQ(f.previews.size(), 1u);
    EXPECT_EQ(calls, 4);  // temp_tint, levels, curves, saturation
    EXPECT_EQ(f.previews[0].width(), 200);
    EXPECT_EQ(f.value_label("gamma")->text(), "150");

    // Away from neutral and back within one turn: one render of the proxy itself.
    Fixture g(photo(50, 40));
    g.slider("vib")->setValue(40);
    g.slider("vib")->setValue(0);
    g.settle();
    ASSERT_EQ(g.previews.size(), 1u);
    EXPECT_TRUE(g.previews[0].same_pixels(g.dlg.proxy()));
}

// While a slider is held the preview's noise reduction is the lighter one; let go, the preview is
// made again with the full filter, which the result always has.
TEST(ColorToolsDialog, HeldSliderPreviewsWithTheLighterNoiseReduction) {
    int full = 0, held = 0;
    dc::Engine e;
    count(e.noise_reduce, full);
    count(e.noise_reduce_dragging, held);
    Fixture f(photo(120, 80), e);
    f.slider("nr")->setSliderDown(true);
    f.slider("nr")->setValue(40);
    f.settle();
    ASSERT_EQ(f.previews.size(), 1u);
    EXPECT_EQ(held, 1);
    EXPECT_EQ(full, 0);
    f.slider("nr")->setSliderDown(false);
    f.settle();
    ASSERT_EQ(f.previews.size(), 2u);
    EXPECT_EQ(full, 1);
    EXPECT_FALSE(f.previews[1].same_pixels(f.previews[0]));
    (void)f.dlg.result();
    EXPECT_EQ(full, 2);
    EXPECT_EQ(held, 1);
}

TEST(ColorToolsDialog, ClosingDropsAPendingPreview) {
    for (bool accept : {false, true}) {
        Fixture f(photo(40, 30));
        bool pending = false;
        // The change is made while the dialog is open, in the same turn as the close.
        testutil::on_next_modal([&](QWidget* w) {
            f.slider("sharp")->setValue(20);
            pending = f.dlg.timer()->isActive();
            row_button(w, accept ? "적용" : "취소")->click();
        });
        EXPECT_EQ(f.dlg.exec(), accept ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_TRUE(pending);
        // The stopped timer is the only way to a preview: whatever the event
        // loop still holds delivers none.
        EXPECT_FALSE(f.dlg.timer()->isActive());
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(f.previews.empty());
    }
}

TEST(ColorToolsDialog, BakesAccumulateAndResetTheControls) {
    const Image base = photo(300, 200);
    Fixture f(base);
    f.slider("sat")->setValue(50);
    f.slider("hsl_s")->setValue(20);  // into "빨강"
    f.dlg.findChild<QSlider*>("preserve_hue")->setValue(90);
    const dc::Histogram before = f.dlg.findChild<dc::HistogramWidget*>()->hs();
    testutil::find_button(&f.dlg, "자동 레벨")->click();
    const Image first = ce::auto_levels(ce::saturation(ce::hsl(base, {{ce::BandId::Red, {0, 20, 0}}}), 50));
    EXPECT_TRUE(raster::pixels_equal(f.dlg.base(), first));
    EXPECT_EQ(f.dlg.proxy().width(), 300);
    expect_neutral(f);
    EXPECT_EQ(f.dlg.findChild<QSlider*>("preserve_hue")->value(), 90);
    // The bake renders at once; the curve reset schedules one more.
    ASSERT_EQ(f.previews.size(), 1u);
    EXPECT_TRUE(f.previews[0].same_pixels(f.dlg.proxy()));
    f.settle();
    EXPECT_EQ(f.previews.size(), 2u);

    // A second bake works on top of the first.
    f.slider("temp")->setValue(25);
    testutil::find_button(&f.dlg, "그라데이션 맵 적용 (감성 톤)")->click();
    EXPECT_TRUE(raster::pixels_equal(f.dlg.base(), ce::gradient_map(ce::temp_tint(first, 25, 0))));
    EXPECT_TRUE(raster::pixels_equal(f.dlg.result(), f.dlg.base()));
    // Alpha survives the bakes.
    EXPECT_EQ(f.dlg.result().pixel(0, 0).a, base.pixel(0, 0).a);
    EXPECT_EQ(f.dlg.result().pixel(1, 0).a, base.pixel(1, 0).a);
    // The histogram still shows the picture as the dialog opened.
    EXPECT_EQ(f.dlg.findChild<dc::HistogramWidget*>()->hs(), before);
}

TEST(ColorToolsDialog, FailuresKeepTheLastGoodStateAndSayWhy) {
    dc::Engine e;
    e.saturation = [](const Image&, double) -> Image { throw std::runtime_error("boom"); };
    Fixture f(photo(60, 40), e);
    f.slider("vib")->setValue(10);
    f.settle();
    ASSERT_EQ(f.previews.size(), 1u);
    f.slider("sat")->setValue(10);
    f.settle();
    EXPECT_EQ(f.previews.size(), 1u);
    EXPECT_FALSE(f.dlg.status()->isHidden());
    // The user reads the Korean sentence, not the engine's English.
    EXPECT_EQ(f.dlg.status()->text(),
              "미리보기를 만들지 못했습니다: 예기치 못한 문제가 발생했습니다. 다시 시도해 주세요.");

    // A failing bake changes nothing.
    f.slider("sat")->setValue(0);
    f.settle();
    EXPECT_TRUE(f.dlg.status()->isHidden());
    const Image base = f.dlg.base();
    const size_t shown = f.previews.size();
    f.slider("sat")->setValue(5);  // the bake runs the failing step first
    testutil::find_button(&f.dlg, "자동 대비")->click();
    EXPECT_TRUE(f.dlg.base().same_pixels(base));
    EXPECT_EQ(f.slider("vib")->value(), 10);
    EXPECT_EQ(f.previews.size(), shown);
    EXPECT_EQ(f.dlg.status()->text(), "적용하지 못했습니다: 예기치 못한 문제가 발생했습니다. 다시 시도해 주세요.");
    // A failing result reaches the opener.
    EXPECT_THROW(f.dlg.result(), std::runtime_error);
}

TEST(ColorToolsDialog, ResetAllKeepsBakesAndPickedBand) {
    Fixture f(photo(80, 60));
    testutil::find_button(&f.dlg, "자동 대비")->click();
    const Image baked = f.dlg.base();
    f.dlg.band_buttons()[5].second->click();  // "파랑"
    f.slider("hsl_l")->setValue(-15);
    f.slider("in_white")->setValue(200);
    f.dlg.findChild<QSlider*>("replace_from")->setValue(33);
    send_mouse(f.dlg.findChild<dc::CurveWidget*>("curve"), QEvent::MouseButtonPress, {60, 200}, Qt::LeftButton);
    f.settle();
    const size_t before = f.previews.size();
    testutil::find_button(&f.dlg, "전체 초기화")->click();
    ASSERT_EQ(f.previews.size(), before + 1);
    EXPECT_TRUE(f.previews.back().same_pixels(f.dlg.proxy()));
    expect_neutral(f);
    EXPECT_EQ(f.dlg.hsl_band(), ce::BandId::Blue);
    for (const auto& [id, b] : f.dlg.band_buttons()) EXPECT_EQ(b->isChecked(), id == ce::BandId::Blue);
    EXPECT_EQ(f.dlg.findChild<QSlider*>("replace_from")->value(), 33);
    EXPECT_TRUE(f.dlg.base().same_pixels(baked));
    f.settle();
    EXPECT_EQ(f.previews.size(), before + 2);
}

TEST(ColorToolsDialog, BandPicksKeepEachBandsValues) {
    Fixture f(photo(40, 40));
    f.slider("hsl_h")->setValue(40);
    f.dlg.band_buttons()[5].second->click();  // "파랑"
    EXPECT_EQ(f.dlg.hsl_band(), ce::BandId::Blue);
    for (const char* k : {"hsl_h", "hsl_s", "hsl_l"}) EXPECT_EQ(f.slider(k)->value(), 0) << k;
    f.slider("hsl_s")->setValue(-30);
    auto store = f.dlg.hsl();
    EXPECT_EQ(dc::band_values(store, ce::BandId::Blue), (std::array<int, 3>{0, -30, 0}));
    EXPECT_EQ(dc::band_values(store, ce::BandId::Red), (std::array<int, 3>{40, 0, 0}));
    f.dlg.band_buttons()[0].second->click();
    EXPECT_EQ(f.slider("hsl_h")->value(), 40);
    EXPECT_EQ(f.value_label("hsl_h")->text(), "40");
    EXPECT_EQ(f.value_label("hsl_s")->text(), "0");
    f.settle();

    // Clicking the checked button keeps it checked and renders once more with the same settings.
    const size_t n = f.previews.size();
    QPushButton* red = f.dlg.band_buttons()[0].second;
    red->click();
    EXPECT_TRUE(red->isChecked());
    for (size_t i = 1; i < f.dlg.band_buttons().size(); ++i) EXPECT_FALSE(f.dlg.band_buttons()[i].second->isChecked());
    f.settle();
    EXPECT_EQ(f.previews.size(), n + 1);
    store = f.dlg.hsl();
    EXPECT_EQ(dc::band_values(store, ce::BandId::Red), (std::array<int, 3>{40, 0, 0}));
}

TEST(ColorToolsDialog, CurveDragsReachPreviewAndResult) {
    const Image base = photo(120, 90);
    Fixture f(base);
    dc::CurveWidget* c = f.dlg.findChild<dc::CurveWidget*>("curve");
    // Grabbing and releasing without a move schedules nothing.
    send_mouse(c, QEvent::MouseButtonPress, {6, 234}, Qt::LeftButton);
    send_mouse(c, QEvent::MouseButtonRelease, {6, 234}, Qt::NoButton);
    EXPECT_FALSE(f.dlg.timer()->isActive());

    // Red channel: drag the middle point up.
    auto* combo = f.dlg.findChild<QComboBox*>();
    combo->setCurrentIndex(1);
    EXPECT_FALSE(f.dlg.timer()->isActive());
    const auto [mx, my] = c->model().to_px(128, 128);
    send_mouse(c, QEvent::MouseButtonPress, {mx, my}, Qt::LeftButton);
    for (int dy = 10; dy <= 50; dy += 10) send_mouse(c, QEvent::MouseMove, {mx, my - dy}, Qt::LeftButton);
    send_mouse(c, QEvent::MouseButtonRelease, {mx, my - 50}, Qt::NoButton);
    const dc::CurveArgs args = c->curve_args();
    EXPECT_FALSE(args.master || args.g || args.b);
    ASSERT_TRUE(args.r);
    EXPECT_GT((*args.r)[1].second, 180);
    f.settle();
    ASSERT_EQ(f.previews.size(), 1u);

    // Switching to master while the red curve is bent: the red points still count.
    combo->setCurrentIndex(0);
    EXPECT_EQ(c->channel(), 0);
    const Image want = ce::curves(base, {}, *args.r);
    EXPECT_TRUE(raster::pixels_equal(f.dlg.result(), want));
    EXPECT_EQ(f.dlg.result().size(), base.size());

    // A press held across a channel switch is let go; the later move changes nothing.
    send_mouse(c, QEvent::MouseButtonPress, {6, 234}, Qt::LeftButton);
    combo->setCurrentIndex(2);
    send_mouse(c, QEvent::MouseMove, {6, 100}, Qt::LeftButton);
    EXPECT_FALSE(c->curve_args().g);
    EXPECT_FALSE(c->curve_args().master);

    // "커브 초기화" on blue restores every channel and keeps the channel shown.
    combo->setCurrentIndex(3);
    testutil::find_button(&f.dlg, "커브 초기화")->click();
    EXPECT_FALSE(c->curve_args().any());
    EXPECT_EQ(c->channel(), 3);
    EXPECT_EQ(combo->currentIndex(), 3);
    EXPECT_TRUE(f.dlg.timer()->isActive());
}

TEST(ColorToolsDialog, FullSizeResultWithTheRealEngine) {
    const Image base = photo(1600, 900);
    Fixture f(base);
    EXPECT_EQ(f.dlg.proxy().width(), 760);
    EXPECT_EQ(f.dlg.proxy().height(), 427);
    f.slider("sat")->setValue(30);
    f.slider("cb_sh_t")->setValue(20);
    f.slider("cb_sh_g")->setValue(10);
    f.slider("gamma")->setValue(120);
    f.settle();
    ASSERT_EQ(f.previews.size(), 1u);
    EXPECT_EQ(f.previews[0].width(), 760);
    EXPECT_EQ(f.previews[0].mode(), Mode::RGBA);
    const Image r = f.dlg.result();
    const Image want = ce::saturation(
        ce::color_balance(ce::levels(base, 0, 255, 1.2, 0, 255), {20, -10, -20}, {0, 0, 0}, {0, 0, 0}), 30);
    EXPECT_EQ(r.size(), base.size());
    EXPECT_TRUE(raster::pixels_equal(r, want));
    EXPECT_EQ(r.pixel(0, 5).a, base.pixel(0, 5).a);
    EXPECT_EQ(r.pixel(1, 5).a, base.pixel(1, 5).a);
}

namespace {

// The first noise-reduction preview of a process, asked for while the
// dialog's warm-up still builds the denoiser's tables: whether it arrives and
// holds OpenCV's own filter over the whole proxy (what is wrong goes to stderr).
bool first_denoised_preview_is_the_filters() {
    // An opaque noisy photo: at 100 the step is the filter alone, of strength 3 + 12.
    const Image base = testutil::make_image(600, 400, Mode::RGBA, [](int x, int y) {
        const unsigned n = unsigned(x * 7919 + y * 104729) * 2654435761u;
        return Color(uint8_t(x * 200 / 600 + (n >> 27)), uint8_t(y * 200 / 400 + ((n >> 22) & 31)),
                     uint8_t(120 + ((n >> 17) & 63)), 255);
    });
    Fixture f(base);
    f.slider("nr")->setValue(100);
    if (!QTest::qWaitFor([&] { return !f.dlg.timer()->isActive(); }, 60000) || f.previews.size() != 1) {
        std::fprintf(stderr, "%zu previews\n", f.previews.size());
        return false;
    }
    cv::Mat bgr, want, got;
    cv::cvtColor(f.dlg.proxy().mat(), bgr, cv::COLOR_RGBA2BGR);
    cv::fastNlMeansDenoisingColored(bgr, want, 15.0f, 15.0f, 7, 21);
    cv::cvtColor(f.previews[0].mat(), got, cv::COLOR_RGBA2BGR);
    const double diff = cv::norm(got, want, cv::NORM_INF);
    if (diff != 0) std::fprintf(stderr, "differs by up to %g\n", diff);
    return diff == 0;
}

}  // namespace

TEST(ColorToolsDialog, FirstDenoisedPreviewWaitsForTheWarmUpAndIsTheFilters) {
    // A process of its own, so that no earlier test has built the tables.
    testutil::expect_in_own_process(first_denoised_preview_is_the_filters);
}
