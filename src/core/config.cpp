#include "core/config.h"

#include "core/paths.h"
#include "platform/platform.h"
#include "raster/file_io.h"

#include <QUuid>

#include <cctype>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace core::config {

namespace {

fs::path _path() { return config_dir() / "config.json"; }

// Real settings are a few KiB, a few levels deep. Anything beyond is not read:
// writing a value back out recurses per level and indents every line by its
// depth, so depth costs stack and, squared, file size.
constexpr uintmax_t kMaxFileBytes = uintmax_t(4) << 20;
constexpr int kMaxDepth = 32;

// The bytes of the settings file, or nothing when it is not a regular file
// (a link to a device or a pipe would never end) or is too large to be settings.
std::optional<std::string> read_settings_file(const fs::path& file) {
    std::error_code ec;
    const fs::file_status st = fs::status(file, ec);
    if (ec || !fs::is_regular_file(st)) return std::nullopt;
    const uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kMaxFileBytes) return std::nullopt;
    std::string text = raster::read_file(file);
    if (text.size() > kMaxFileBytes) return std::nullopt;  // grew while being read
    return text;
}

// Whether arrays and objects nest deeper than kMaxDepth anywhere in the text
// (brackets inside strings do not count).
bool nests_too_deep(const std::string& text) {
    int depth = 0;
    bool in_string = false, escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// The file's content as settings, or nothing when it holds none.
std::optional<Json> parse_settings(const std::string& text) {
    // A byte-order mark is not accepted (the parser would skip it silently).
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) return std::nullopt;
    if (text.size() > kMaxFileBytes || nests_too_deep(text)) return std::nullopt;
    Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

// Keeps an existing file that holds no valid settings under a free backup
// name, so that consent, install id and save root are never lost unseen.
void keep_broken_file(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) return;
    try {
        const std::optional<std::string> text = read_settings_file(file);
        if (text && parse_settings(*text)) return;
    } catch (const std::exception&) {
        // Unreadable: keep it all the same.
    }
    for (int i = 1; i <= 100; ++i) {
        fs::path backup = file;
        backup += i == 1 ? ".bak" : ".bak." + std::to_string(i);
        if (fs::exists(fs::symlink_status(backup, ec))) continue;
        fs::rename(file, backup, ec);
        return;
    }
}

// A consent version as a whole number: numbers are truncated toward zero,
// text holding a decimal whole number is read as that number, anything else
// counts as 0.
long long as_whole_number(const Json& v) {
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_unsigned()) {
        const auto u = v.get<unsigned long long>();
        return u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())
                   ? std::numeric_limits<long long>::max()
                   : static_cast<long long>(u);
    }
    if (v.is_number_float()) {
        const double d = std::trunc(v.get<double>());
        if (!std::isfinite(d)) return 0;
        if (d >= 9.2e18) return std::numeric_limits<long long>::max();
        if (d <= -9.2e18) return std::numeric_limits<long long>::min();
        return static_cast<long long>(d);
    }
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        size_t b = 0, e = s.size();
        while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
        while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
        bool neg = false;
        if (b < e && (s[b] == '+' || s[b] == '-')) neg = s[b++] == '-';
        if (b == e) return 0;
        long long n = 0;
        for (size_t i = b; i < e; ++i) {
            if (s[i] < '0' || s[i] > '9') return 0;
            if (n > (std::numeric_limits<long long>::max() - 9) / 10)
                return neg ? 0 : std::numeric_limits<long long>::max();
            n = n * 10 + (s[i] - '0');
        }
        return neg ? -n : n;
    }
    return 0;
}

bool is_empty_value(const Json& v) {
    if (v.is_null()) return true;
    if (v.is_string()) return v.get_ref<const std::string&>().empty();
    if (v.is_boolean()) return !v.get<bool>();
    if (v.is_number()) return v.get<double>() == 0.0;
    if (v.is_object() || v.is_array()) return v.empty();
    return false;
}

std::string serialize(const Json& cfg) {
    std::string text = cfg.dump(2, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
    // A line break inside a value is always escaped, so only the layout's own change.
    return platform::native_line_ends(std::move(text));
}

}  // namespace

fs::path config_dir() {
    const fs::path dir = core::paths::to_path(platform::app_data_dir()) / "Tolvi-Pindo";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

Json load() {
    try {
        if (const std::optional<std::string> text = read_settings_file(_path()))
            if (auto j = parse_settings(*text)) return std::move(*j);
    } catch (const std::exception&) {
    }
    return Json::object();
}

void save(const Json& cfg) {
    try {
        const fs::path file = _path();
        const std::string text = serialize(cfg);
        keep_broken_file(file);
        // A save killed half-way left its temporary file here; this one takes its place.
        raster::remove_leftover_temps(file.parent_path());
        raster::write_file(file, text, raster::WriteMode::Replace);
    } catch (const std::exception&) {
        // A settings write that fails is dropped; the program runs on with what it has.
    }
}

Json get(const std::string& key, const Json& def) {
    const Json cfg = load();
    const auto it = cfg.find(key);
    return it != cfg.end() ? *it : def;
}

void set_value(const std::string& key, const Json& value) {
    Json cfg = load();
    cfg[key] = value;
    save(cfg);
}

std::string install_id() {
    Json cfg = load();
    const auto it = cfg.find("install_id");
    if (it != cfg.end() && !is_empty_value(*it)) return it->is_string() ? it->get<std::string>() : it->dump();
    const std::string id = QUuid::createUuid().toString(QUuid::Id128).toStdString();
    cfg["install_id"] = id;
    save(cfg);
    return id;
}

bool has_consented() { return as_whole_number(get("consent_version", 0)) >= CONSENT_VERSION; }

void set_consented() { set_value("consent_version", CONSENT_VERSION); }

}  // namespace core::config
