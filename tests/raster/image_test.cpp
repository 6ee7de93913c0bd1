#include "raster/image.h"

#include "engines/brush/brushes.h"
#include "raster/codec.h"
#include "raster/convert.h"
#include "raster/draw.h"
#include "raster/enhance.h"
#include "raster/geometry.h"
#include "raster/in_place.h"
#include "support/test_util.h"
#include "toolkit/imaging_alpha.h"
#include "toolkit/imaging_resize.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

using raster::Color;
using raster::Image;
using raster::Mode;

namespace {

Image pattern(int w = 24, int h = 16, Mode mode = Mode::RGBA) {
    return testutil::make_image(w, h, mode, [](int x, int y) {
        return Color(uint8_t(x * 9 + y), uint8_t(y * 13), uint8_t(x ^ y), uint8_t(200 + (x + y) % 50));
    });
}

// Every way of writing pixels (or what a copy carries) through one handle.
struct Edit {
    const char* name;
    std::function<void(Image&)> apply;
    bool writes_pixels = true;
};

const std::vector<Edit>& writing_accessors() {
    static const std::vector<Edit> edits = {
        {"set_pixel", [](Image& i) { i.set_pixel(3, 2, Color(1, 2, 3, 4)); }},
        {"row", [](Image& i) { i.row(5)[0] ^= 0xff; }},
        {"mat setTo", [](Image& i) { i.mat().setTo(cv::Scalar(7, 7, 7, 7)); }},
        {"mat ptr", [](Image& i) { i.mat().ptr<uint8_t>(1)[4] ^= 0xff; }},
        {"mat roi", [](Image& i) { i.mat()(cv::Rect(2, 2, 4, 4)).setTo(cv::Scalar::all(0)); }},
        {"mat reassigned", [](Image& i) { i.mat() = cv::Mat(i.height(), i.width(), CV_8UC4, cv::Scalar::all(9)); }},
        {"fill_rect", [](Image& i) { raster::fill_rect(i, 0, 0, 5, 5, Color(0, 255, 0)); }},
        {"paste", [](Image& i) { raster::paste(i, Image(4, 4, Mode::RGBA, Color(9, 9, 9)), 1, 1); }},
        {"draw", [](Image& i) { raster::Draw(i).ellipse(2, 2, 12, 10, Color(255, 0, 0)); }},
        {"flip in place", [](Image& i) { raster::flip_left_right_in_place(i); }},
        {"crop in place", [](Image& i) { raster::crop_in_place(i, 2, 1, i.width() - 1, i.height() - 2); }},
        {"brush paint", [](Image& i) { engines::brush::paint(i, 8, 8, 5, Color(0, 0, 255)); }},
        {"brush erase", [](Image& i) { engines::brush::erase(i, 8, 8, 5); }},
        {"info", [](Image& i) { i.info().icc = "edited"; }, false},
    };
    return edits;
}

// Pixels, palette and metadata equal: what a history entry must keep.
void expect_same_content(const Image& actual, const Image& expected, const std::string& what) {
    EXPECT_TRUE(raster::pixels_equal(actual, expected)) << what;
    EXPECT_EQ(actual.palette(), expected.palette()) << what;
    EXPECT_EQ(actual.info().icc, expected.info().icc) << what;
}

}  // namespace

TEST(ImageCopy, NeitherSideChangesWhenTheOtherIsWritten) {
    for (const Edit& e : writing_accessors())
        for (bool edit_original : {true, false}) {
            const std::string what = std::string(e.name) + (edit_original ? " on original" : " on copy");
            Image original = pattern();
            const Image snapshot = original.clone();
            Image copy = original;
            ASSERT_TRUE(copy.same_pixels(original));  // copying is cheap until a write
            Image& edited = edit_original ? original : copy;
            const Image& kept = edit_original ? copy : original;
            e.apply(edited);
            expect_same_content(kept, snapshot, what);
            // The edit itself reached the handle it was made through.
            EXPECT_FALSE(raster::pixels_equal(edited, snapshot) && edited.info().icc == snapshot.info().icc) << what;
            // Metadata is held by value, so editing it leaves the pixels shared.
            EXPECT_EQ(edited.same_pixels(kept), !e.writes_pixels) << what;
            EXPECT_EQ(edited.is_detached(), e.writes_pixels) << what;
        }
}

