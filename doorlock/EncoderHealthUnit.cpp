/*
 * Every note and every read takes m_lock, so driver threads and reader threads never touch the
 * fields at the same moment. Reads return copies of the values.
 */
#include "doorlock/EncoderHealthUnit.h"

void TEncoderHealth::NoteOpen(const TResult& result)
{
    std::lock_guard guard(m_lock);
    m_open = result.Ok();
    // A successful Open keeps the previous error text.
    if (!result.Ok()) m_lastError = result.Message();
}

void TEncoderHealth::NoteOperation(const TResult& result)
{
    // A success returns without taking the lock, because it changes nothing.
    if (result.Ok()) return;
    std::lock_guard guard(m_lock);
    m_lastError = result.Message();
}

bool TEncoderHealth::Open() const
{
    std::lock_guard guard(m_lock);
    return m_open;
}

QString TEncoderHealth::LastError() const
{
    std::lock_guard guard(m_lock);
    return m_lastError;
}
