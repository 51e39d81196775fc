// The window program with Language=en in Option.ini: its title, menus and
// dialogs are English, while what it writes to the log stays Chinese.

#include "i18n/LanguageUnit.h"
#include "platform/ErrorDisplay.h"
#include "platform/MessageBox.h"
#include "service/InterfaceKindUnit.h"
#include "service/KeystelServerUnit.h"
#include "settings/SysOptionUnit.h"
#include "window/MainFormUnit.h"

#include "TcpClient.h"
#include "TestProcess.h"
#include "TestSupport.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(EnglishWindowTest, TitleMenusAndPasswordPromptAreEnglish)
{
    const TestFolder folder;
    {
        QFile options(folder.File(QStringLiteral("Option.ini")));
        ASSERT_TRUE(options.open(QIODevice::WriteOnly));
        options.write("[SysOption]\r\nLanguage=en\r\n");
    }
    std::optional<TTestProcess> process(std::in_place, folder);
    ASSERT_EQ(process->Settings().Language, QStringLiteral("en"));
    // As the program's start does, before any window is made.
    ASSERT_TRUE(InstallLanguage(ResolveLanguage(process->Settings().Language)));
    process->Settings().DoorlockPortNo = FreePort();

    {
        TMainForm form(process->MakeServer(*FindInterfaceKind(DoorlockMode)));
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Chengshu Ovira Door-Lock Interface"));
        EXPECT_EQ(ApplicationTitle(), QStringLiteral("Chengshu Ovira Door-Lock Interface"));
        QStringList menus;
        for (const QAction* menu : form.menuBar()->actions()) menus << menu->text();
        EXPECT_EQ(menus, (QStringList{"&File", "&Tools", "&Help"}));
        QStringList actions;
        for (const QAction* menu : form.menuBar()->actions()) {
            for (const QAction* action : menu->menu()->actions()) {
                if (!action->isSeparator()) actions << action->text();
            }
        }
        EXPECT_EQ(actions, (QStringList{"E&xit", "&Options...", "&Test", "&Change Administrator Password", "&About..."}));
        // The memo shows the start line the log has: it stays Chinese.
        EXPECT_EQ(form.InfoMemo()->toPlainText(), QStringLiteral("门锁接口监听服务器已经启动..."));

        // Exit asks for the password in English, and a wrong one is refused in English.
        QString promptTitle, okText;
        AnswerNextModal([&](QWidget* dialog) {
            promptTitle = dialog->windowTitle();
            okText = Child<QPushButton>(dialog, "btnOK")->text();
            Child<QLineEdit>(dialog, "edtPswd")->setText(QStringLiteral("wrong"));
            MessageBox::SetAutoAnswer(QMessageBox::Ok);
            Child<QPushButton>(dialog, "btnOK")->click();
            if (dialog->isVisible()) static_cast<QDialog*>(dialog)->reject();
        });
        form.findChild<QAction*>(QStringLiteral("ExitAction"))->trigger();
        EXPECT_EQ(promptTitle, QStringLiteral("Enter the Administrator Password"));
        EXPECT_EQ(okText, QStringLiteral("OK"));
        ASSERT_FALSE(MessageBox::History().empty());
        EXPECT_EQ(MessageBox::History()[0].Title, QStringLiteral("Notice"));
        EXPECT_EQ(MessageBox::History()[0].Text, QStringLiteral("Wrong password!"));
        MessageBox::SetAutoAnswer(QMessageBox::NoButton);
    }
    process.reset();
}

} // namespace