// Writing through what a const image hands out must not compile.
template <class I>
concept WritableThroughMat = requires(I& a) { cv::bitwise_not(a.mat(), a.mat()); };
template <class I>
concept WritableThroughRow = requires(I& a) { *a.row(0) = 0; };
static_assert(WritableThroughMat<Image> && WritableThroughRow<Image>);
static_assert(!WritableThroughMat<const Image> && !WritableThroughRow<const Image>);
static_assert(!std::is_convertible_v<raster::ConstMat, cv::_OutputArray> &&
              !std::is_convertible_v<raster::ConstMat, cv::_InputOutputArray>);

TEST(ImageCopy, AConstImageIsReadThroughAnyOpenCvInput) {
    const Image img = pattern();
    cv::Mat inverted;
    cv::bitwise_not(img.mat(), inverted);
    EXPECT_EQ(inverted.at<cv::Vec4b>(2, 3)[0], uint8_t(255 - img.pixel(3, 2).r));
    EXPECT_EQ(img.mat()(cv::Rect(3, 2, 1, 1)).ptr<uint8_t>(0)[1], img.pixel(3, 2).g);
    EXPECT_EQ(img.mat().at<cv::Vec4b>(2, 3)[2], img.pixel(3, 2).b);
}

TEST(ImageCopy, AKeptWritingHandleNeverReachesALaterCopy) {
    struct Handle {
        const char* name;
        // Takes the handle, then (after the copy) writes through it.
        std::function<std::function<void()>(Image&)> take;
    };
    const std::vector<Handle> handles = {
        {"mat reference", [](Image& i) {
             cv::Mat& m = i.mat();
             return std::function<void()>([&m] { m.setTo(cv::Scalar::all(3)); });
         }},
        {"row pointer", [](Image& i) {
             uint8_t* p = i.row(4);
             return std::function<void()>([p] { p[0] ^= 0xff; });
         }},
        {"mat pointer", [](Image& i) {
             uint8_t* p = i.mat().ptr<uint8_t>(2);
             return std::function<void()>([p] { p[5] ^= 0xff; });
         }},
    };
    for (const Handle& h : handles)
        for (bool assigned : {false, true}) {
            Image img = pattern();
            const Image before = img.clone();
            const std::function<void()> write = h.take(img);
            Image copy;
            if (assigned)
                copy = img;
            else
                copy = Image(img);
            write();
            EXPECT_TRUE(raster::pixels_equal(copy, before)) << h.name;
            EXPECT_FALSE(raster::pixels_equal(img, before)) << h.name;  // the handle still writes its own image
        }
}

// A writing handle taken before a picture is made never reaches that
// picture, whichever constructor makes it: a copy, an image over a view, an
// image over a Mat. Handles are the image's own writing accessors and the Mat
// header OpenCV's getMat() gives out for a const image's view.
TEST(ImageCopy, NoWritingHandleReachesAPictureMadeAfterIt) {
    struct Maker {
        const char* name;
        std::function<Image(const Image&)> make;
    };
    const std::vector<Maker> makers = {
        {"copy", [](const Image& i) { return Image(i); }},
        {"assigned copy", [](const Image& i) {
             Image c;
             c = i;
             return c;
         }},
        {"from view", [](const Image& i) { return Image(i.view(), i.mode()); }},
        {"from a part of a view", [](const Image& i) {
             return Image(i.view()(cv::Rect(0, 0, i.width(), i.height())), i.mode());
         }},
        {"from const mat", [](const Image& i) { return Image(std::as_const(i).mat(), i.mode()); }},
    };
    for (const Maker& maker : makers) {
        {
            Image img = pattern();
            const Image before = img.clone();
            cv::Mat& handle = img.mat();
            const Image made = maker.make(img);
            handle.setTo(cv::Scalar::all(3));
            EXPECT_TRUE(raster::pixels_equal(made, before)) << "mat() handle, " << maker.name;
        }
        {
            const Image img = pattern();
            const Image before = img.clone();
            cv::Mat leaked = cv::_InputArray(img.view()).getMat();
            const Image made = maker.make(img);
            leaked.setTo(cv::Scalar::all(3));
            EXPECT_TRUE(raster::pixels_equal(made, before)) << "getMat() header, " << maker.name;
        }
    }
    // The writing accessor's Mat handed to the Mat constructor.
    Image img = pattern();
    const Image before = img.clone();
    cv::Mat& handle = img.mat();
    const Image over_handle(handle, img.mode());
    handle.setTo(cv::Scalar::all(3));
    EXPECT_TRUE(raster::pixels_equal(over_handle, before));
}

