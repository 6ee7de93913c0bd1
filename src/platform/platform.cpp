// The parts of the platform layer that are the same everywhere.
#include "platform/platform.h"

namespace platform {

QString user_name() {
    for (const char* var : {"USERNAME", "USER"}) {
        const QString v = qEnvironmentVariable(var);
        if (!v.isEmpty()) return v;
    }
    return {};
}

QString capture_shortcut() {
    return windows_desktop() ? QStringLiteral("Win+Shift+S") : QStringLiteral("Print Screen(PrtSc)");
}

}  // namespace platform
