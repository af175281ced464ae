// Linked into every test program that compiles the program's pages: each keeps them in its
// own build, apart from other builds' and worktrees', and only while the pages and the
// program stand as they were compiled. The engine checks a compiled page against its own
// file alone, and would run one compiled against an older version of a page it uses (an
// alias then writes into the wrong property). Set before any engine reads where its cache is.
#include "ui/qmlsource.h"

#include <QFile>

#include <cerrno>

namespace {
const bool kCompiledPagesCurrent = [] {
    const QString folder =
        QStringLiteral(KESTRAVA_BINARY_DIR "/qmlcache/") + QString::fromLocal8Bit(program_invocation_short_name);
    if (!keepQmlCacheCurrent(folder, {QStringLiteral(KESTRAVA_SOURCE_DIR "/qml"), QStringLiteral("/proc/self/exe")})) {
        qputenv("QML_DISABLE_DISK_CACHE", "1");
        return false;
    }
    qputenv("QML_DISK_CACHE_PATH", QFile::encodeName(folder));
    return true;
}();
} // namespace