// Copies and views of an image without outside holders still share its
// pixels: the guard above costs no copy where nothing can write.
TEST(ImageCopy, PicturesMadeWithoutWritingHandlesShare) {
    const Image img = pattern();
    const Image copy = img;
    const Image over_view(img.view(), img.mode());
    EXPECT_TRUE(copy.same_pixels(img));
    EXPECT_TRUE(over_view.same_pixels(img));
}

TEST(ImageCopy, PaletteAndTransparencyAreValues) {
    Image p(4, 4, Mode::P);
    p.palette() = {0, 0, 0, 255, 0, 0};
    p.info().transparency = raster::Transparency{.index = 1};
    const Image copy = p;
    p.palette()[3] = 7;
    p.info().transparency->index = 0;
    EXPECT_EQ(copy.palette()[3], 255);
    EXPECT_EQ(copy.info().transparency->index, 1);
}

TEST(ImageCopy, ReadingNeverCopies) {
    Image img = pattern();
    const Image copy = img;
    const uint8_t* store = copy.mat().data;
    const Image& view = img;
    // Const access through either handle, and raster ops that only read.
    (void)view.mat();
    (void)view.row(3);
    (void)view.pixel(1, 1);
    (void)view.samples(2, 2);
    (void)std::as_const(img).mat();
    EXPECT_TRUE(raster::pixels_equal(img, copy));
    (void)raster::encode(img, raster::EncodeOptions{.format = "PNG"});
    (void)raster::encode(img, raster::EncodeOptions{.format = "TIFF"});
    (void)raster::flip_left_right(img);
    (void)raster::convert(img, Mode::RGB);
    (void)img.palette();
    (void)img.info();
    EXPECT_TRUE(img.same_pixels(copy));
    EXPECT_NE(img.mat().data, store);   // the first write through img detaches it ...
    EXPECT_EQ(copy.mat().data, store);  // ... and the copy keeps the original store
}

TEST(ImageCopy, WritingAnUnsharedImageKeepsItsStore) {
    Image img = pattern(64, 64);
    const uint8_t* store = std::as_const(img).mat().data;
    for (const Edit& e : writing_accessors()) {
        if (std::string(e.name) == "mat reassigned" || std::string(e.name) == "crop in place") continue;
        Image fresh = pattern(64, 64);
        const uint8_t* own = std::as_const(fresh).mat().data;
        e.apply(fresh);
        EXPECT_EQ(std::as_const(fresh).mat().data, own) << e.name;
    }
    {
        const Image temp = img;  // a copy that has gone away leaves img unshared again
    }
    img.set_pixel(0, 0, Color(1, 1, 1));
    EXPECT_EQ(std::as_const(img).mat().data, store);
}

TEST(ImageCopy, AdoptedMatsAreNotWrittenBehindTheCallersBack) {
    // A Mat the caller still holds.
    cv::Mat held(8, 8, CV_8UC4, cv::Scalar(10, 20, 30, 255));
    Image adopted(held, Mode::RGBA);
    // The caller could still write through it: the image takes its own pixels.
    EXPECT_NE(std::as_const(adopted).mat().data, held.data);
    held.at<cv::Vec4b>(1, 1) = cv::Vec4b(0, 0, 0, 0);
    EXPECT_EQ(adopted.pixel(1, 1), Color(10, 20, 30, 255));
    adopted.set_pixel(0, 0, Color(1, 1, 1));
    EXPECT_EQ(held.at<cv::Vec4b>(0, 0), cv::Vec4b(10, 20, 30, 255));
    EXPECT_EQ(adopted.pixel(0, 0), Color(1, 1, 1));

    // A Mat handed over entirely stays the image's store.
    cv::Mat given(8, 8, CV_8UC4, cv::Scalar::all(0));
    const uint8_t* given_store = given.data;
    Image owner(std::move(given), Mode::RGBA);
    owner.set_pixel(0, 0, Color(1, 1, 1));
    EXPECT_EQ(std::as_const(owner).mat().data, given_store);

    // Memory OpenCV does not own.
    std::vector<uint8_t> buffer(8 * 8 * 3, 5);
    Image outside(cv::Mat(8, 8, CV_8UC3, buffer.data()), Mode::RGB);
    outside.row(0)[0] = 99;
    EXPECT_EQ(buffer[0], 5);
    EXPECT_EQ(outside.pixel(0, 0).r, 99);

    // A view of rows of a bigger Mat.
    cv::Mat big(16, 8, CV_8UC1, cv::Scalar::all(3));
    Image rows(big.rowRange(4, 8), Mode::L);
    rows.mat().setTo(cv::Scalar::all(200));
    EXPECT_EQ(cv::countNonZero(big != 3), 0);
}

