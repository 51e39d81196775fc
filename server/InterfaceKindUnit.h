#pragma once
// The interface kinds this server can run, one row each: what the window
// shows, which port the listener takes, which handler answers a request and
// what the Options and Test actions do.

#include "platform/MessageHandler.h"
#include "settings/SysOptionUnit.h"

#include <QString>

#include <memory>

class QWidget;

struct TInterfaceKind {
    int Mode;                   // the value of InterfaceMode
    QString Title;              // window and application title
    QString StartLine;          // written to InfoMemo before the listener starts
    int TSysOption::*PortField; // the system setting that holds the port
    QString AboutTitle;         // what About shows; empty keeps its designed texts
    std::unique_ptr<TMessageHandler> (*MakeHandler)(const THandlerContext& context);
    // The kind's device is present in the context.
    bool (*HasDevice)(const THandlerContext& context);
    // The Options action, after the administrator password: the device's own settings.
    void (*ShowOptions)(const THandlerContext& context);
    // The Test action (no password): the kind's test window or guest record.
    void (*Test)(QWidget* window, const TInterfaceKind& kind, const THandlerContext& context);
};

// The row of the kind, or none for a value that is no kind.
const TInterfaceKind* FindInterfaceKind(int mode);

// The stop line, the same for every kind.
inline QString ListenerStopLine()
{
    return QStringLiteral("接口监听服务器已经停止。");
}
