#include "raster/image.h"

#include <algorithm>
#include <mutex>
#include <vector>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace raster {

namespace {

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
// Every large pixel store, whoever makes it (our operations, OpenCV's, the
// decoders), comes from here. Fresh memory is costly: the kernel takes a page
// fault per 4 KiB and zeroes every page, which is a large share of a
// single-threaded pass over a full-size picture. So the stores are mappings
// advised for transparent huge pages (a few dozen faults per picture), and a
// few freed ones are kept for the next store of the same size, which a chain
// of operations on one picture asks for again and again. Small stores, and
// Mats over memory of their own, stay with OpenCV's allocator. Left out
// under AddressSanitizer, which does not watch such mappings.
class LargeStoreAllocator : public cv::MatAllocator {
public:
    static constexpr size_t kHugePage = size_t(2) << 20;
    static constexpr size_t kLarge = size_t(4) << 20;
    static constexpr size_t kKeepBytes = size_t(64) << 20;  // freed stores kept at most

    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override {
        size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) total *= size_t(sizes[i]);
        if (data0 || total < kLarge) return std_->allocate(dims, sizes, type, data0, step, flags, usage);
        uchar* data = take(capacity(total));
        size_t row = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (step) step[i] = row;
            row *= size_t(sizes[i]);
        }
        auto* u = new cv::UMatData(this);
        u->origdata = u->data = data;
        u->size = total;
        return u;
    }
    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }
    void deallocate(cv::UMatData* u) const override {
        if (!u) return;
        give_back(u->origdata, capacity(u->size));
        delete u;
    }

private:
    struct Kept {
        uchar* data;
        size_t bytes;
    };

    static size_t capacity(size_t total) { return (total + kHugePage - 1) & ~(kHugePage - 1); }

    uchar* take(size_t bytes) const {
        {
            const std::lock_guard lock(mutex_);
            for (auto it = kept_.begin(); it != kept_.end(); ++it)
                if (it->bytes == bytes) {
                    uchar* data = it->data;
                    kept_bytes_ -= bytes;
                    kept_.erase(it);
                    return data;
                }
        }
        // One huge page more than needed, so that an aligned start exists; the ends are cut off.
        void* base = ::mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) CV_Error(cv::Error::StsNoMem, "out of memory for the picture");
        auto* start = static_cast<uchar*>(base);
        auto* aligned =
            reinterpret_cast<uchar*>((reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1));
        if (aligned > start) ::munmap(start, size_t(aligned - start));
        if (start + kHugePage > aligned) ::munmap(aligned + bytes, size_t(start + kHugePage - aligned));
        ::madvise(aligned, bytes, MADV_HUGEPAGE);  // advice only: refused where huge pages are off
        return aligned;
    }

    void give_back(uchar* data, size_t bytes) const {
        std::vector<Kept> drop;
        {
            const std::lock_guard lock(mutex_);
            kept_.insert(kept_.begin(), Kept{data, bytes});
            kept_bytes_ += bytes;
            while (kept_bytes_ > kKeepBytes) {  // the oldest go first
                drop.push_back(kept_.back());
                kept_bytes_ -= kept_.back().bytes;
                kept_.pop_back();
            }
        }
        for (const Kept& k : drop) ::munmap(k.data, k.bytes);
    }

    cv::MatAllocator* std_ = cv::Mat::getStdAllocator();
    mutable std::mutex mutex_;
    mutable std::vector<Kept> kept_;  // most recently freed first
    mutable size_t kept_bytes_ = 0;
};

// Installed before main; never destroyed, as Mats may outlive every other static.
[[maybe_unused]] const bool large_store_allocator_installed = [] {
    cv::Mat::setDefaultAllocator(new LargeStoreAllocator);
    return true;
}();
#endif

}  // namespace

std::string_view mode_name(Mode m) {
    switch (m) {
    case Mode::L: return "L";
    case Mode::LA: return "LA";
    case Mode::RGB: return "RGB";
    case Mode::RGBA: return "RGBA";
    case Mode::P: return "P";
    case Mode::One: return "1";
    case Mode::CMYK: return "CMYK";
    case Mode::I16: return "I;16";
    case Mode::I: return "I";
    case Mode::F: return "F";
    }
    return "?";
}

std::optional<Mode> mode_from_name(std::string_view name) {
    for (Mode m : {Mode::L, Mode::LA, Mode::RGB, Mode::RGBA, Mode::P, Mode::One, Mode::CMYK, Mode::I16,
                   Mode::I, Mode::F})
        if (mode_name(m) == name) return m;
    return std::nullopt;
}

int mode_channels(Mode m) {
    switch (m) {
    case Mode::LA: return 2;
    case Mode::RGB: return 3;
    case Mode::RGBA:
    case Mode::CMYK: return 4;
    default: return 1;
    }
}

int mode_cv_type(Mode m) {
    switch (m) {
    case Mode::I16: return CV_16UC1;
    case Mode::I: return CV_32SC1;
    case Mode::F: return CV_32FC1;
    default: return CV_8UC(mode_channels(m));
    }
}

