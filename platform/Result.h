#pragma once
// What an operation inside a layer answers: success, or an error with its
// message (the text the log line already gave, or the one the caller is to
// report). Exceptions stay at the edges: a request's handler and the
// window's slots; below them every failure is one of these.

#include <QString>

#include <optional>
#include <utility>

class TResult {
public:
    static TResult Done() { return TResult(); }
    static TResult Failed(QString message) { return TResult(std::move(message)); }
    // Success when `ok`; otherwise the error `message`.
    static TResult Of(bool ok, QString message) { return ok ? Done() : Failed(std::move(message)); }

    bool Ok() const { return !m_failed; }
    explicit operator bool() const { return Ok(); }
    // Empty on success.
    const QString& Message() const { return m_message; }

private:
    TResult() = default;
    explicit TResult(QString message) : m_failed(true), m_message(std::move(message)) {}

    bool m_failed = false;
    QString m_message;
};

// A result that carries a value on success.
template <typename T>
class TResultOf {
public:
    TResultOf(T value) : m_value(std::move(value)) {}
    TResultOf(TResult error) : m_error(std::move(error)) {}

    bool Ok() const { return m_value.has_value(); }
    explicit operator bool() const { return Ok(); }
    const QString& Message() const { return m_error.Message(); }
    // Only on success.
    const T& Value() const { return *m_value; }
    T ValueOr(T otherwise) const { return m_value ? *m_value : std::move(otherwise); }
    TResult Status() const { return Ok() ? TResult::Done() : m_error; }

private:
    std::optional<T> m_value;
    TResult m_error = TResult::Failed(QString());
};
