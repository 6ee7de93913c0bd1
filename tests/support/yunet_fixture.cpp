/*
 * Builds what face-detector tests compare against: a generated model file, the record expected for
 * a grid cell, the patch colour that sets it off, and a synthetic portrait. The suite set-up runs
 * the Python generator once and leaves the path in static members, which stay valid until
 * tear-down. Expected records are computed from the tables here and not read back from the model,
 * so both tables must agree with the generator's.
 */
#include "support/yunet_fixture.h"

#include "build_paths.h"

#include <opencv2/imgproc.hpp>

#include <QProcess>
#include <QStringList>

#include <cmath>
#include <stdexcept>

namespace testutil {

// Mirrors BOX_OFFSETS and LANDMARK_OFFSETS of the generator (in grid cells).
static constexpr double kBox[4] = {0.5, 0.5, 2.0, 2.5};  // centre offset, then width and height
// Five x, y pairs measured from the cell's top left corner; landmark p sits at indices 2p and 2p +
// 1.
static constexpr double kLandmarks[10] = {0.25, 0.3, 0.75, 0.3, 0.5, 0.55, 0.3, 0.8, 0.7, 0.8};

void write_yunet_model(const std::filesystem::path& path) {
    QProcess p;
    p.start("/usr/bin/python3",
            {QString(PINDO_TEST_DIR "/fixtures/make_yunet_model.py"), QString::fromStdString(path.string())});
    // waitForFinished also returns false when python3 could not be started. The exit status is
    // tested before the exit code, which means nothing after a crash.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("make_yunet_model.py failed: " + p.readAllStandardError().toStdString());
}

void YunetModelTest::SetUpTestSuite() {
    _home = new TempHome;
    _model = _home->file("yunet.onnx");
    write_yunet_model(_model);
}

void YunetModelTest::TearDownTestSuite() {
    delete _home;
    _home = nullptr;
}

toolkit::detect::FaceRecord yunet_face(int stride, int col, int row) {
    // Computed in float like the detector's own rows, then widened.
    const float s = float(stride);
    const float cx = (float(col) + float(kBox[0])) * s, cy = (float(row) + float(kBox[1])) * s;
    // The trip through log and exp is kept because in float it may change the last bit. For stride
    // 8, col 2, row 1 the centre is (20, 12) and the size 16 x 20, so the box starts at (12, 2).
    const float w = std::exp(std::log(float(kBox[2]))) * s, h = std::exp(std::log(float(kBox[3]))) * s;
    toolkit::detect::FaceRecord f;
    f.box = {cx - w / 2.f, cy - h / 2.f, w, h};
    auto& marks = f.landmarks.emplace();
    for (int p = 0; p < 5; ++p)
        marks[size_t(p)] = {(float(kLandmarks[2 * p]) + float(col)) * s,
                            (float(kLandmarks[2 * p + 1]) + float(row)) * s};
    return f;
}

raster::Color yunet_colour(int stride, uint8_t level) {
    // The model reads BGR channel 0 (blue) for stride 8, 1 (green) for 16, 2 (red) for 32.
    if (stride == 8) return {0, 0, level};
    if (stride == 16) return {0, level, 0};
    // Every stride other than 8 and 16 ends here, so a mistyped one gives red and no error.
    return {level, 0, 0};
}

raster::Image drawn_face(int side) {
    // Drawn at 400 x 400 and scaled, so that every size shows the same face.
    cv::Mat g(400, 400, CV_8UC1, cv::Scalar(60));
    cv::ellipse(g, cv::Point(200, 200), cv::Size(90, 120), 0, 0, 360, cv::Scalar(200), -1);
    cv::rectangle(g, cv::Rect(130, 130, 55, 10), cv::Scalar(50), -1);
    cv::rectangle(g, cv::Rect(215, 130, 55, 10), cv::Scalar(50), -1);
    cv::ellipse(g, cv::Point(158, 165), cv::Size(20, 10), 0, 0, 360, cv::Scalar(40), -1);
    cv::ellipse(g, cv::Point(242, 165), cv::Size(20, 10), 0, 0, 360, cv::Scalar(40), -1);
    cv::line(g, cv::Point(200, 175), cv::Point(200, 230), cv::Scalar(150), 6);
    cv::ellipse(g, cv::Point(200, 235), cv::Size(18, 8), 0, 0, 360, cv::Scalar(130), -1);
    cv::ellipse(g, cv::Point(200, 270), cv::Size(35, 10), 0, 0, 360, cv::Scalar(70), -1);
    cv::GaussianBlur(g, g, cv::Size(0, 0), 3);
    cv::Mat sized, rgb;
    cv::resize(g, sized, cv::Size(side, side), 0, 0, cv::INTER_LINEAR);
    cv::cvtColor(sized, rgb, cv::COLOR_GRAY2RGB);
    return raster::Image(rgb, raster::Mode::RGB);
}

}  // namespace testutil
