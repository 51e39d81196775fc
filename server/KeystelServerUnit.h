#pragma once
// The server of one interface kind: owns the listener and hands every
// accepted connection to a fresh handler of the kind, made with the context.
// It knows no window: it reports its start and stop lines and its errors
// through signals, and whoever shows them connects to those.

#include "platform/MessageHandler.h"
#include "server/InterfaceKindUnit.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class TConnection;
class TServerStats;
class TTcpListener;

class TKeystelServer : public QObject {
    Q_OBJECT
public:
    TKeystelServer(const TInterfaceKind& kind, const THandlerContext& context, QObject* parent = nullptr);
    // Waits for every connection thread: nothing they use may go before.
    ~TKeystelServer() override;

    // Reports the kind's start line, then listens on the kind's port. False
    // (the error reported) when the listener could not start.
    bool Start();
    // Closes the listener and its connections, waits for their threads and
    // reports the stop line; a timed-out wait is reported as an error instead.
    void Stop();

    bool Active() const;
    // The port listened on; 0 while not listening.
    std::uint16_t Port() const;
    const TInterfaceKind& Kind() const { return m_kind; }
    const THandlerContext& Context() const { return m_context; }
    // Where requests, connections and refusals are counted; set before Start.
    void SetStats(TServerStats* stats) { m_stats = stats; }

signals:
    // A line for the operator's memo (start and stop lines).
    void LineReported(const QString& line);
    // An error the operator is to be shown.
    void ErrorReported(const QString& message);

private:
    // On the connection's own thread.
    void Serve(TConnection& connection);

    const TInterfaceKind& m_kind;
    const THandlerContext m_context;
    TServerStats* m_stats = nullptr;
    std::unique_ptr<TTcpListener> m_listener;
};
