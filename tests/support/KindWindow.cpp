/*
 * Builds the main window of one interface kind on a fresh TTestProcess, retrying on a new free
 * port while its listener fails.
 */
#include "KindWindow.h"

#include "TcpClient.h"
#include "TestSupport.h"

#include "service/InterfaceKindUnit.h"

TKindWindow::TKindWindow(const TestFolder& folder, int mode, TBasePolice* police, TBaseMember* member)
    : m_process(folder)
{
    m_process.SetPoliceDevice(police);
    m_process.SetMemberDevice(member);
    const TInterfaceKind& kind = *FindInterfaceKind(mode);
    // The port was free a moment ago; try again should another take it first.
    for (int attempt = 0; attempt < 5 && (!m_form || m_form->ListenerFailed()); ++attempt) {
        // The old window is dropped before a new server is made, since it was built on the
        // previous server.
        m_form.reset();
        m_process.Settings().*kind.PortField = FreePort();
        m_server = &m_process.MakeServer(kind);
        m_form = std::make_unique<TMainForm>(*m_server);
    }
}

TKindWindow::~TKindWindow()
{
    m_form.reset();
}
