#include "core/config.h"

#include "core/json_bounds.h"
#include "core/paths.h"
#include "platform/platform.h"
#include "raster/file_io.h"

#include <QUuid>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace core::config {

namespace {

fs::path _path() { return config_dir() / "config.json"; }

// Real settings are a few KiB, a few levels deep. Anything beyond is not read:
// writing a value back out recurses per level and indents every line by its
// depth, so depth costs stack and, squared, file size.
constexpr uintmax_t kMaxFileBytes = uintmax_t(4) << 20;
constexpr int kMaxDepth = 32;
// Values of any kind, counted over the whole file: a bound on the work of a
// read besides its bytes.
constexpr std::size_t kMaxValues = 100000;
// Kept however large the rest grows: losing them costs the user's consent,
// the installation's identity and the save folder.
constexpr const char* kKeptKeys[] = {"consent_version", "install_id", "save_root"};
// Backups of unreadable files kept beside the settings; the oldest goes first.
constexpr int kMaxBackups = 100;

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

// What the reader accepts as settings; the writer holds itself to the same.
constexpr json_bounds::Limits kLimits{kMaxFileBytes, kMaxDepth, kMaxValues};

// The file's content as settings, or nothing when it holds none.
std::optional<Json> parse_settings(const std::string& text) {
    std::optional<Json> j = json_bounds::parse_ordered(text, kLimits);
    if (!j || !j->is_object()) return std::nullopt;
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
    auto backup_name = [&](int i) {
        fs::path backup = file;
        backup += i == 1 ? ".bak" : ".bak." + std::to_string(i);
        return backup;
    };
    for (int i = 1; i <= kMaxBackups; ++i) {
        if (fs::exists(fs::symlink_status(backup_name(i), ec))) continue;
        fs::rename(file, backup_name(i), ec);
        return;
    }
    // Every name is taken: the oldest backup goes, the others move down one
    // place, and the newest takes the last name.
    fs::remove(backup_name(1), ec);
    for (int i = 2; i <= kMaxBackups; ++i) fs::rename(backup_name(i), backup_name(i - 1), ec);
    fs::rename(file, backup_name(kMaxBackups), ec);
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

bool is_kept_key(const std::string& key) {
    return std::any_of(std::begin(kKeptKeys), std::end(kKeptKeys), [&](const char* k) { return key == k; });
}

// Whether the reader would take `cfg` back as written in `text`.
bool reads_back(const Json& cfg, const std::string& text) {
    if (!cfg.is_object() || text.size() > kMaxFileBytes) return false;
    const json_bounds::Shape shape = json_bounds::shape_of(cfg);
    return shape.depth <= kMaxDepth && shape.values <= kMaxValues;
}

// The text to write for `cfg`: all of it when the reader takes it back, else
// without the largest other entries until it does (the kept keys stay), or
// nothing when even that is refused. A file the reader refuses would cost
// every setting at the next start.
std::optional<std::string> writable_text(const Json& cfg) {
    std::string text = serialize(cfg);
    if (reads_back(cfg, text)) return text;
    if (!cfg.is_object()) return std::nullopt;
    struct Entry {
        std::string key;
        std::size_t bytes = 0;  // at least what it adds to the text
        std::size_t values = 0;
        bool too_deep = false;
    };
    std::vector<Entry> entries;
    for (auto it = cfg.begin(); it != cfg.end(); ++it) {
        if (is_kept_key(it.key())) continue;
        const json_bounds::Shape shape = json_bounds::shape_of(it.value());
        const std::size_t bytes = it.value().dump(2, ' ', false, Json::error_handler_t::replace).size();
        entries.push_back(Entry{it.key(), bytes + it.key().size(), shape.values + 1, shape.depth + 1 > kMaxDepth});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.too_deep != b.too_deep ? a.too_deep : a.bytes + a.values > b.bytes + b.values;
    });
    const std::size_t values = json_bounds::shape_of(cfg).values;
    std::size_t bytes_over = text.size() > kMaxFileBytes ? text.size() - kMaxFileBytes : 0;
    std::size_t values_over = values > kMaxValues ? values - kMaxValues : 0;
    std::unordered_set<std::string> dropped;
    std::size_t next = 0;
    while (next < entries.size()) {
        // Drops what is too deep and, largest first, as much as the text is
        // over; a second pass is rarely needed (the sizes are lower bounds).
        do {
            const Entry& e = entries[next++];
            dropped.insert(e.key);
            bytes_over -= std::min(bytes_over, e.bytes);
            values_over -= std::min(values_over, e.values);
        } while (next < entries.size() && (bytes_over > 0 || values_over > 0 || entries[next].too_deep));
        // Rebuilt in one pass: erasing keys one by one from the ordered
        // object would search it each time.
        Json::object_t::Container kept;
        for (auto it = cfg.begin(); it != cfg.end(); ++it)
            if (!dropped.count(it.key())) kept.emplace_back(it.key(), it.value());
        Json trimmed = Json::object();
        static_cast<Json::object_t::Container&>(trimmed.get_ref<Json::object_t&>()) = std::move(kept);
        text = serialize(trimmed);
        if (reads_back(trimmed, text)) return text;
        bytes_over = text.size() > kMaxFileBytes ? text.size() - kMaxFileBytes : 0;
    }
    return std::nullopt;
}

}  // namespace

fs::path config_dir() {
    const fs::path dir = core::paths::to_path(platform::app_data_dir()) / FOLDER_NAME;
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
        const std::optional<std::string> text = writable_text(cfg);
        if (!text) return;  // the file as it was is the best that can be kept
        keep_broken_file(file);
        raster::write_file(file, *text, raster::WriteMode::Replace);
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
