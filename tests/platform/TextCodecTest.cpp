// GBK for files, strict UTF-8 for the wire.
#include "platform/TextCodec.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

TEST(TextCodec, GbkBytesOfChineseText)
{
    const QString text = QStringLiteral("中文门锁 ok");
    const QByteArray gbk = ToAnsi(text);
    EXPECT_EQ(gbk, QByteArray::fromHex("d6d0cec4c3c5cbf8") + " ok");
    EXPECT_EQ(FromAnsi(gbk), text);
}

TEST(TextCodec, GbkRoundTripOfUserInterfaceTexts)
{
    const QString texts[] = {
        QStringLiteral("澄枢Ovira门锁接口"),
        QStringLiteral("接口监听服务器已经停止。"),
        QStringLiteral("发卡成功，卡号：12345"),
        QStringLiteral("plain ASCII \t with tab"),
        QString(),
    };
    for (const QString& text : texts) {
        EXPECT_EQ(FromAnsi(ToAnsi(text)), text) << text.toStdString();
    }
}

TEST(TextCodec, CharacterOutsideGbkBecomesQuestionMark)
{
    // An emoji (4 UTF-8 bytes) and a Hangul syllable (3 bytes): neither is in
    // GBK; each becomes one "?" and the rest of the text survives.
    EXPECT_EQ(ToAnsi(QStringLiteral("门\U0001F600锁")), QByteArray::fromHex("c3c5") + "?" + QByteArray::fromHex("cbf8"));
    EXPECT_EQ(ToAnsi(QStringLiteral("a한b한")), QByteArray("a?b?"));
}

// One encoder kept for many texts gives what a fresh one gives each, also
// after a text it could not hold whole.
TEST(TextCodec, KeptEncoderEncodesEachTextAfresh)
{
    TAnsiEncoder encoder;
    const QString texts[] = {
        QStringLiteral("门\U0001F600锁"), QStringLiteral("中文门锁 ok"), QStringLiteral("a한"), QString(), QStringLiteral("发卡成功，卡号：12345"),
    };
    for (const QString& text : texts) {
        EXPECT_EQ(encoder.Encode(text), ToAnsi(text)) << text.toStdString();
    }
    EXPECT_EQ(encoder.Encode(QStringLiteral("门\U0001F600锁")), QByteArray::fromHex("c3c5") + "?" + QByteArray::fromHex("cbf8"));
}

TEST(TextCodec, BrokenGbkInputDoesNotLoseTheRest)
{
    // 0xFF is no GBK byte; a lead byte at the very end has no partner.
    EXPECT_EQ(FromAnsi(QByteArray("a\xff" "b")), QStringLiteral("a?b"));
    EXPECT_EQ(FromAnsi(QByteArray("ab\xd6")), QStringLiteral("ab?"));
}

TEST(TextCodec, StrictUtf8)
{
    EXPECT_EQ(DecodeUtf8OrEmpty(QByteArray("<a>门锁</a>")), QStringLiteral("<a>门锁</a>"));
    EXPECT_EQ(DecodeUtf8OrEmpty(QByteArray()), QString());

    const QByteArray bad[] = {
        QByteArray("abc\xff"),                 // never a UTF-8 byte
        QByteArray("abc\xe9\x97"),             // truncated three-byte sequence
        QByteArray("\xe9\x97" "abc"),          // truncated, then more text
        QByteArray("a\x80" "b"),               // stray continuation byte
        QByteArray("\xc0\xaf"),                // overlong "/"
        QByteArray("\xed\xa0\x80"),            // encoded surrogate
        QByteArray::fromHex("d6d0cec4"),       // GBK, not UTF-8
    };
    for (const QByteArray& bytes : bad) {
        EXPECT_TRUE(DecodeUtf8OrEmpty(bytes).isEmpty()) << bytes.toHex().toStdString();
    }
}
