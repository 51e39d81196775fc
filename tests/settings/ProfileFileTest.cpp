// The INI layer: Windows profile semantics over a GBK file.
#include "platform/Errors.h"
#include "platform/TextCodec.h"
#include "settings/ProfileFileUnit.h"
#include "tests/settings/Unprivileged.h"

#include "FileContents.h"
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

// Exercises the profile functions (ReadProfileString, Integer, Bool and Keys, the matching writes,
// WriteProfileStrings and TProfileText) on a real file in a per-test folder. Reads follow Windows
// profile lookup: section and key names ignore case, the first copy of a section serves, values
// are trimmed and unquoted, and anything missing yields the caller's default without the file
// being created. Writes change only the line they name and add new keys behind their section's
// last key. They refuse line breaks and unreadable or read-only files with EWriteError, and keep
// mode, owner and symbolic links. Text is GBK unless the file starts with a UTF-8 byte-order mark.
class ProfileFile : public testing::Test {
protected:
    // Raw bytes, so comparisons catch any change of encoding, line end or spacing.
    QByteArray Bytes() const { return FileBytes(Ini); }
    void SetBytes(const QByteArray& bytes) const { SetFileBytes(Ini, bytes); }
    // What a write raised; empty when it raised nothing.
    template <typename Call>
    static QString WriteErrorOf(Call&& call)
    {
        // Only EWriteError is caught; any other exception leaves the helper and fails the test.
        try {
            call();
        } catch (const EWriteError& e) {
            return e.Message();
        }
        return QString();
    }
    QStringList FolderEntries() const
    {
        // Hidden files are listed too, so a dot-named temporary file left behind by a write would
        // show.
        return QDir(Folder.Path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    TestFolder Folder;
    // Only a path: nothing exists there until a test writes it.
    const QString Ini = Folder.File(QStringLiteral("Option.ini"));
};

// Content that a person might have left in the file: comments, blank lines,
// odd spacing, Chinese text in GBK, a section twice.
const QByteArray Sample = ToAnsi(QStringLiteral(
    "; settings of the front desk\r\n"
    "Orphan=before any section\r\n"
    "[SysOption]\r\n"
    "Password = \"Secret\" \r\n"
    "  DoorlockPortNo=0x22B6\r\n"
    "PolicePortNo=$22B5\r\n"
    "MemberPortNo = -15\r\n"
    "ScanPortNo=abc\r\n"
    "Empty=\r\n"
    "Blank=   \r\n"
    "Single='x y'\r\n"
    "HalfQuoted=\"abc\r\n"
    "Name=澄枢 门锁\r\n"
    "Spaced =   a  b   \r\n"
    "Equals=a=b\r\n"
    "Big=4294967295\r\n"
    "Hex=$FFFFFFFF\r\n"
    "\r\n"
    "[DOORLOCKOPTION]\r\n"
    "UseNativeDoorlockDb=2\r\n"
    "SaveDoorlockRecord=true\r\n"
    "Off=0\r\n"
    "Minus=-1\r\n"
    "[sysoption]\r\n"
    "DoorlockPortNo=1\r\n"
    "Later=only in the second copy\r\n"));

} // namespace

TEST_F(ProfileFile, ReadsStringsWithProfileRules)
{
    SetBytes(Sample);
    const struct {
        const char* Section;
        const char* Key;
        QString Expected;
    } cases[] = {
        {"SysOption", "Password", QStringLiteral("Secret")},
        {"SYSOPTION", "password", QStringLiteral("Secret")},
        {"sysoption", "DoorlockPortNo", QStringLiteral("0x22B6")}, // the first copy of a section serves
        {"SysOption", "Empty", QStringLiteral("")},
        {"SysOption", "Blank", QStringLiteral("")},
        {"SysOption", "Single", QStringLiteral("x y")},
        {"SysOption", "HalfQuoted", QStringLiteral("\"abc")},
        {"SysOption", "Name", QStringLiteral("澄枢 门锁")},
        {"SysOption", "spaced", QStringLiteral("a  b")},
        {"SysOption", "Equals", QStringLiteral("a=b")},
        {"DoorlockOption", "SaveDoorlockRecord", QStringLiteral("true")},
        {"SysOption", "Later", QStringLiteral("default")},
        {"SysOption", "Orphan", QStringLiteral("default")},
        {"SysOption", "UseNativeDoorlockDb", QStringLiteral("default")},
        {"Missing", "Password", QStringLiteral("default")},
    };
    // Password loses its blanks and one pair of matching quotes, while HalfQuoted keeps its lone
    // quote. Later lies in the second copy of SysOption and Orphan before any header, so both give
    // the default. UseNativeDoorlockDb lies under another section.
    for (const auto& c : cases) {
        EXPECT_EQ(ReadProfileString(Ini, QString::fromLatin1(c.Section), QString::fromLatin1(c.Key),
                                     QStringLiteral("default")),
                  c.Expected)
            << c.Section << "/" << c.Key;
    }
    // A file that does not exist reads as the default.
    EXPECT_EQ(ReadProfileString(Folder.File(QStringLiteral("none.ini")), QStringLiteral("SysOption"),
                                QStringLiteral("Password"), QStringLiteral("default")),
              QStringLiteral("default"));
}

TEST_F(ProfileFile, ReadsIntegersAndBooleans)
{
    SetBytes(Sample);
    const struct {
        const char* Section;
        const char* Key;
        int Expected;
    } integers[] = {
        {"SysOption", "DoorlockPortNo", 8886}, {"SysOption", "PolicePortNo", 8885}, {"SysOption", "MemberPortNo", -15},
        {"SysOption", "ScanPortNo", 77},       {"SysOption", "Empty", 77},          {"SysOption", "Name", 77},
        {"SysOption", "Big", 77},              {"SysOption", "Hex", -1},            {"SysOption", "Missing", 77},
        {"DoorlockOption", "Off", 0},          {"Nowhere", "Off", 77},
    };
    // Both 0x and $ mark hex: 0x22B6 is 8886 and $22B5 is 8885. Text, an empty value or a value
    // with letters gives the default 77, as does decimal 4294967295, which is beyond int.
    // $FFFFFFFF instead reads as -1.
    for (const auto& c : integers) {
        EXPECT_EQ(ReadProfileInteger(Ini, QString::fromLatin1(c.Section), QString::fromLatin1(c.Key), 77), c.Expected)
            << c.Key;
    }

    const struct {
        const char* Key;
        bool Fallback;
        bool Expected;
    } booleans[] = {
        {"UseNativeDoorlockDb", false, true}, // any non-zero integer
        {"Minus", false, true},
        {"Off", true, false},
        {"SaveDoorlockRecord", false, false}, // "true" is no integer: the default
        {"SaveDoorlockRecord", true, true},
        {"Missing", true, true},
        {"Missing", false, false},
    };
    // Any non-zero integer is true; a value that is not an integer, like true, yields the
    // fallback.
    for (const auto& c : booleans) {
        EXPECT_EQ(ReadProfileBool(Ini, QStringLiteral("doorlockoption"), QString::fromLatin1(c.Key), c.Fallback),
                  c.Expected)
            << c.Key << " default " << c.Fallback;
    }
}

TEST_F(ProfileFile, AtMost2047BytesOfAValueAreRead)
{
    const QString a2047(2047, QLatin1Char('a'));
    // Each of these takes two bytes, so 2047 bytes hold 1023 whole characters and the last byte is
    // not used.
    const QString chinese1100 = QString(1100, QChar(0x4E2D)); // 2200 GBK bytes
    const struct {
        QString Stored;
        QString Read;
        bool Cut; // the caller is told that the value was longer
    } cases[] = {
        {a2047, a2047, false},
        {a2047 + QStringLiteral("b"), a2047, true},
        {QString(3000, QLatin1Char('c')), QString(2047, QLatin1Char('c')), true},
        // A double-byte character that would straddle the limit is left out whole.
        {QString(2046, QLatin1Char('a')) + QStringLiteral("中"), QString(2046, QLatin1Char('a')), true},
        {chinese1100, QString(1023, QChar(0x4E2D)), true},
    };
    // For 2046 a's and one double-byte character the bytes would reach 2048, one past the limit,
    // so the character is dropped and 2046 characters are read.
    for (const auto& c : cases) {
        SetBytes(ToAnsi(QStringLiteral("[S]\r\nK=") + c.Stored + QStringLiteral("\r\n")));
        // Starting from the opposite of the expected flag shows the call sets it both ways.
        bool cut = !c.Cut;
        const QString read = ReadProfileString(Ini, QStringLiteral("S"), QStringLiteral("K"), QString(), &cut);
        EXPECT_EQ(read.size(), c.Read.size()) << c.Stored.size();
        EXPECT_TRUE(read == c.Read) << "ends with " << read.right(3).toStdString();
        EXPECT_EQ(cut, c.Cut) << c.Stored.size();
    }
}

TEST_F(ProfileFile, ReadsNeverCreateOrChangeTheFile)
{
    const QString inMissingFolder = Folder.File(QStringLiteral("missing/Option.ini"));
    // Neither a missing file nor one in a missing folder is created by any of the three reads.
    for (const QString& name : {Ini, inMissingFolder}) {
        EXPECT_EQ(ReadProfileString(name, QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("d")),
                  QStringLiteral("d"));
        EXPECT_EQ(ReadProfileInteger(name, QStringLiteral("S"), QStringLiteral("K"), 5), 5);
        EXPECT_TRUE(ReadProfileBool(name, QStringLiteral("S"), QStringLiteral("K"), true));
    }
    EXPECT_TRUE(FolderEntries().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(inMissingFolder));

    SetBytes(Sample);
    ReadProfileString(Ini, QStringLiteral("SysOption"), QStringLiteral("Password"), QString());
    // Even a successful read leaves the file byte for byte as it was.
    EXPECT_EQ(Bytes(), Sample);
}

TEST_F(ProfileFile, WritesCreateTheFileInGbk)
{
    WriteProfileString(Ini, QStringLiteral("DoorlockOption"), QStringLiteral("HotelName"), QStringLiteral("澄枢酒店"));
    WriteProfileInteger(Ini, QStringLiteral("SysOption"), QStringLiteral("DoorlockPortNo"), -8886);
    WriteProfileBool(Ini, QStringLiteral("DoorlockOption"), QStringLiteral("SaveDoorlockRecord"), true);
    WriteProfileBool(Ini, QStringLiteral("DoorlockOption"), QStringLiteral("UseNativeDoorlockDb"), false);
    // Sections appear in the order first written; the later DoorlockOption keys join that section
    // behind HotelName instead of going after SysOption. Booleans are stored as 1 and 0 and every
    // line ends in CRLF.
    EXPECT_EQ(Bytes(), QByteArray("[DoorlockOption]\r\nHotelName=") + QByteArray::fromHex("b3cecae0bec6b5ea")
                           + "\r\nSaveDoorlockRecord=1\r\nUseNativeDoorlockDb=0\r\n"
                             "[SysOption]\r\nDoorlockPortNo=-8886\r\n");
    EXPECT_EQ(ReadProfileString(Ini, QStringLiteral("doorlockoption"), QStringLiteral("hotelname"), QString()),
              QStringLiteral("澄枢酒店"));
    // The write leaves nothing else in the folder.
    EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("Option.ini")}); // no temporary file left
}