bool mode_has_alpha(Mode m) { return m == Mode::LA || m == Mode::RGBA; }

cv::Scalar color_scalar(Mode m, Color c) {
    switch (m) {
    case Mode::LA: return cv::Scalar(c.r, c.a);
    case Mode::RGB: return cv::Scalar(c.r, c.g, c.b);
    case Mode::RGBA:
    case Mode::CMYK: return cv::Scalar(c.r, c.g, c.b, c.a);
    default: return cv::Scalar(c.r);
    }
}

static void check_size(int width, int height) {
    if (width <= 0 || height <= 0) throw Error("image size must be positive");
}

Image::Image(int width, int height, Mode mode) : mode_(mode) {
    check_size(width, height);
    mat_ = cv::Mat::zeros(height, width, mode_cv_type(mode));
}

Image::Image(int width, int height, Mode mode, Color fill) : mode_(mode) {
    check_size(width, height);
    mat_ = cv::Mat(height, width, mode_cv_type(mode), color_scalar(mode, fill));
}

Image::Image(cv::Mat pixels, Mode mode) : mat_(std::move(pixels)), mode_(mode) {
    if (!mat_.empty() && mat_.type() != mode_cv_type(mode))
        throw Error("pixel store does not match mode " + std::string(raster::mode_name(mode)));
    if (!mat_.empty() && !mat_.isContinuous()) mat_ = mat_.clone();
}

Image Image::clone() const {
    Image out;
    out.mat_ = mat_.clone();
    out.mode_ = mode_;
    out.palette_ = palette_;
    out.info_ = info_;
    return out;
}

bool Image::same_pixels(const Image& other) const {
    return !mat_.empty() && mat_.data == other.mat_.data && mat_.size() == other.mat_.size();
}

static void check_xy(const Image& img, int x, int y) {
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) throw Error("pixel outside the image");
}

static uint8_t sample8(const cv::Mat& m, int x, int y) {
    switch (m.depth()) {
    case CV_16U: return uint8_t(std::min<int>(255, m.at<uint16_t>(y, x)));
    case CV_32S: return uint8_t(std::clamp<int>(m.at<int32_t>(y, x), 0, 255));
    case CV_32F: return uint8_t(std::clamp<float>(m.at<float>(y, x), 0.f, 255.f));
    default: return m.at<uint8_t>(y, x);
    }
}

Color Image::pixel(int x, int y) const {
    check_xy(*this, x, y);
    const uint8_t* p = row(y);
    switch (mode_) {
    case Mode::RGB: p += x * 3; return Color(p[0], p[1], p[2]);
    case Mode::RGBA:
    case Mode::CMYK: p += x * 4; return Color(p[0], p[1], p[2], p[3]);
    case Mode::LA: p += x * 2; return Color(p[0], p[0], p[0], p[1]);
    default: {
        uint8_t v = sample8(mat_, x, y);
        return Color::grey(v);
    }
    }
}

void Image::set_pixel(int x, int y, Color c) {
    check_xy(*this, x, y);
    uint8_t* p = row(y);
    switch (mode_) {
    case Mode::RGB: p += x * 3; p[0] = c.r; p[1] = c.g; p[2] = c.b; break;
    case Mode::RGBA:
    case Mode::CMYK: p += x * 4; p[0] = c.r; p[1] = c.g; p[2] = c.b; p[3] = c.a; break;
    case Mode::LA: p += x * 2; p[0] = c.r; p[1] = c.a; break;
    case Mode::I16: mat_.at<uint16_t>(y, x) = c.r; break;
    case Mode::I: mat_.at<int32_t>(y, x) = c.r; break;
    case Mode::F: mat_.at<float>(y, x) = c.r; break;
    case Mode::One: p[x] = c.r ? 255 : 0; break;
    default: p[x] = c.r; break;
    }
}

std::vector<double> Image::samples(int x, int y) const {
    check_xy(*this, x, y);
    std::vector<double> out;
    switch (mat_.depth()) {
    case CV_16U: out.push_back(mat_.at<uint16_t>(y, x)); break;
    case CV_32S: out.push_back(mat_.at<int32_t>(y, x)); break;
    case CV_32F: out.push_back(mat_.at<float>(y, x)); break;
    default: {
        const uint8_t* p = row(y) + x * channels();
        for (int c = 0; c < channels(); ++c) out.push_back(p[c]);
    }
    }
    return out;
}

bool pixels_equal(const Image& a, const Image& b) {
    if (a.mode() != b.mode() || a.size() != b.size()) return false;
    if (a.mode() == Mode::P && a.palette() != b.palette()) return false;
    if (a.empty()) return true;
    cv::Mat diff;
    cv::compare(a.mat().reshape(1), b.mat().reshape(1), diff, cv::CMP_NE);
    return cv::countNonZero(diff) == 0;
}

void require_nonempty(const Image& img, const char* what) {
    if (img.empty()) throw Error(std::string(what) + ": empty image");
}

}  // namespace raster
