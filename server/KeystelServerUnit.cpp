#include "server/KeystelServerUnit.h"

#include "doorlock/BaseDoorlockUnit.h"
#include "platform/Errors.h"
#include "platform/Listener.h"
#include "platform/RequestFraming.h"
#include "platform/TextCodec.h"
#include "server/ServerStatsUnit.h"
#include "settings/LogFileUnit.h"
#include "settings/SysOptionUnit.h"

TKeystelServer::TKeystelServer(const TInterfaceKind& kind, const THandlerContext& context, QObject* parent)
    : QObject(parent),
      m_kind(kind),
      m_context(context),
      m_listener(std::make_unique<TTcpListener>([this](TConnection& connection) { Serve(connection); }))
{
}

TKeystelServer::~TKeystelServer() = default;

bool TKeystelServer::Start()
{
    // The start line comes first: it stands also when the port is taken.
    emit LineReported(m_kind.StartLine);
    try {
        const int port = m_context.SysOption ? m_context.SysOption->*m_kind.PortField : 0;
        if (port < 0 || port > 65535) {
            throw EListenerError(QStringLiteral("'%1' is not a valid port number").arg(port));
        }
        if (m_context.SysOption) {
            m_listener->SetOptions(m_context.SysOption->ListenerOptions());
        }
        TLogFile* log = m_context.Log;
        TServerStats* stats = m_stats;
        m_listener->SetEventSink([log, stats](const TListenerEvent& event) {
            WriteLog(log, ListenerEventText(event));
            if (stats) CountListenerEvent(*stats, event);
        });
        m_listener->Start(static_cast<std::uint16_t>(port));
        return true;
    } catch (const std::exception& e) {
        emit ErrorReported(QString::fromUtf8(e.what()));
        return false;
    }
}

void TKeystelServer::Stop()
{
    // Card requests still waiting for the encoder write nothing from here
    // on; the card in progress finishes.
    if (m_context.Doorlock) {
        m_context.Doorlock->BeginStop();
    }
    try {
        m_listener->Stop();
    } catch (const std::exception& e) {
        // Stopped for good all the same; the destructor waits for the
        // connection threads that are left.
        emit ErrorReported(QString::fromUtf8(e.what()));
        return;
    }
    emit LineReported(ListenerStopLine());
}

bool TKeystelServer::Active() const
{
    return m_listener->Active();
}

std::uint16_t TKeystelServer::Port() const
{
    return m_listener->Active() ? m_listener->Port() : 0;
}

void TKeystelServer::Serve(TConnection& connection)
{
    // No control and no Qt object is touched here: only the handler runs.
    TRequestCounter counter(m_stats, m_kind.Mode);
    std::unique_ptr<TMessageHandler> handler = m_kind.MakeHandler(m_context);
    const QByteArray message = connection.ReadMessage(MaxRequestBytes);
    const QString text = DecodeUtf8OrEmpty(message);
    counter.SetRequest(text);
    handler->ProcessMessage(connection, text);
    counter.SetAnswer(connection.Written());
}