TEST_F(ProfileFile, WritesChangeOnlyTheirOwnLine)
{
    SetBytes(Sample);
    // In place, whatever the case of the names and the spacing of the line.
    WriteProfileString(Ini, QStringLiteral("sysOPTION"), QStringLiteral("membERportno"), QStringLiteral("8883"));
    // Added behind the last line of its section, before the blank line.
    WriteProfileInteger(Ini, QStringLiteral("SysOption"), QStringLiteral("New"), 12);
    // Added to a section whose header has other case and blanks.
    WriteProfileBool(Ini, QStringLiteral("DoorlockOption"), QStringLiteral("Flag"), true);
    // A new section goes to the end.
    WriteProfileString(Ini, QStringLiteral("Added"), QStringLiteral("Key"), QStringLiteral(" padded "));

    // The replaced line takes the caller's spelling of the key and drops the old spacing around
    // the equals sign.
    QByteArray expected = Sample;
    expected.replace("MemberPortNo = -15\r\n", "membERportno=8883\r\n");
    // Hex is the last key of the first SysOption copy, so New goes there, ahead of the blank line
    // and not into the later sysoption copy.
    expected.replace("Hex=$FFFFFFFF\r\n", "Hex=$FFFFFFFF\r\nNew=12\r\n");
    expected.replace("Minus=-1\r\n", "Minus=-1\r\nFlag=1\r\n");
    // Blanks in a written value are stored as given and trimmed only when read.
    expected.append("[Added]\r\nKey= padded \r\n");
    EXPECT_EQ(Bytes(), expected);
    EXPECT_EQ(ReadProfileString(Ini, QStringLiteral("Added"), QStringLiteral("Key"), QString()),
              QStringLiteral("padded"));
}

