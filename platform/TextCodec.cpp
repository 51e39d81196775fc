/*
 * Converts between UTF-8 and GBK through iconv, and checks UTF-8 validity with Qt's decoder.
 * Convert opens a fresh descriptor on each call and returns the input unchanged when iconv_open
 * fails. TAnsiEncoder instead keeps one descriptor open for repeated encoding, and falls back to
 * ToAnsi when that descriptor could not be opened. Both paths share ConvertWith, which replaces
 * input it cannot convert with "?" instead of failing.
 */
#include "platform/TextCodec.h"

#include <QStringDecoder>
#include <iconv.h>
#include <cerrno>
#include <cstring>

namespace {

// Converts with an open iconv; an input sequence the target cannot hold is
// replaced by "?" and skipped (one whole UTF-8 character, or one byte of GBK
// input).
QByteArray ConvertWith(iconv_t cd, const QByteArray& input, bool fromUtf8)
{
    // Resetting the shift state lets TAnsiEncoder reuse its descriptor across calls without
    // carrying state over from the previous text.
    iconv(cd, nullptr, nullptr, nullptr, nullptr); // from the initial state
    QByteArray out;
    out.reserve(input.size() * 2 + 16);
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = size_t(input.size());
    char buffer[4096];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, qsizetype(sizeof buffer - outLeft));
        // E2BIG only means the buffer filled up: what was written has already been appended, and
        // the loop goes round again with an empty buffer.
        if (rc != size_t(-1) || errno == E2BIG) {
            continue;
        }
        // EILSEQ or EINVAL: replace one input character and go on.
        out.append('?');
        size_t skip = 1;
        if (fromUtf8) {
            const unsigned char lead = static_cast<unsigned char>(*in);
            // The skip length follows the UTF-8 lead byte: 0xE4 starts a three-byte character and
            // skips 3, while a stray continuation byte skips 1. The min below keeps a character
            // cut short at the end of the input from running past it.
            skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        }
        skip = std::min(skip, inLeft);
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

QByteArray Convert(const char* to, const char* from, const QByteArray& input, bool fromUtf8)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) {
        return input;
    }
    QByteArray out = ConvertWith(cd, input, fromUtf8);
    iconv_close(cd);
    return out;
}

} // namespace

QByteArray ToAnsi(const QString& text)
{
    return Convert("GBK", "UTF-8", text.toUtf8(), true);
}

TAnsiEncoder::TAnsiEncoder() : m_converter(iconv_open("GBK", "UTF-8")) {}

TAnsiEncoder::~TAnsiEncoder()
{
    if (m_converter != iconv_t(-1)) iconv_close(iconv_t(m_converter));
}

QByteArray TAnsiEncoder::Encode(const QString& text)
{
    if (m_converter == iconv_t(-1)) return ToAnsi(text);
    return ConvertWith(iconv_t(m_converter), text.toUtf8(), true);
}

QString FromAnsi(const QByteArray& bytes)
{
    return QString::fromUtf8(Convert("UTF-8", "GBK", bytes, false));
}

QString FromAnsiBuffer(const char* buffer, std::size_t size)
{
    return FromAnsi(QByteArray(buffer, qsizetype(::strnlen(buffer, size))));
}

QString DecodeUtf8OrEmpty(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return QString();
    }
    return text;
}

bool IsUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}
