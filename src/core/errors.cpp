#include "core/errors.h"

#include "core/http.h"
#include "platform/system.h"
#include "raster/memory.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

namespace core::errors {

Kind kind_of(const std::exception& e) {
    // Memory first: an Error raised for a failed allocation says Memory itself,
    // but OpenCV's allocation failures come as cv::Exception.
    if (raster::is_out_of_memory(e)) return Kind::Memory;
    if (const auto* err = dynamic_cast<const Error*>(&e)) return err->kind();
    if (const auto* net = dynamic_cast<const core::http::Error*>(&e)) {
        if (net->kind() == core::http::Error::Kind::Cancelled) return Kind::Cancelled;
        return net->kind() == core::http::Error::Kind::File ? Kind::IO : Kind::Network;
    }
    if (dynamic_cast<const std::system_error*>(&e)) return Kind::IO;  // filesystem_error among them
    if (dynamic_cast<const std::invalid_argument*>(&e) || dynamic_cast<const std::out_of_range*>(&e) ||
        dynamic_cast<const std::length_error*>(&e))
        return Kind::Input;
    return Kind::Internal;
}

bool has_hangul(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3) return true;
    return false;
}

QString user_text(Kind kind) {
    switch (kind) {
    case Kind::Input: return QStringLiteral("파일이나 입력값을 처리할 수 없습니다. 지원하는 형식인지 확인해 주세요.");
    case Kind::IO: return QStringLiteral("파일을 읽거나 쓰지 못했습니다. 폴더 권한과 남은 공간을 확인해 주세요.");
    case Kind::Memory: return QStringLiteral("메모리가 부족합니다. 더 작은 이미지로 다시 시도해 주세요.");
    case Kind::Network: return QStringLiteral("네트워크에 연결하지 못했습니다. 인터넷 연결을 확인해 주세요.");
    case Kind::Cancelled: return QStringLiteral("작업이 취소되었습니다.");
    case Kind::Internal: break;
    }
    return QStringLiteral("예기치 못한 문제가 발생했습니다. 다시 시도해 주세요.");
}

QString user_text(const std::exception& e) {
    // A reason the program already words in Korean (a LUT that is not one, a
    // size out of range) says more than the kind's sentence; library reasons
    // in English never reach the user.
    const Kind kind = kind_of(e);
    // A server that answered is reachable: what it answered says more than
    // advice about the connection.
    if (const auto* net = dynamic_cast<const core::http::Error*>(&e); net && net->kind() == core::http::Error::Kind::Status)
        return QStringLiteral("서버가 파일을 주지 않았습니다 (%1). 다운로드 주소가 맞는지 확인하거나 잠시 뒤 다시 시도해 주세요.")
            .arg(QString::fromUtf8(e.what()));
    if (kind != Kind::Memory) {
        const QString reason = QString::fromUtf8(e.what());
        // The file a reason names, quoted after it as the raster layer
        // writes it, does not make a library's English reason Korean: photo
        // folders often have Korean names.
        QString own = reason;
        const qsizetype quote = own.indexOf(QLatin1String(" '"));
        if (quote >= 0 && own.lastIndexOf(QLatin1Char('\'')) > quote + 1)
            own.remove(quote, own.lastIndexOf(QLatin1Char('\'')) - quote + 1);
        if (has_hangul(own)) return reason;
    }
    return user_text(kind);
}

std::string typed_text(const std::exception& e) {
    return platform::readable_type_name(typeid(e).name()) + ": " + e.what();
}

}  // namespace core::errors