TEST_F(ProfileFile, WritesKeepOtherLinesByteForByteWhateverTheirBytes)
{
    // A file edited on Linux: LF line ends, a UTF-8 value (no valid GBK), no
    // line end at the very end. Lines the write does not name stay as they are.
    const QByteArray original = QByteArray("[DoorlockOption]\nHotelName=") + QStringLiteral("澄枢酒店").toUtf8()
                                + "\xff\n[SysOption]\nDoorlockPortNo=1\nLast=x";
    SetBytes(original);
    WriteProfileInteger(Ini, QStringLiteral("SysOption"), QStringLiteral("DoorlockPortNo"), 8886);
    WriteProfileInteger(Ini, QStringLiteral("SysOption"), QStringLiteral("PolicePortNo"), 8885);
    WriteProfileInteger(Ini, QStringLiteral("Other"), QStringLiteral("A"), 1);

    QByteArray expected = original;
    expected.replace("DoorlockPortNo=1\n", "DoorlockPortNo=8886\n");
    // The last line had no line end, so one is added before the new key; added lines end in LF
    // like the file's own, while the CRLF sample above got CRLF.
    expected.append("\nPolicePortNo=8885\n[Other]\nA=1\n");
    EXPECT_EQ(Bytes(), expected);
}

TEST_F(ProfileFile, LineBreakInAValueIsRefused)
{
    SetBytes(Sample);
    for (const QString& value : {QStringLiteral("a\nb"), QStringLiteral("a\r\nb"), QStringLiteral("a\r"),
                                 QStringLiteral("\n")}) {
        // A CR or LF anywhere in the value refuses the write, and the message names the file.
        EXPECT_EQ(WriteErrorOf([&] { WriteProfileString(Ini, QStringLiteral("SysOption"), QStringLiteral("K"), value); }),
                  QStringLiteral("Unable to write to %1").arg(Ini));
    }
    EXPECT_EQ(Bytes(), Sample);

    const QString absent = Folder.File(QStringLiteral("absent.ini"));
    // A refused write to an absent file does not create it.
    EXPECT_THROW(WriteProfileString(absent, QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("x\ny")),
                 EWriteError);
    EXPECT_FALSE(QFileInfo::exists(absent));
}

