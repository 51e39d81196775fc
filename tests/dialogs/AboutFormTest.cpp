// The About window names the running interface kind.

#include "dialogs/AboutFormUnit.h"
#include "service/InterfaceKindUnit.h"

#include "TestSupport.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Holds the values read while the window is open, since it closes once btnOK is clicked.
struct Shown {
    QString Title, AppTitle, Version, Memo;
    bool MemoEnabled = true;
    Qt::FocusPolicy MemoFocus = Qt::StrongFocus;
    QSize Size;
};

Shown ShowAbout(int mode)
{
    Shown shown;
    // The handler runs when the next modal window opens. It reads the controls, then clicks OK so
    // that ShowAboutWindow returns.
    AnswerNextModal([&](QWidget* window) {
        shown.Title = window->windowTitle();
        shown.AppTitle = Child<QLabel>(window, "lblAppTitle")->text();
        shown.Version = Child<QLabel>(window, "lblVersion")->text();
        auto* memo = Child<QPlainTextEdit>(window, "mmo");
        shown.Memo = memo->toPlainText();
        shown.MemoEnabled = memo->isEnabled();
        shown.MemoFocus = memo->focusPolicy();
        shown.Size = window->size();
        Child<QPushButton>(window, "btnOK")->click();
    });
    // The window's title text comes from the chosen interface kind's AboutTitle.
    ShowAboutWindow(FindInterfaceKind(mode)->AboutTitle);
    return shown;
}

TEST(AboutForm, NamesTheKindAndItsVersion)
{
    const Shown doorlock = ShowAbout(DoorlockMode);
    EXPECT_EQ(doorlock.Title, QStringLiteral("关于 澄枢Ovira门锁接口"));
    EXPECT_EQ(doorlock.AppTitle, QStringLiteral("澄枢Ovira门锁接口"));
    // Only the door-lock kind's window size is checked.
    EXPECT_EQ(doorlock.Size, QSize(413, 262));

    const Shown police = ShowAbout(PoliceMode);
    EXPECT_EQ(police.Title, QStringLiteral("关于 澄枢Ovira公安接口"));
    EXPECT_EQ(police.AppTitle, QStringLiteral("澄枢Ovira公安接口"));

    // The member-card kind keeps the designed texts.
    const Shown member = ShowAbout(MemberMode);
    EXPECT_EQ(member.Title, QStringLiteral("关于"));
    EXPECT_FALSE(member.AppTitle.contains(QStringLiteral("会员卡")));

    // All three kinds share the version text and an empty, disabled memo that takes no focus.
    for (const Shown& s : {doorlock, police, member}) {
        EXPECT_EQ(s.Version, QStringLiteral("版本 1.0.0.0"));
        EXPECT_TRUE(s.Memo.isEmpty());
        EXPECT_FALSE(s.MemoEnabled);
        EXPECT_EQ(s.MemoFocus, Qt::NoFocus);
    }
}

} // namespace
