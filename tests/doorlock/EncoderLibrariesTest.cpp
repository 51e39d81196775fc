// The start-up line that says which encoder library files were loaded.

#include "doorlock/EncoderLibrariesUnit.h"

#include "QStringPrinter.h"
#include "TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <dlfcn.h>

TEST(EncoderLibraries, NamesTheLoadedFilesByTheirRealPath)
{
    // canonicalFilePath resolves symbolic links and gives an empty string for a missing file, so
    // the expected values are the real paths the loader reports.
    const QString v9 = QFileInfo(BuiltFile(QStringLiteral("libV9RFL32.so"))).canonicalFilePath();
    const QString rfl = QFileInfo(BuiltFile(QStringLiteral("libRFL32.so"))).canonicalFilePath();
    // An empty path means the built library is missing, and every comparison below would then fail
    // for that reason alone.
    ASSERT_FALSE(v9.isEmpty());

    // The test program links the two the server links, not Project2.
    EXPECT_EQ(LoadedLibraryFiles(EncoderLibraryNames()), (QStringList{v9, rfl}));
    EXPECT_EQ(EncoderLibrariesLogLine(), QStringLiteral("编码器库: %1, %2").arg(v9, rfl));
}

TEST(EncoderLibraries, FindsALibraryLoadedLaterAndNothingNotLoaded)
{
    EXPECT_TRUE(LoadedLibraryFiles({QStringLiteral("libNotThere.so")}).isEmpty());

    const QString project2 = QFileInfo(BuiltFile(QStringLiteral("libProject2.so"))).canonicalFilePath();
    // RTLD_LOCAL keeps this library's symbols from resolving later loads; the handle is released
    // at the end of the test.
    void* handle = dlopen(QFile::encodeName(project2).constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_EQ(LoadedLibraryFiles({QStringLiteral("libProject2.so")}), QStringList{project2});
    dlclose(handle);
}
