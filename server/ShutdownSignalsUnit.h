#pragma once
// Turns SIGINT and SIGTERM into a Qt signal on the main thread, so that a
// service manager or Ctrl-C stops the server like a confirmed close.

#include <QObject>

class QSocketNotifier;

class TShutdownSignals : public QObject {
    Q_OBJECT
public:
    explicit TShutdownSignals(QObject* parent = nullptr);
    ~TShutdownSignals() override;

signals:
    void Requested();

private:
    QSocketNotifier* m_notifier = nullptr;
};