TEST(ImageCopy, CopiesOnSeveralThreadsEachGetTheirOwnPixels) {
    const Image original = pattern(256, 256);
    const Image snapshot = original.clone();
    std::vector<Image> copies(4, original);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < copies.size(); ++i)
        threads.emplace_back([&copies, i] {
            for (int k = 0; k < 50; ++k) copies[i].set_pixel(k, int(i), Color(uint8_t(i), 0, 0));
            copies[i].mat().row(100).setTo(cv::Scalar::all(double(i)));
        });
    for (auto& t : threads) t.join();
    expect_same_content(original, snapshot, "original");
    for (size_t i = 0; i < copies.size(); ++i) {
        EXPECT_EQ(copies[i].pixel(10, int(i)).r, i);
        EXPECT_EQ(copies[i].pixel(10, 100).r, i);
        for (size_t j = 0; j < i; ++j) EXPECT_FALSE(copies[i].same_pixels(copies[j]));
    }
}

TEST(ImageHistory, AnEntryNeverChangesAfterItWasPushed) {
    // An undo history as the editors keep it: the picture before each edit.
    std::vector<Image> history;
    std::vector<Image> expected;  // deep copies taken when each entry was pushed
    Image current = pattern(40, 30);
    auto push = [&](const Image& entry) {
        history.push_back(entry);
        expected.push_back(entry.clone());
    };
    for (const Edit& e : writing_accessors()) {
        push(current);
        e.apply(current);
        // Toolkit functions that hand back their argument share it (or, once a
        // writing handle was handed out, give a copy of its own); the entry
        // they land in must not follow later edits either.
        push(toolkit::imaging::resize_to_height(current, current.height()));
        EXPECT_TRUE(raster::pixels_equal(history.back(), current)) << e.name;
        e.apply(current);
        for (size_t i = 0; i < history.size(); ++i)
            expect_same_content(history[i], expected[i], std::string(e.name) + " entry " + std::to_string(i));
    }
    // Entries copied out of the history (undo, then edit again) do not write back.
    Image restored = history.front();
    raster::fill_rect(restored, 0, 0, 40, 30, Color(0, 0, 0));
    expect_same_content(history.front(), expected.front(), "restored and edited");
}

TEST(ImageHistory, ReturnedArgumentsShareUntilWritten) {
    const Image rgb = pattern(20, 10, Mode::RGB);
    const Image tall = pattern(10, 20);
    struct Case {
        const char* name;
        Image in;
        std::function<Image(const Image&)> fn;
    };
    const std::vector<Case> cases = {
        {"resize_to_height same height", tall,
         [](const Image& i) { return toolkit::imaging::resize_to_height(i, 20); }},
        {"resize_to_width narrower", tall, [](const Image& i) { return toolkit::imaging::resize_to_width(i, 40); }},
        {"_warm 0", rgb, [](const Image& i) { return toolkit::imaging::detail::warm(i, 0); }},
    };
    for (const Case& c : cases) {
        Image out = c.fn(c.in);
        EXPECT_TRUE(out.same_pixels(c.in)) << c.name;
        const Image before = c.in.clone();
        out.set_pixel(0, 0, Color(250, 1, 1));
        EXPECT_FALSE(out.same_pixels(c.in)) << c.name;
        EXPECT_TRUE(raster::pixels_equal(c.in, before)) << c.name;
    }
}
