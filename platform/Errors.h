#pragma once
// The exception types of the system. Each carries the exact text that the
// operator, the log or a caller sees; what() holds it in UTF-8.

#include <QString>
#include <stdexcept>

class EKeystelError : public std::runtime_error {
public:
    explicit EKeystelError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromUtf8(what()); }
};

// A text that is not an integer, a hexadecimal number or a date-time.
class EConvertError : public EKeystelError {
public:
    using EKeystelError::EKeystelError;
};

// A settings file that cannot be written: "Unable to write to %s".
class EWriteError : public EKeystelError {
public:
    using EKeystelError::EKeystelError;
};

// A request that cannot be processed (not XML, no element, a missing child).
class ERequestError : public EKeystelError {
public:
    using EKeystelError::EKeystelError;
};

// The listener could not start or stop.
class EListenerError : public EKeystelError {
public:
    using EKeystelError::EKeystelError;
};
