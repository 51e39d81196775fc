#pragma once
// Text encodings: UTF-8 on the wire, GBK (code page 936) for the log file and
// Option.ini.

#include <QByteArray>
#include <QString>

// GBK bytes of the text; a character GBK cannot hold becomes "?".
QByteArray ToAnsi(const QString& text);
QString FromAnsi(const QByteArray& bytes);

// Strict UTF-8: a malformed or truncated sequence gives empty text.
QString DecodeUtf8OrEmpty(const QByteArray& bytes);