TEST_F(ProfileFile, ReadOnlyFileOrFolderRefusesWrites)
{
    SetBytes(Sample);
    ASSERT_EQ(::chmod(QFile::encodeName(Ini).constData(), 0444), 0);
    if (UnprivilegedCanWrite(Ini)) GTEST_SKIP() << "file permissions do not bind in this environment";

    QString error;
    // Run as an unprivileged user, for whom the 0444 mode binds.
    RunUnprivileged([&] {
        error = WriteErrorOf([&] {
            WriteProfileString(Ini, QStringLiteral("SysOption"), QStringLiteral("Password"), QStringLiteral("x"));
        });
    });
    EXPECT_EQ(error, QStringLiteral("Unable to write to %1").arg(Ini));
    EXPECT_EQ(Bytes(), Sample);
    EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("Option.ini")});

    // A writable file in a read-only folder cannot be replaced either.
    ASSERT_EQ(::chmod(QFile::encodeName(Ini).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(Folder.Path()).constData(), 0555), 0);
    const QString absent = Folder.File(QStringLiteral("absent.ini"));
    QString existingError, absentError;
    RunUnprivileged([&] {
        existingError = WriteErrorOf([&] {
            WriteProfileInteger(Ini, QStringLiteral("SysOption"), QStringLiteral("DoorlockPortNo"), 1);
        });
        absentError = WriteErrorOf([&] {
            WriteProfileInteger(absent, QStringLiteral("SysOption"), QStringLiteral("DoorlockPortNo"), 1);
        });
    });
    ::chmod(QFile::encodeName(Folder.Path()).constData(), 0755);
    // Both errors name the path passed in; the folder was made writable again first so the test
    // folder can be removed.
    EXPECT_EQ(existingError, QStringLiteral("Unable to write to %1").arg(Ini));
    EXPECT_EQ(absentError, QStringLiteral("Unable to write to %1").arg(absent));
    EXPECT_EQ(Bytes(), Sample);
    EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("Option.ini")});
}

