#pragma once
// The encoder as its last operations left it, for whoever asks how the
// service is (the console's health and status, its metrics): whether the
// last Open succeeded, and the message of the last failure the encoder
// itself answered. The driver hands each such result here as it returns
// it; readers on other threads take a copy.

#include "platform/Result.h"

#include <QString>

#include <mutex>

class TEncoderHealth {
public:
    // The result of an Open: the encoder is open from a success on.
    void NoteOpen(const TResult& result);
    // The result of a card operation on the encoder; a failure becomes the
    // last error, a success leaves it.
    void NoteOperation(const TResult& result);

    bool Open() const;
    // Empty until an operation failed.
    QString LastError() const;

private:
    mutable std::mutex m_lock; // guards the two below
    bool m_open = false;
    QString m_lastError;
};
