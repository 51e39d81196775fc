#pragma once
// The server of one interface kind: owns the listener and hands every
// accepted connection to a fresh handler of the kind, made with the process
// objects. A request whose processing raises is never dropped silently: the
// error goes to the log and stderr, and the PMS gets the kind's failure
// answer where it has one.
// It knows no window: it reports its start and stop lines and its errors
// through signals, and whoever shows them connects to those.

#include "service/InterfaceKindUnit.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class TConnection;
class TServerStats;
class TTcpListener;

class TKeystelServer : public QObject {
    Q_OBJECT
public:
    TKeystelServer(const TInterfaceKind& kind, const TServerObjects& objects, QObject* parent = nullptr);
    // Waits for every connection thread: nothing they use may go before.
    ~TKeystelServer() override;

    // Reports the kind's start line, then listens on the kind's port. False
    // (the error reported, and kept in StartError) when the listener could
    // not start.
    bool Start();
    // Closes the listener and its connections, waits for their threads and
    // reports the stop line; a timed-out wait is reported as an error instead.
    void Stop();
    // Before Start: the listener's accept loop calls `beat` on its own
    // thread at least once per `interval` while it runs (the watchdog).
    void SetHeartbeat(std::function<void()> beat, std::chrono::milliseconds interval);

    bool Active() const;
    // The port listened on; 0 while not listening.
    std::uint16_t Port() const;
    const TInterfaceKind& Kind() const { return m_kind; }
    // The port the kind's setting names (what Start listens on).
    int ConfiguredPort() const;
    // Why the last Start failed, naming the port; empty after a good start.
    QString StartError() const { return m_startError; }
    const TServerObjects& Objects() const { return m_objects; }
    // Where requests, connections and refusals are counted; set before Start.
    void SetStats(TServerStats* stats) { m_stats = stats; }

    // Descriptors kept free beside the connections for the files one card
    // needs at a time: the encoder's state and lock, the log, the record
    // store with its journal and pending file, and the settings file being
    // replaced.
    static constexpr int CardFilesReserve = 24;
    // Before Start: descriptors that others in the process may hold at most
    // (the console's connections and their files), kept free beside the
    // card files when the connection cap is fitted to the open-file limit.
    void SetDescriptorsSetAside(int count) { m_descriptorsSetAside = count; }
    // The connection cap in effect (after fitting), from Start on.
    int MaxConnections() const { return m_maxConnections; }

signals:
    // A line for the operator's memo (start and stop lines).
    void LineReported(const QString& line);
    // An error the operator is to be shown.
    void ErrorReported(const QString& message);

private:
    // On the connection's own thread.
    void Serve(TConnection& connection);

    const TInterfaceKind& m_kind;
    const TServerObjects m_objects;
    QString m_startError;
    TServerStats* m_stats = nullptr;
    int m_descriptorsSetAside = 0;
    int m_maxConnections = 0;
    std::unique_ptr<TTcpListener> m_listener;
};
