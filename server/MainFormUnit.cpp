/*
 * Runs the main window of one interface mode. Building it sets up icons and actions, starts a TCP
 * listener on the mode's port and writes the start line to the memo; destroying it stops the
 * listener and writes the stop line. Each accepted connection is served on its own thread by a
 * handler that the factory makes for the current InterfaceMode. Options, a password change and
 * closing ask for the administrator password first.
 */
#include "server/MainFormUnit.h"
#include "ui_MainFormUnit.h"

#include "dialogs/AboutFormUnit.h"
#include "dialogs/ChangePasswordFormUnit.h"
#include "dialogs/CheckPasswordFormUnit.h"
#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DoorlockTestFormUnit.h"
#include "member/BaseMemberUnit.h"
#include "member/MemberTestFormUnit.h"
#include "platform/Conversions.h"
#include "platform/ErrorDisplay.h"
#include "platform/Errors.h"
#include "platform/Listener.h"
#include "platform/MessageBox.h"
#include "platform/RequestFraming.h"
#include "platform/TextCodec.h"
#include "police/BasePoliceUnit.h"
#include "police/PoliceMessageHandlerUnit.h"
#include "settings/InterfaceModeUnit.h"
#include "settings/LogFileUnit.h"
#include "settings/SysOptionUnit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

