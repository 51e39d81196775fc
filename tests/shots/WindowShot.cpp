// window-shot: opens one window of Keystel or Cardbench as an operator would
// reach it and saves a picture of the screen around it. Used by
// scripts/screenshots.sh under Xvfb; not part of any delivered program.
//
//   window-shot WINDOW OUT.png
//   WINDOW: main-menu, options-password, options, test, change-password,
//           about, cardbench
//
// Keystel's files go to the folder KEYSTEL_DATA_DIR names (the script gives
// a temporary one); the listener takes a free port. The windows speak the
// locale's language: a locale that asks for English (LANGUAGE=en) gets the
// fresh Option.ini Language=en, as an operator would set it, and Cardbench
// follows the locale as it always does.

#include "bench/Unit1.h"
#include "doorlock/OptionFormUnit.h"
#include "i18n/LanguageUnit.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "service/InterfaceKindUnit.h"
#include "window/MainFormUnit.h"
#include "service/StartupUnit.h"

#include "TcpClient.h" // FreePort

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int SettleMs = 1200; // the window manager draws frames and menus

// Saves the part of the screen that the visible windows cover (frames and
// open menus included) and ends the program at once: modal loops are still
// running.
[[noreturn]] void SaveShotAndExit(const QString& file)
{
    QRect covered;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) covered |= window->frameGeometry();
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    covered = covered.adjusted(-8, -8, 8, 8) & screen->geometry();
    const QPixmap shot = screen->grabWindow(0, covered.x(), covered.y(), covered.width(), covered.height());
    const bool saved = shot.save(file);
    std::fprintf(stderr, "%s %s\n", saved ? "saved" : "could not save", qPrintable(file));
    std::fflush(nullptr);
    std::_Exit(saved ? 0 : 1);
}

QWidget* ActiveModal()
{
    return QApplication::activeModalWidget();
}

// Types the administrator password into the prompt and confirms it.
void AnswerPasswordPrompt()
{
    QWidget* prompt = ActiveModal();
    if (!prompt) return;
    if (auto* edit = prompt->findChild<QLineEdit*>(QStringLiteral("edtPswd"))) edit->setText(QStringLiteral("admin"));
    if (auto* ok = prompt->findChild<QAbstractButton*>(QStringLiteral("btnOK"))) ok->click();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: window-shot WINDOW OUT.png\n");
        return 2;
    }
    const QString which = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);

    // Keystel's process-wide objects, as its entry makes them.
    const QString settingsFile = DataFile(QStringLiteral("Option.ini"));
    {
        QFile ini(settingsFile);
        if (!ini.exists() && ini.open(QIODevice::WriteOnly)) {
            QByteArray text = QByteArray("[SysOption]\r\nDoorlockPortNo=") + QByteArray::number(FreePort()) + "\r\n";
            if (LocaleLanguage() == EnglishLanguage()) text += "Language=en\r\n";
            ini.write(text);
        }
    }
    TKeystelProcess process(DataDir(), Clock::Now());

    QApplication application(argc, argv);
    if (which == QLatin1String("cardbench")) {
        QApplication::setApplicationName(QStringLiteral("Cardbench"));
        InstallLanguage(LocaleLanguage());
        auto* bench = new TForm1;
        bench->show();
        QTimer::singleShot(SettleMs, [out] { SaveShotAndExit(out); });
        return application.exec();
    }

    // As the program's start does, before any window is made.
    InstallLanguage(ResolveLanguage(process.Settings().Language));
    TKeystel& driver = process.OpenDriver(ShowOptionForm);
    TKeystelServer& server = process.MakeServer(*FindInterfaceKind(DoorlockMode), &driver);
    auto* form = new TMainForm(server);
    form->show();
    auto trigger = [form](const char* action) {
        if (auto* a = form->findChild<QAction*>(QString::fromLatin1(action))) a->trigger();
    };

    if (which == QLatin1String("main-menu")) {
        QTimer::singleShot(SettleMs / 2, [form] {
            QMenuBar* bar = form->menuBar();
            const QList<QAction*> menus = bar->actions();
            // The second menu holds the operator's tools.
            QAction* menu = menus.value(menus.size() > 1 ? 1 : 0);
            if (menu && menu->menu()) menu->menu()->popup(form->mapToGlobal(bar->actionGeometry(menu).bottomLeft()));
        });
    } else if (which == QLatin1String("options-password")) {
        QTimer::singleShot(0, [trigger] { trigger("OptionAction"); });
    } else if (which == QLatin1String("options")) {
        QTimer::singleShot(SettleMs / 2, AnswerPasswordPrompt);
        QTimer::singleShot(0, [trigger] { trigger("OptionAction"); });
    } else if (which == QLatin1String("test")) {
        QTimer::singleShot(0, [trigger] { trigger("TestAction"); });
    } else if (which == QLatin1String("change-password")) {
        QTimer::singleShot(SettleMs / 2, AnswerPasswordPrompt);
        QTimer::singleShot(0, [trigger] { trigger("ChangePasswordAction"); });
    } else if (which == QLatin1String("about")) {
        QTimer::singleShot(0, [trigger] { trigger("AboutAction"); });
    } else if (which != QLatin1String("main")) {
        std::fprintf(stderr, "window-shot: unknown window %s\n", argv[1]);
        return 2;
    }
    QTimer::singleShot(SettleMs * 2, [out] { SaveShotAndExit(out); });
    return application.exec();
}
