#pragma once
// The main window: menu, tool bar and the memo that shows when the listener
// started and stopped. It shows the server it is given: creating the window
// starts that server and destroying it stops it; the window writes the lines
// and shows the errors the server reports. The password it asks for is that
// of the server's settings.

#include <QMainWindow>

#include <cstdint>
#include <memory>

namespace Ui {
class TMainForm;
}
class QPlainTextEdit;
class QTimer;
class TKeystelServer;
class TSysOption;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // The server must outlive the window, and have settings.
    explicit TMainForm(TKeystelServer& server, QWidget* parent = nullptr);
    ~TMainForm() override;

    void StartListener();
    void StopListener();

    QPlainTextEdit* InfoMemo() const;
    // The port the listener is bound to; 0 while it is not listening.
    std::uint16_t ListenerPort() const;
    // The listener could not start (the operator has been told).
    bool ListenerFailed() const { return m_listenerFailed; }
    // Closes without asking for the password (SIGINT, SIGTERM). Every modal
    // window open above this one is cancelled first, innermost first, as its
    // Cancel would; card work under way in one of them finishes first. From
    // then on a modal window that opens (a result, a stop error) is
    // cancelled as well. Also works when called inside a nested loop.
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
    void SetUpPictures();
    void ContinueConfirmedClose();
    TSysOption& Settings() const;

    std::unique_ptr<Ui::TMainForm> m_ui;
    TKeystelServer& m_server;
    bool m_listenerFailed = false;
    bool m_closeConfirmed = false;
    bool m_closed = false;
    // Ticks while a confirmed close cancels the modal windows above.
    QTimer* m_modalCloser = nullptr;
};