namespace {

// The port comes from the global SysOption's field for the mode; an unknown mode gives 0.
int ListenerPortOf(int mode)
{
    switch (mode) {
    case DoorlockMode: return SysOption->DoorlockPortNo;
    case PoliceMode: return SysOption->PolicePortNo;
    case MemberMode: return SysOption->MemberPortNo;
    default: return 0;
    }
}

// An unknown mode gives an empty line, which StartListener then leaves out of the memo.
QString StartLineOf(int mode)
{
    switch (mode) {
    case DoorlockMode: return QStringLiteral("门锁接口监听服务器已经启动...");
    case PoliceMode: return QStringLiteral("公安接口监听服务器已经启动...");
    case MemberMode: return QStringLiteral("会员卡接口监听服务器已经启动...");
    default: return QString();
    }
}

// Draws the window icon at run time on a transparent 32×32 pixmap, so no image file is read.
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

TMainForm::TMainForm(THandlerFactory handlerFactory, QWidget* parent)
    : QMainWindow(parent), m_ui(new Ui::TMainForm), m_handlerFactory(std::move(handlerFactory))
{
    m_ui->setupUi(this);
    SetUpPictures();
    connect(m_ui->ExitAction, &QAction::triggered, this, &TMainForm::ExitActionExecute);
    connect(m_ui->OptionAction, &QAction::triggered, this, &TMainForm::OptionActionExecute);
    connect(m_ui->TestAction, &QAction::triggered, this, &TMainForm::TestActionExecute);
    connect(m_ui->ChangePasswordAction, &QAction::triggered, this, &TMainForm::ChangePasswordActionExecute);
    connect(m_ui->AboutAction, &QAction::triggered, this, &TMainForm::AboutActionExecute);
    // The listener must exist before FormCreate calls StartListener; its callback runs
    // TCPServerExecute for every accepted connection.
    TCPServer = std::make_unique<TTcpListener>([this](TConnection& connection) { TCPServerExecute(connection); });

    resize(873, 500);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    // Comes last: it needs the memo from setupUi and the listener made above.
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

    // Names the first six toolbar widgets by position, so the toolbar's action order decides which
    // button gets which name; an action with no widget still uses up its name.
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
    FixProcessDateTimeFormats();
    const QString title = InterfaceTitle(InterfaceMode);
    if (!title.isEmpty()) {
        QApplication::setApplicationDisplayName(title);
        setWindowTitle(title);
    }
    try {
        StartListener();
    } catch (const std::exception& e) {
        // The window opens all the same; it serves nothing until restarted.
        m_listenerFailed = true;
        ShowError(QString::fromUtf8(e.what()));
    }
}

void TMainForm::FormDestroy()
{
    try {
        StopListener();
    } catch (const std::exception& e) {
        // The window goes all the same; the listener's destructor still waits
        // for its connections before anything they use is freed.
        ShowError(QString::fromUtf8(e.what()));
    }
}

void TMainForm::StartListener()
{
    const QString startLine = StartLineOf(InterfaceMode);
    const int port = ListenerPortOf(InterfaceMode);
    // The start line is written before the port is checked, so it stays in the memo even when the
    // port is refused or the listener fails to start.
    if (!startLine.isEmpty()) {
        m_ui->InfoMemo->appendPlainText(startLine);
    }
    // Checked before the narrowing cast below: a port of 70000 would otherwise wrap to 4464.
    if (port < 0 || port > 65535) {
        throw EListenerError(QStringLiteral("'%1' is not a valid port number").arg(port));
    }
    // Options and the log sink are set before Start, so they are in place when listening begins.
    TCPServer->SetOptions(SysOption->ListenerOptions());
    TCPServer->SetEventSink([](const TListenerEvent& event) { WriteLog(ListenerEventText(event)); });
    TCPServer->Start(static_cast<std::uint16_t>(port));
}

void TMainForm::StopListener()
{
    // If Stop throws, the stop line is not written and FormDestroy shows the error instead.
    TCPServer->Stop();
    m_ui->InfoMemo->appendPlainText(QStringLiteral("接口监听服务器已经停止。"));
}

QPlainTextEdit* TMainForm::InfoMemo() const
{
    return m_ui->InfoMemo;
}

std::uint16_t TMainForm::ListenerPort() const
{
    return TCPServer->Active() ? TCPServer->Port() : 0;
}

void TMainForm::TCPServerExecute(TConnection& connection)
{
    // Runs on the connection's own thread: no control is touched here.
    std::unique_ptr<TMessageHandler> handler = m_handlerFactory ? m_handlerFactory(InterfaceMode, m_ui->InfoMemo) : nullptr;
    // With no factory, or no handler for this mode, the connection is left without being read or
    // answered.
    if (!handler) {
        return;
    }
    // The request is capped at MaxRequestBytes and decoded, then the handler answers on the same
    // connection.
    const QByteArray message = connection.ReadMessage(MaxRequestBytes);
    handler->ProcessMessage(connection, DecodeUtf8OrEmpty(message));
}

bool TMainForm::FormCloseQuery()
{
    // A close already confirmed through CloseConfirmed passes without the password dialog.
    return m_closeConfirmed || AskAdministratorPassword(this);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // mayClose starts false, so the window closes only when the query explicitly answers true.
    bool mayClose = false;
    RunGuarded([&] { mayClose = FormCloseQuery(); });
    if (!mayClose) {
        // A refused close clears the confirmation, so the next close asks again.
        m_closeConfirmed = false;
        event->ignore();
        return;
    }
    event->accept();
    emit Closed();
}

void TMainForm::CloseConfirmed()
{
    // Set before close() so that closeEvent's query lets the close through without asking.
    m_closeConfirmed = true;
    close();
}

void TMainForm::ExitActionExecute()
{
    close();
}

void TMainForm::OptionActionExecute()
{
    RunGuarded([&] {
        // Without the password nothing opens; a mode whose device is absent does nothing.
        if (!AskAdministratorPassword(this)) return;
        if (InterfaceMode == DoorlockMode && DoorlockDevice) {
            DoorlockDevice->ShowOptions();
        } else if (InterfaceMode == PoliceMode && PoliceDevice) {
            PoliceDevice->ShowOptions();
        } else if (InterfaceMode == MemberMode && MemberDevice) {
            MemberDevice->ShowOptions();
        }
    });
}

void TMainForm::TestActionExecute()
{
    RunGuarded([&] {
        // Test asks for no password; each branch also needs the mode's device to be present.
        if (InterfaceMode == DoorlockMode && DoorlockDevice) {
            ShowDoorlockTestWindow();
        } else if (InterfaceMode == PoliceMode && PoliceDevice) {
            // With no guest record there is no Guest element: the operator
            // sees the empty answer a PMS would get now.
            const TGuest* guest = PoliceDevice->GetGuest();
            MessageBox::Plain(this, QGuiApplication::applicationDisplayName(),
                              guest ? GuestToXml(*guest) : QStringLiteral("<PoliceResponse></PoliceResponse>"));
        } else if (InterfaceMode == MemberMode && MemberDevice) {
            ShowMemberTestWindow();
        }
    });
}

void TMainForm::ChangePasswordActionExecute()
{
    RunGuarded([&] {
        if (AskAdministratorPassword(this)) {
            ChangeAdministratorPassword(this);
        }
    });
}

void TMainForm::AboutActionExecute()
{
    RunGuarded([] { ShowAboutWindow(); });
}
