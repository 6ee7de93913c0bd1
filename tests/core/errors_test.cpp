/*
 * Checks how an exception is sorted into a kind and what Korean sentence the user then reads.
 * Failures are provoked through real file calls or thrown by hand, caught as std::exception and
 * classified. The text tests then build exceptions directly and compare their wording with the
 * plain sentence of a kind. That sentence is the fallback: an HTTP status and a reason already
 * written in Korean keep their own words instead.
 */
#include "core/errors.h"
#include "core/http.h"

#include "raster/codec.h"
#include "raster/file_io.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <QRegularExpression>
#include <opencv2/core.hpp>

#include <filesystem>
#include <functional>
#include <new>
#include <set>
#include <stdexcept>
#include <system_error>

using core::errors::Kind;
using core::errors::kind_of;
using core::errors::user_text;

namespace {

// Catches by base reference, so kind_of still sees the dynamic type of what was thrown. If fn
// returns normally, the test is marked failed and Internal is only a filler value; a row that
// expects Internal therefore cannot pass by throwing nothing.
Kind kind_thrown(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return kind_of(e);
    }
    ADD_FAILURE() << "nothing thrown";
    return Kind::Internal;
}

}  // namespace

// What real failures of the program's own calls are told as.
TEST(Errors, KindOfRealFailures) {
    testutil::TempHome home;
    const auto missing = home.path() / "없는 파일.png";
    const auto damaged = home.path() / "망가진.png";
    // The bytes start with the PNG signature and go on with junk, so reading succeeds and only
    // decoding fails: that is Input, not IO. The file must also stay in place for the "name taken"
    // row, which creates the same path again and expects IO.
    raster::write_file(damaged, "\x89PNG\r\n\x1a\n not a png", raster::WriteMode::CreateNew);

    const struct {
        const char* what;
        std::function<void()> fn;
        Kind kind;
    } cases[] = {
        {"missing file", [&] { raster::read_file(missing); }, Kind::IO},
        {"missing file decoded", [&] { raster::decode_file(missing); }, Kind::IO},
        {"damaged file decoded", [&] { raster::decode_file(damaged); }, Kind::Input},
        {"name taken", [&] { raster::write_file(damaged, "x", raster::WriteMode::CreateNew); }, Kind::IO},
        {"folder missing", [&] { raster::write_file(missing.parent_path() / "없음" / "a.png", "x"); }, Kind::IO},
        {"filesystem_error", [&] { (void)std::filesystem::file_size(missing); }, Kind::IO},
        {"bad_alloc", [] { throw std::bad_alloc(); }, Kind::Memory},
        {"OpenCV out of memory", [] { throw cv::Exception(cv::Error::StsNoMem, "no memory", "f", "file", 1); },
         Kind::Memory},
        {"Error marked Memory", [] { throw raster::Error("x", Kind::Memory); }, Kind::Memory},
        {"cancelled", [] { throw raster::Error("stopped", Kind::Cancelled); }, Kind::Cancelled},
        {"network", [] { throw raster::Error("timed out", Kind::Network); }, Kind::Network},
        {"download refused", [] { throw core::http::Error(core::http::Error::Kind::Transport, "Connection refused"); },
         Kind::Network},
        {"download answered 404", [] { throw core::http::Error(core::http::Error::Kind::Status, "HTTP 404", 404); }, Kind::Network},
        {"download stopped", [] { throw core::http::Error(core::http::Error::Kind::Cancelled, "cancelled"); }, Kind::Cancelled},
        {"download file unwritable", [] { throw core::http::Error(core::http::Error::Kind::File, "cannot write"); }, Kind::IO},
        {"invalid_argument", [] { throw std::invalid_argument("x"); }, Kind::Input},
        {"other runtime_error", [] { throw std::runtime_error("x"); }, Kind::Internal},
        {"OpenCV assertion", [] { throw cv::Exception(cv::Error::StsAssert, "x", "f", "file", 1); }, Kind::Internal},
    };
    // The rows run in order while home is still alive, because their lambdas hold its paths by
    // reference. The row's name is printed on a mismatch.
    for (const auto& c : cases) EXPECT_EQ(kind_thrown(c.fn), c.kind) << c.what;
}

// Each kind has its own Korean sentence; memory keeps the program's wording.
TEST(Errors, OneKoreanTextPerKind) {
    std::set<QString> seen;
    for (Kind k : {Kind::Input, Kind::IO, Kind::Memory, Kind::Network, Kind::Cancelled, Kind::Internal}) {
        const QString text = user_text(k);
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("[가-힣]")))) << text.toStdString();
        // insert reports false for a text already in the set, so two kinds sharing one sentence
        // fail here.
        EXPECT_TRUE(seen.insert(text).second) << text.toStdString();
    }
    EXPECT_EQ(user_text(Kind::Memory), QStringLiteral("메모리가 부족합니다. 더 작은 이미지로 다시 시도해 주세요."));
    EXPECT_EQ(user_text(std::bad_alloc()), user_text(Kind::Memory));
}

// A download that reached its server says what the server answered, not that
// the connection is missing.
TEST(Errors, AnHttpStatusIsToldWithItsText) {
    // The table above sorts a 404 under Network, yet its text must differ from the plain Network
    // sentence: it carries the server's answer and does not mention the internet.
    const core::http::Error status(core::http::Error::Kind::Status, "HTTP error 404 Not Found", 404);
    const QString text = core::errors::user_text(status);
    EXPECT_TRUE(text.contains("HTTP error 404 Not Found")) << text.toStdString();
    EXPECT_FALSE(text.contains("인터넷")) << text.toStdString();
    const core::http::Error refused(core::http::Error::Kind::Transport, "Connection refused");
    // A transport failure never got an answer, so it falls back to the sentence of its kind.
    EXPECT_EQ(core::errors::user_text(refused), user_text(Kind::Network));
}

TEST(Errors, AReasonWrittenInKoreanIsShownAsItIs) {
    const raster::Error korean("유효한 .cube 3D LUT 파일이 아닙니다.");
    EXPECT_EQ(core::errors::user_text(korean), QStringLiteral("유효한 .cube 3D LUT 파일이 아닙니다."));
    const raster::Error english("png_read_image: CRC error");
    // A reason without any Korean is replaced by the sentence of its kind; the library's English
    // is not shown.
    EXPECT_EQ(core::errors::user_text(english), core::errors::user_text(core::errors::kind_of(english)));
    // A Korean folder or file name does not make a library's reason Korean.
    for (const char* named : {"damaged JPEG file: bad Huffman table '/home/me/사진/봄.jpg'",
                              "cannot open file '/home/me/사진/it's 봄.jpg': No such file or directory"}) {
        // Hangul inside the quoted path must not count. In the second message the path itself
        // holds an apostrophe: ending the quoted part at "it'" would leave "s 봄.jpg" outside it
        // and make the English reason look Korean.
        const raster::Error e(named);
        // An Error built from a message alone is expected to read as Input.
        EXPECT_EQ(core::errors::user_text(e), core::errors::user_text(Kind::Input)) << named;
    }
    // Here the Hangul stands outside the quotes, so the whole message is shown, path included.
    const raster::Error both("결과 이미지가 너무 큽니다 '/home/me/사진.png'");
    EXPECT_EQ(core::errors::user_text(both), QString::fromUtf8(both.what()));
}
