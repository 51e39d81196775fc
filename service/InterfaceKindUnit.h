#pragma once
// The interface kinds this server can run, one row each: its title, which
// port the listener takes and which handler answers a request. What the
// window's Options and Test actions do for a kind is in KindActionsUnit.

#include "doorlock/DoorlockContextUnit.h"
#include "member/MemberMessageHandlerUnit.h"
#include "platform/MessageHandler.h"
#include "police/PoliceMessageHandlerUnit.h"
#include "settings/SysOptionUnit.h"

#include <QString>

#include <memory>

// Which interface kind a server runs.
enum : int { DoorlockMode = 1, PoliceMode = 2, MemberMode = 3 };

class TBaseDoorlock;
class TBaseMember;
class TBasePolice;
class TDoorlockRecordManager;
class TLogFile;

// The process objects that the kinds' handlers and windows work with, as
// the owner of the process hands them out; each kind takes its part. A
// process has the device of its own kind only.
struct TServerObjects {
    TSysOption* SysOption = nullptr;
    TLogFile* Log = nullptr;
    TDoorlockRecordManager* Store = nullptr;
    TBaseDoorlock* Doorlock = nullptr;
    TBasePolice* Police = nullptr;
    TBaseMember* Member = nullptr;

    TDoorlockContext DoorlockContext() const { return {SysOption, Log, Store, Doorlock}; }
    TPoliceContext PoliceContext() const { return {Log, Police}; }
    TMemberContext MemberContext() const { return {Log, Member}; }
};

struct TInterfaceKind {
    int Mode;                   // DoorlockMode, PoliceMode or MemberMode
    QString Title;              // window and application title
    QString StartLine;          // reported before the listener starts
    int TSysOption::*PortField; // the system setting that holds the port
    QString AboutTitle;         // what About shows; empty keeps its designed texts
    std::unique_ptr<TMessageHandler> (*MakeHandler)(const TServerObjects& objects);
    // The kind's device is among the objects.
    bool (*HasDevice)(const TServerObjects& objects);

    // Title and AboutTitle in the language in force, for the screen; the
    // fields themselves stay the Chinese texts.
    QString ShownTitle() const;
    QString ShownAboutTitle() const;
};

// The row of the kind, or none for a value that is no kind.
const TInterfaceKind* FindInterfaceKind(int mode);

// The stop line, the same for every kind.
inline QString ListenerStopLine()
{
    return QStringLiteral("接口监听服务器已经停止。");
}
