#pragma once
// Text encodings: UTF-8 on the wire, GBK (code page 936) for the log file and
// Option.ini.

#include <QByteArray>
#include <QString>

// GBK bytes of the text; a character GBK cannot hold becomes "?".
QByteArray ToAnsi(const QString& text);
QString FromAnsi(const QByteArray& bytes);

// ToAnsi with the converter kept open, for one who encodes many short texts
// (the log, every line): opening it is most of the cost of a short one. For
// one thread at a time.
class TAnsiEncoder {
public:
    TAnsiEncoder();
    ~TAnsiEncoder();
    TAnsiEncoder(const TAnsiEncoder&) = delete;
    TAnsiEncoder& operator=(const TAnsiEncoder&) = delete;

    QByteArray Encode(const QString& text);

private:
    void* m_converter; // an iconv_t, (void*)-1 when it could not be opened
};
// The GBK text a C function left in a caller's buffer: up to its zero byte,
// never past the buffer's end.
QString FromAnsiBuffer(const char* buffer, std::size_t size);

// Strict UTF-8: a malformed or truncated sequence gives empty text.
QString DecodeUtf8OrEmpty(const QByteArray& bytes);
// Whether the bytes are UTF-8 with no malformed or truncated sequence.
bool IsUtf8(const QByteArray& bytes);
