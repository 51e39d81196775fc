#include "console/ConsoleHttpModuleUnit.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <dlfcn.h>

#include <cstdlib>

namespace {

// The folders the dynamic loader searches for the program's own libraries:
// its RUNPATH with $ORIGIN expanded, LD_LIBRARY_PATH, the system's. The
// module is looked up there by hand and loaded by its full path, because
// a dlopen by bare name searches the RUNPATH of its caller, and under a
// sanitizer the caller is the sanitizer's library, not this program.
QStringList ProgramLibraryFolders()
{
    QStringList folders;
    void* program = ::dlopen(nullptr, RTLD_LAZY);
    Dl_serinfo size{};
    if (!program || ::dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0) return folders;
    auto* info = static_cast<Dl_serinfo*>(std::malloc(size.dls_size));
    if (!info) return folders;
    if (::dlinfo(program, RTLD_DI_SERINFOSIZE, info) == 0 && ::dlinfo(program, RTLD_DI_SERINFO, info) == 0) {
        for (unsigned i = 0; i < info->dls_cnt; ++i) folders << QFile::decodeName(info->dls_serpath[i].dls_name);
    }
    std::free(info);
    return folders;
}

// The module's full path: a name with a folder as it is, a bare name in the
// first of the program's library folders that has it (empty if none does).
QString FindModule(const QString& module)
{
    if (module.contains(QLatin1Char('/'))) return module;
    for (const QString& folder : ProgramLibraryFolders()) {
        const QString path = QDir(folder).filePath(module);
        if (QFile::exists(path)) return path;
    }
    return QString();
}

} // namespace

const char* ConsoleRefusalLabel(TConsoleRefusal refusal)
{
    switch (refusal) {
    case TConsoleRefusal::None: return "";
    case TConsoleRefusal::HeadTooLarge: return "head";
    case TConsoleRefusal::TooManyHeaders: return "headers";
    case TConsoleRefusal::BodyTooLarge: return "body";
    case TConsoleRefusal::Encoded: return "encoding";
    case TConsoleRefusal::TooSlow: return "time";
    }
    return "";
}

std::unique_ptr<TConsoleHttpService> CreateConsoleHttp(const TConsoleHttpSetup& setup, QString& problem, const QString& module)
{
    // Never closed: the servers it makes and the exit handlers of the
    // libraries it brings (OpenSSL's) live in it. A second load of the same
    // module only counts up its references.
    const QString path = FindModule(module);
    if (path.isEmpty()) {
        problem = QStringLiteral("%1 is in none of the program's library folders").arg(module);
        return nullptr;
    }
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        problem = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    const auto create = reinterpret_cast<TConsoleHttpCreate>(::dlsym(handle, ConsoleHttpCreateSymbol));
    if (!create) {
        problem = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    return std::unique_ptr<TConsoleHttpService>(create(setup));
}
