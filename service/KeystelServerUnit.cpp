#include "service/KeystelServerUnit.h"

#include "doorlock/BaseDoorlockUnit.h"
#include "platform/Errors.h"
#include "platform/FileLimit.h"
#include "platform/Listener.h"
#include "platform/StderrLine.h"
#include "platform/RequestFraming.h"
#include "platform/TextCodec.h"
#include "service/ServerStatsUnit.h"
#include "settings/LogFileUnit.h"
#include "settings/SysOptionUnit.h"

TKeystelServer::TKeystelServer(const TInterfaceKind& kind, const TServerObjects& objects, QObject* parent)
    : QObject(parent),
      m_kind(kind),
      m_objects(objects),
      m_listener(std::make_unique<TTcpListener>([this](TConnection& connection) { Serve(connection); }))
{
}

TKeystelServer::~TKeystelServer() = default;

bool TKeystelServer::Start()
{
    // The start line comes first: it stands also when the port is taken.
    emit LineReported(m_kind.StartLine);
    m_startError.clear();
    const int port = ConfiguredPort();
    try {
        if (port < 0 || port > 65535) {
            throw EListenerError(QStringLiteral("'%1' is not a valid port number").arg(port));
        }
        TLogFile* log = m_objects.Log;
        m_maxConnections = TListenerOptions{}.MaxConnections;
        if (m_objects.SysOption) {
            TListenerOptions options = m_objects.SysOption->ListenerOptions();
            // Every connection must leave files for the card path: a card
            // that cannot be read back or logged for want of a descriptor
            // is a card the PMS may be told was not written. The console's
            // connections are kept out of that room too.
            const int fitted = FitConnectionsToFileLimit(options.MaxConnections, CardFilesReserve + m_descriptorsSetAside);
            if (fitted < options.MaxConnections) {
                WriteLog(log, QStringLiteral("打开文件数上限不足,最大连接数由%1降为%2").arg(options.MaxConnections).arg(fitted));
                options.MaxConnections = fitted;
            }
            m_listener->SetOptions(options);
            m_maxConnections = options.MaxConnections;
        }
        TServerStats* stats = m_stats;
        m_listener->SetEventSink([log, stats](const TListenerEvent& event) {
            WriteLog(log, ListenerEventText(event));
            if (stats) CountListenerEvent(*stats, event);
        });
        m_listener->Start(static_cast<std::uint16_t>(port));
        return true;
    } catch (const std::exception& e) {
        // The window shows the listener's own text; the log and the journal
        // get it with the port, so that a taken port is found at once.
        const QString message = QString::fromUtf8(e.what());
        m_startError = QStringLiteral("监听端口%1失败: %2").arg(port).arg(QString(message).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        WriteLog(m_objects.Log, m_startError);
        emit ErrorReported(message);
        return false;
    }
}

void TKeystelServer::Stop()
{
    // Card requests still waiting for the encoder write nothing from here
    // on; the card in progress finishes.
    if (m_objects.Doorlock) {
        m_objects.Doorlock->BeginStop();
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

void TKeystelServer::SetHeartbeat(std::function<void()> beat, std::chrono::milliseconds interval)
{
    m_listener->SetHeartbeat(std::move(beat), interval);
}

bool TKeystelServer::Active() const
{
    return m_listener->Active();
}

std::uint16_t TKeystelServer::Port() const
{
    const TListenerState state = m_listener->State();
    return state.Active ? state.Port : 0;
}

int TKeystelServer::ConfiguredPort() const
{
    return m_objects.SysOption ? m_objects.SysOption->*m_kind.PortField : 0;
}

void TKeystelServer::Serve(TConnection& connection)
{
    // No control and no Qt object is touched here: only the handler runs.
    // A request that does not arrive whole ends here unanswered; the
    // listener notes the timeouts and refusals itself.
    TRequestCounter counter(m_stats, m_kind.Mode);
    std::unique_ptr<TMessageHandler> handler = m_kind.MakeHandler(m_objects);
    const QByteArray message = connection.ReadMessage(MaxRequestBytes);
    const QString text = DecodeUtf8OrEmpty(message);
    counter.SetRequest(text);
    try {
        handler->ProcessMessage(connection, text);
    } catch (const std::exception& e) {
        // A request the PMS got wrong (not XML, a missing child) is the
        // peer's to mend; anything else (a conversion of a setting, a
        // settings file that cannot be written, the store) is the server's.
        const bool peersFault = dynamic_cast<const ERequestError*>(&e) != nullptr;
        ReportProblem(m_objects.Log, peersFault ? TLinePriority::Warning : TLinePriority::Error,
                      QStringLiteral("处理请求出错: ") + QString::fromUtf8(e.what()));
        counter.SetFailed();
        handler->AnswerFailure(connection);
    }
    counter.SetTypeSeen(handler->TypeSeen());
    counter.SetAnswer(connection.Written());
}
