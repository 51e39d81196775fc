#include "doorlock/EncoderLibrariesUnit.h"

#include <QFile>
#include <QFileInfo>

#include <link.h>

QStringList EncoderLibraryNames()
{
    return {QStringLiteral("libV9RFL32.so"), QStringLiteral("libRFL32.so"), QStringLiteral("libProject2.so")};
}

namespace {

struct TSearch {
    const QStringList* Names;
    QStringList Found;
};

int VisitObject(dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<TSearch*>(data);
    if (!info->dlpi_name || !*info->dlpi_name) return 0; // the program itself
    const QString path = QFile::decodeName(info->dlpi_name);
    if (search->Names->contains(QFileInfo(path).fileName())) {
        // The loader names the file by the search path it found it in;
        // the canonical path says where it really lies.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        search->Found << (canonical.isEmpty() ? path : canonical);
    }
    return 0;
}

} // namespace

QStringList LoadedLibraryFiles(const QStringList& names)
{
    TSearch search{&names, {}};
    dl_iterate_phdr(VisitObject, &search);
    return search.Found;
}

QString EncoderLibrariesLogLine()
{
    const QStringList files = LoadedLibraryFiles(EncoderLibraryNames());
    return QStringLiteral("编码器库: ") + (files.isEmpty() ? QStringLiteral("未加载") : files.join(QStringLiteral(", ")));
}
