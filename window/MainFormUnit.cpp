#include "window/MainFormUnit.h"
#include "ui_MainFormUnit.h"

#include "dialogs/AboutFormUnit.h"
#include "dialogs/ChangePasswordFormUnit.h"
#include "dialogs/CheckPasswordFormUnit.h"
#include "platform/ErrorDisplay.h"
#include "platform/WaitCursor.h"
#include "service/KeystelServerUnit.h"
#include "window/KindActionsUnit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace {

QIcon WindowIcon()
{
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x1f, 0x5a, 0x9a));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(2, 6, 28, 20, 4, 4); // a card
    painter.setBrush(QColor(0xf0, 0xc0, 0x30));
    painter.drawRect(6, 11, 8, 6); // its chip
    return QIcon(picture);
}

} // namespace

TMainForm::TMainForm(TKeystelServer& server, QWidget* parent)
    : QMainWindow(parent), m_ui(new Ui::TMainForm), m_server(server)
{
    m_ui->setupUi(this);
    SetUpPictures();
    connect(m_ui->ExitAction, &QAction::triggered, this, &TMainForm::ExitActionExecute);
    connect(m_ui->OptionAction, &QAction::triggered, this, &TMainForm::OptionActionExecute);
    connect(m_ui->TestAction, &QAction::triggered, this, &TMainForm::TestActionExecute);
    connect(m_ui->ChangePasswordAction, &QAction::triggered, this, &TMainForm::ChangePasswordActionExecute);
    connect(m_ui->AboutAction, &QAction::triggered, this, &TMainForm::AboutActionExecute);
    // Only the main thread starts and stops the server: its reports arrive here directly.
    connect(&m_server, &TKeystelServer::LineReported, m_ui->InfoMemo, &QPlainTextEdit::appendPlainText);
    connect(&m_server, &TKeystelServer::ErrorReported, this, [](const QString& message) { ShowError(message); });

    resize(873, 500);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    FormCreate();
}

TMainForm::~TMainForm()
{
    FormDestroy();
}

void TMainForm::SetUpPictures()
{
    setWindowIcon(WindowIcon());
    m_ui->ToolBar->setFixedHeight(25);
    m_ui->StatusBar->setFixedHeight(21);
    // The image list: 0 options, 1 password, 2 about, 3 exit.
    m_ui->OptionAction->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    m_ui->ChangePasswordAction->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    m_ui->AboutAction->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    m_ui->ExitAction->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));

    const QList<QAction*> toolActions = m_ui->ToolBar->actions();
    const char* names[] = {"OptionButton", "ChangePasswordButton", "ToolButton1", "HelpButton", "ToolButton2", "ExitButton"};
    for (int i = 0; i < toolActions.size() && i < 6; ++i) {
        QWidget* button = m_ui->ToolBar->widgetForAction(toolActions[i]);
        if (!button) continue;
        button->setObjectName(QString::fromLatin1(names[i]));
        if (auto* toolButton = qobject_cast<QToolButton*>(button)) {
            toolButton->setAutoRaise(true); // flat buttons
        }
    }
}

void TMainForm::FormCreate()
{
    const QString title = m_server.Kind().ShownTitle();
    SetApplicationTitle(title);
    setWindowTitle(title);
    StartListener();
}

void TMainForm::FormDestroy()
{
    // A timed-out stop is shown; the window goes all the same, and the
    // server still waits for its connections before anything they use is freed.
    StopListener();
}

void TMainForm::StartListener()
{
    // A port in use is shown; the window opens all the same and serves
    // nothing until restarted.
    m_listenerFailed = !m_server.Start();
}

void TMainForm::StopListener()
{
    m_server.Stop();
}

QPlainTextEdit* TMainForm::InfoMemo() const
{
    return m_ui->InfoMemo;
}

std::uint16_t TMainForm::ListenerPort() const
{
    return m_server.Port();
}

TSysOption& TMainForm::Settings() const
{
    return *m_server.Objects().SysOption;
}

bool TMainForm::FormCloseQuery()
{
    if (m_closeConfirmed) return true;
    const bool allowed = AskAdministratorPassword(Settings(), this);
    // A signal that came while the prompt was open cancelled it: close.
    return allowed || m_closeConfirmed;
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    bool mayClose = false;
    RunGuarded([&] { mayClose = FormCloseQuery(); });
    if (!mayClose) {
        event->ignore();
        return;
    }
    event->accept();
    m_closed = true;
    emit Closed();
}

void TMainForm::CloseConfirmed()
{
    m_closeConfirmed = true;
    if (!m_modalCloser) {
        // Each modal window runs a loop of its own, nested in the caller's:
        // they end one at a time, innermost first, so the cancelling goes on
        // in steps from the event loop until the window itself has closed.
        m_modalCloser = new QTimer(this);
        m_modalCloser->setInterval(20);
        connect(m_modalCloser, &QTimer::timeout, this, &TMainForm::ContinueConfirmedClose);
        m_modalCloser->start();
    }
    ContinueConfirmedClose();
}

void TMainForm::ContinueConfirmedClose()
{
    // A card operation started from a window runs to its end; the window
    // goes after it.
    if (WaitingForWork()) return;
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
        return;
    }
    // Inside the operator's own close (its prompt just cancelled) Qt ignores
    // this second close; that first close then goes through, since
    // FormCloseQuery sees the confirmation.
    if (!m_closed) close();
}

void TMainForm::ExitActionExecute()
{
    close();
}

void TMainForm::OptionActionExecute()
{
    RunGuarded([&] {
        if (!AskAdministratorPassword(Settings(), this)) return;
        if (m_server.Kind().HasDevice(m_server.Objects())) {
            ShowKindOptions(m_server.Kind(), m_server.Objects());
        }
    });
}

void TMainForm::TestActionExecute()
{
    RunGuarded([&] {
        if (m_server.Kind().HasDevice(m_server.Objects())) {
            ShowKindTest(this, m_server.Kind(), m_server.Objects());
        }
    });
}

void TMainForm::ChangePasswordActionExecute()
{
    RunGuarded([&] {
        if (AskAdministratorPassword(Settings(), this)) {
            ChangeAdministratorPassword(Settings(), this);
        }
    });
}

void TMainForm::AboutActionExecute()
{
    RunGuarded([&] { ShowAboutWindow(m_server.Kind().ShownAboutTitle()); });
}
