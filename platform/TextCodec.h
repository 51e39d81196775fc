#pragma once
// Text encodings: UTF-8 on the wire, GBK (code page 936) for the log file and
// Option.ini.

#include <QByteArray>
#include <QString>

// GBK bytes of the text; a character GBK cannot hold becomes "?".
QByteArray ToAnsi(const QString& text);
QString FromAnsi(const QByteArray& bytes);
// The GBK text a C function left in a caller's buffer: up to its zero byte,
// never past the buffer's end.
QString FromAnsiBuffer(const char* buffer, std::size_t size);

// Strict UTF-8: a malformed or truncated sequence gives empty text.
QString DecodeUtf8OrEmpty(const QByteArray& bytes);
// Whether the bytes are UTF-8 with no malformed or truncated sequence.
bool IsUtf8(const QByteArray& bytes);
