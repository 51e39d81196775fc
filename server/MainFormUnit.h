#pragma once
// The main window: menu, tool bar and the memo that shows when the listener
// started and stopped. It owns the listener; every accepted connection gets a
// fresh handler of the current interface kind on its own thread.

#include "platform/MessageHandler.h"

#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <memory>

namespace Ui {
class TMainForm;
}
class QPlainTextEdit;
class TConnection;
class TTcpListener;

// Makes the handler for one request of the given kind, or none when this
// build has no handler for it (the connection is then closed unanswered).
using THandlerFactory = std::function<std::unique_ptr<TMessageHandler>(int mode, QPlainTextEdit* infoMemo)>;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(THandlerFactory handlerFactory, QWidget* parent = nullptr);
    ~TMainForm() override;

    void StartListener();
    void StopListener();

    QPlainTextEdit* InfoMemo() const;
    // The port the listener is bound to; 0 while it is not listening.
    std::uint16_t ListenerPort() const;
    // The listener could not start (the operator has been told).
    bool ListenerFailed() const { return m_listenerFailed; }
    // Closes without asking for the password (SIGINT, SIGTERM).
    void CloseConfirmed();

signals:
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void ExitActionExecute();
    void OptionActionExecute();
    void TestActionExecute();
    void ChangePasswordActionExecute();
    void AboutActionExecute();

private:
    void FormCreate();
    void FormDestroy();
    bool FormCloseQuery();
    void TCPServerExecute(TConnection& connection);
    void SetUpPictures();

    std::unique_ptr<Ui::TMainForm> m_ui;
    THandlerFactory m_handlerFactory;
    std::unique_ptr<TTcpListener> TCPServer;
    bool m_listenerFailed = false;
    bool m_closeConfirmed = false;
};
