#include "console/ConsoleHttpModuleUnit.h"

#include <QFile>

#include <dlfcn.h>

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
    void* handle = ::dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_LOCAL);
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