TEST_F(ProfileFile, ConcurrentWritesOfDifferentKeysAllLand)
{
    SetBytes(Sample);
    constexpr int Threads = 6;
    constexpr int KeysPerThread = 20;
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t) {
        // Six threads share three sections, two per section, and write 120 distinct keys, each
        // with a value unique to thread and key.
        writers.emplace_back([&, t] {
            const QString section = QStringLiteral("Section%1").arg(t % 3);
            for (int k = 0; k < KeysPerThread; ++k) {
                WriteProfileInteger(Ini, section, QStringLiteral("T%1K%2").arg(t).arg(k), t * 1000 + k);
            }
        });
    }
    for (std::thread& w : writers) w.join();

    for (int t = 0; t < Threads; ++t) {
        for (int k = 0; k < KeysPerThread; ++k) {
            EXPECT_EQ(ReadProfileInteger(Ini, QStringLiteral("Section%1").arg(t % 3),
                                         QStringLiteral("T%1K%2").arg(t).arg(k), -1),
                      t * 1000 + k);
        }
    }
    // All three sections are new, so they were added at the end and the sample stays its prefix.
    EXPECT_TRUE(Bytes().startsWith(Sample));
    EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("Option.ini")});
}

TEST_F(ProfileFile, SeveralKeysInOneWriteGiveTheFileOfSingleWrites)
{
    const QString single = Folder.File(QStringLiteral("single.ini"));
    const QList<TProfileValue> values = {
        {QStringLiteral("UseNativeDoorlockDb"), QStringLiteral("0")}, // in place, header in capitals
        {QStringLiteral("New"), QStringLiteral("1")},                 // added to the section
        {QStringLiteral("NEW"), QStringLiteral("2")},                 // then replaced in place
        {QStringLiteral("Name"), QStringLiteral("澄枢")},
    };
    // Three starting points: the sample, an empty file and an LF file without a final line end.
    // Each is written into an existing section and into a new one.
    for (const QByteArray& start : {Sample, QByteArray(), QByteArray("[Other]\nA=1")}) {
        SetBytes(start);
        SetFileBytes(single, start);
        for (const QString& section : {QStringLiteral("DoorlockOption"), QStringLiteral("Added")}) {
            WriteProfileStrings(Ini, section, values);
            for (const TProfileValue& v : values) WriteProfileString(single, section, v.Key, v.Value);
        }
        // In one call, New is added and NEW then replaces it in place, just as two single writes
        // do.
        EXPECT_EQ(Bytes(), FileBytes(single)) << start.left(20).constData();
    }
    // A refused value refuses the whole write.
    SetBytes(Sample);
    // B holds a line break, so A is not written either.
    EXPECT_THROW(WriteProfileStrings(Ini, QStringLiteral("SysOption"),
                                     {{QStringLiteral("A"), QStringLiteral("1")}, {QStringLiteral("B"), QStringLiteral("x\ny")}}),
                 EWriteError);
    EXPECT_EQ(Bytes(), Sample);
}

