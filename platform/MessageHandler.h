#pragma once
// What the listener requires of a request handler: made for one connection
// with the server's context, given the decoded message once, then freed.

#include <QString>

class TBaseDoorlock;
class TBaseMember;
class TBasePolice;
class TConnection;
class TDoorlockRecordManager;
class TLogFile;
class TSysOption;

// What a handler works with, handed over by the server instead of being read
// from the process-wide objects. Each pointer may be null: a missing device
// makes its operations fail, a missing log or store drops what it would keep.
// Everything here is fixed before the listener starts and outlives it.
struct THandlerContext {
    TSysOption* SysOption = nullptr;
    TLogFile* Log = nullptr;
    TDoorlockRecordManager* Store = nullptr;
    // The devices; a process sets only that of its interface kind.
    TBaseDoorlock* Doorlock = nullptr;
    TBasePolice* Police = nullptr;
    TBaseMember* Member = nullptr;
};

class TMessageHandler {
public:
    explicit TMessageHandler(const THandlerContext& context) : Context(context) {}
    virtual ~TMessageHandler() = default;

    // Writes at most one answer on the connection; may end with an error,
    // which closes the connection unanswered.
    virtual void ProcessMessage(TConnection& connection, const QString& message) = 0;

protected:
    const THandlerContext Context;
};
