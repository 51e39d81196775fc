#include "KindWindow.h"

#include "TcpClient.h"
#include "TestSupport.h"

#include "server/MessageHandlerFactoryUnit.h"
#include "settings/InterfaceModeUnit.h"

TKindWindow::TKindWindow(const TestFolder& folder, int mode, int TSysOption::*portField)
    : m_log(folder.File(QStringLiteral("20240501.LOG"))),
      m_sysOption(folder.File(QStringLiteral("Option.ini")), QStringLiteral("admin"))
{
    m_sysOption.Load();
    LogFile = &m_log;
    SysOption = &m_sysOption;
    InterfaceMode = mode;
    // The port was free a moment ago; try again should another take it first.
    for (int attempt = 0; attempt < 5 && (!m_form || m_form->ListenerFailed()); ++attempt) {
        m_form.reset();
        m_sysOption.*portField = FreePort();
        m_form = std::make_unique<TMainForm>(CreateMessageHandler);
    }
}

TKindWindow::~TKindWindow()
{
    m_form.reset();
    InterfaceMode = 0;
    SysOption = nullptr;
    LogFile = nullptr;
}