TEST_F(ProfileFile, NewFileIsNotReadableByOthersAndAReplacedOneKeepsItsMode)
{
    // Under umask 0 the new file still gets 0640.
    const mode_t oldMask = ::umask(0);
    WriteProfileString(Ini, QStringLiteral("SysOption"), QStringLiteral("Password"), QStringLiteral("x"));
    ::umask(oldMask);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(Ini).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // A replaced file keeps the 0600 it had rather than getting 0640.
    ASSERT_EQ(::chmod(QFile::encodeName(Ini).constData(), 0600), 0);
    WriteProfileString(Ini, QStringLiteral("SysOption"), QStringLiteral("Password"), QStringLiteral("y"));
    ASSERT_EQ(::stat(QFile::encodeName(Ini).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(ProfileFile, LinkedFileIsWrittenThroughTheLink)
{
    const QString kept = Folder.File(QStringLiteral("kept.ini"));
    SetFileBytes(kept, Sample);
    ASSERT_TRUE(QFile::link(kept, Ini));
    WriteProfileInteger(Ini, QStringLiteral("SysOption"), QStringLiteral("New"), 12);
    // The path stays a link; the new key lands in the file it points to.
    EXPECT_TRUE(QFileInfo(Ini).isSymLink());
    QByteArray expected = Sample;
    expected.replace("Hex=$FFFFFFFF\r\n", "Hex=$FFFFFFFF\r\nNew=12\r\n");
    EXPECT_EQ(FileBytes(kept), expected);
}

// An existing file that cannot be read whole is never taken for an empty
// one: the write fails and every other key stays.
TEST_F(ProfileFile, FileThatCannotBeReadIsLeftAsItIs)
{
    const QString error = QStringLiteral("Unable to write to %1").arg(Ini);
    // Writes an integer key into DoorlockOption, reused by each case below.
    auto write = [&] { WriteProfileInteger(Ini, QStringLiteral("DoorlockOption"), QStringLiteral("CurrentCardNo"), 2); };

    // Writable but not readable.
    SetBytes(Sample);
    ASSERT_EQ(::chmod(QFile::encodeName(Ini).constData(), 0200), 0);
    bool readable = true;
    // Some environments let an unprivileged user read a 0200 file; there this case is skipped.
    RunUnprivileged([&] { readable = ::access(QFile::encodeName(Ini).constData(), R_OK) == 0; });
    if (!readable) {
        QString unprivilegedError;
        RunUnprivileged([&] { unprivilegedError = WriteErrorOf(write); });
        EXPECT_EQ(unprivilegedError, error);
        ASSERT_EQ(::chmod(QFile::encodeName(Ini).constData(), 0644), 0);
        EXPECT_EQ(Bytes(), Sample);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(Ini).constData(), 0644), 0);

    // No descriptor free: the table of the process is full for the write.
    rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit low = limit;
    // The soft limit is lowered to at most 256 so the loop below can fill the table quickly.
    low.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
    ASSERT_GE(taken.front(), 0);
    // Duplicates /dev/null until dup fails, leaving no descriptor for the write.
    for (int fd; (fd = ::dup(taken.front())) >= 0;) taken.push_back(fd);
    const QString fullError = WriteErrorOf(write);
    // Descriptors are closed and the limit restored before any check, so the checks can open
    // files.
    for (const int fd : taken) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    EXPECT_EQ(fullError, error);
    EXPECT_EQ(Bytes(), Sample);
    EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("Option.ini")});

    // Service resumes once descriptors are free again.
    write();
    EXPECT_EQ(ReadProfileInteger(Ini, QStringLiteral("DoorlockOption"), QStringLiteral("CurrentCardNo"), 0), 2);
    EXPECT_EQ(ReadProfileString(Ini, QStringLiteral("SysOption"), QStringLiteral("Password"), QString()),
              QStringLiteral("Secret"));

    // A folder where the file should be cannot be read as a file.
    const QString folderFile = Folder.File(QStringLiteral("folder.ini"));
    // A folder under the file's name makes the write fail and stays a folder.
    ASSERT_TRUE(QDir().mkdir(folderFile));
    EXPECT_THROW(WriteProfileString(folderFile, QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v")),
                 EWriteError);
    EXPECT_TRUE(QFileInfo(folderFile).isDir());
}

// Root may write any file; a file its owner marked read-only is still
// refused, while a file only its owner may write is written, mode and owner
// kept.
TEST_F(ProfileFile, ReadOnlyFileIsRefusedAlsoForRoot)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const QByteArray path = QFile::encodeName(Ini);
    // None of these modes gives the owner write permission, and each refuses even root.
    for (const mode_t mode : {0444, 0400, 0044}) {
        SetBytes(Sample);
        ASSERT_EQ(::chmod(path.constData(), mode), 0);
        EXPECT_EQ(WriteErrorOf([&] {
                      WriteProfileString(Ini, QStringLiteral("SysOption"), QStringLiteral("Password"), QStringLiteral("x"));
                  }),
                  QStringLiteral("Unable to write to %1").arg(Ini))
            << std::oct << mode;
        ASSERT_EQ(::chmod(path.constData(), 0644), 0);
        EXPECT_EQ(Bytes(), Sample);
    }

    // Another owner and a mode whose owner may write: root writes the file, and owner, group and
    // mode stay.
    ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(path.constData(), 0604), 0);
    WriteProfileString(Ini, QStringLiteral("SysOption"), QStringLiteral("Password"), QStringLiteral("x"));
    struct stat info {};
    ASSERT_EQ(::stat(path.constData(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    EXPECT_EQ(ReadProfileString(Ini, QStringLiteral("SysOption"), QStringLiteral("Password"), QString()),
              QStringLiteral("x"));
}

TEST_F(ProfileFile, KeysOfASectionAreListedAsWritten)
{
    // Key and key differ only in case; both are listed, in file order, with blanks trimmed and the
    // comment skipped.
    SetBytes("[Other]\r\nA=1\r\n[s]\r\nKey=1\r\n; note\r\n  spaced key = 2\r\nkey=3\r\n[S]\r\nLater=4\r\n");
    // The first section of the name serves, as for reading a value.
    EXPECT_EQ(ReadProfileKeys(Ini, QStringLiteral("S")),
              (QStringList{QStringLiteral("Key"), QStringLiteral("spaced key"), QStringLiteral("key")}));
    // A section that is not in the file lists no keys.
    EXPECT_TRUE(ReadProfileKeys(Ini, QStringLiteral("Missing")).isEmpty());
}

// Notepad and other Windows editors put a UTF-8 byte-order mark before the
// first section: the file is the editor's UTF-8, read and written as such.
TEST_F(ProfileFile, AFileWithAUtf8ByteOrderMarkIsReadAndWrittenAsUtf8)
{
    const QByteArray mark("\xEF\xBB\xBF");
    SetBytes(mark + QStringLiteral("[SysOption]\r\nAllowedPeers=127.0.0.1\r\nName=澄枢 门锁\r\n").toUtf8());
    EXPECT_EQ(ReadProfileString(Ini, QStringLiteral("SysOption"), QStringLiteral("AllowedPeers"), QStringLiteral("-")),
              QStringLiteral("127.0.0.1"));
    EXPECT_EQ(ReadProfileString(Ini, QStringLiteral("SysOption"), QStringLiteral("Name"), QStringLiteral("-")),
              QStringLiteral("澄枢 门锁"));

    // What is written goes in as UTF-8, and the mark stays.
    WriteProfileString(Ini, QStringLiteral("SysOption"), QStringLiteral("Name"), QStringLiteral("酒店"));
    // A section new to a marked file is appended in UTF-8 behind the existing lines.
    WriteProfileString(Ini, QStringLiteral("DoorlockOption"), QStringLiteral("HotelId"), QStringLiteral("门12"));
    EXPECT_EQ(Bytes(), mark + QStringLiteral("[SysOption]\r\nAllowedPeers=127.0.0.1\r\nName=酒店\r\n"
                                             "[DoorlockOption]\r\nHotelId=门12\r\n")
                                  .toUtf8());
    EXPECT_EQ(ReadProfileString(Ini, QStringLiteral("DoorlockOption"), QStringLiteral("HotelId"), QString()),
              QStringLiteral("门12"));

    // The read limit counts the file's bytes: a UTF-8 character that would
    // straddle it is left out whole.
    SetBytes(mark + "[S]\r\nK=" + QByteArray(2045, 'a') + QStringLiteral("中").toUtf8() + "\r\n");
    // 2045 bytes of a plus three UTF-8 bytes would make 2048, one past the limit, so only the 2045
    // a's are read.
    bool cut = false;
    EXPECT_EQ(ReadProfileString(Ini, QStringLiteral("S"), QStringLiteral("K"), QString(), &cut), QString(2045, QLatin1Char('a')));
    EXPECT_TRUE(cut);

    // Only the mark makes a file UTF-8: the same bytes without it are GBK.
    SetBytes(QByteArray("[S]\r\nK=") + QByteArray::fromHex("b3ce") + "\r\n");
    EXPECT_EQ(ReadProfileString(Ini, QStringLiteral("S"), QStringLiteral("K"), QString()), QStringLiteral("澄"));
}

// The file's layout as a check of it sees it: every header in order, each
// with the keys under it; keys before the first header under a null name.
TEST_F(ProfileFile, SectionsAreListedInOrderWithTheirKeys)
{
    // Sections come straight from bytes, without any file.
    const TProfileText text(QByteArray("Orphan=1\r\n[S]\r\nA=1\r\n; note\r\na=2\r\n[Other]\r\n[s]\r\nB=3\r\n"));
    const QList<TProfileText::TSection> sections = text.Sections();
    // The headers S and s are two entries, and the empty Other section is listed too.
    ASSERT_EQ(sections.size(), 4);
    EXPECT_TRUE(sections[0].Name.isNull());
    EXPECT_EQ(sections[0].Keys, QStringList{QStringLiteral("Orphan")});
    EXPECT_EQ(sections[1].Name, QStringLiteral("S"));
    EXPECT_EQ(sections[1].Keys, (QStringList{QStringLiteral("A"), QStringLiteral("a")}));
    EXPECT_EQ(sections[2].Name, QStringLiteral("Other"));
    EXPECT_TRUE(sections[2].Keys.isEmpty());
    EXPECT_EQ(sections[3].Name, QStringLiteral("s"));
    EXPECT_EQ(sections[3].Keys, QStringList{QStringLiteral("B")});
}
