#pragma once
// Turns SIGINT and SIGTERM into a Qt signal on the main thread, so that a
// service manager or Ctrl-C stops the server like a confirmed close.
//
// The handlers are installed at construction, so that a signal arriving
// while the program is still starting is kept (not fatal); it is delivered
// once Start has been called and the event loop runs.

#include <QObject>

class QSocketNotifier;

class TShutdownSignals : public QObject {
    Q_OBJECT
public:
    explicit TShutdownSignals(QObject* parent = nullptr);
    ~TShutdownSignals() override;

    // Begins delivering Requested, also for a signal that came before.
    void Start();

signals:
    void Requested();

private:
    QSocketNotifier* m_notifier = nullptr;
};
