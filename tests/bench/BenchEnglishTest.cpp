// Cardbench with an English locale: its window and its refusals are English.
// A program of its own, as the catalogue stays installed for the process.

#include "bench/Unit1.h"
#include "i18n/LanguageUnit.h"
#include "platform/MessageBox.h"

#include "EncoderSim.h"
#include "TestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(BenchEnglish, AnEnglishLocaleShowsTheWindowAndItsRefusalsInEnglish)
{
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "en_US.UTF-8", 1);
    // As Cardbench's start does.
    ASSERT_TRUE(InstallLanguage(LocaleLanguage()));
    Sim({QStringLiteral("reset")});
    MessageBox::SetAutoAnswer(QMessageBox::Ok);
    MessageBox::ClearHistory();
    {
        TForm1 form;
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Interface Functions"));
        EXPECT_EQ(Child<QPushButton>(&form, "Button1")->text(), QStringLiteral("Issue Guest Card"));
        Child<QLineEdit>(&form, "Edit4")->setText(QStringLiteral("16")); // buildings are 0 to 15
        Child<QPushButton>(&form, "Button1")->click();
        ASSERT_EQ(MessageBox::History().size(), 1u);
        EXPECT_EQ(MessageBox::History()[0].Title, QStringLiteral("Error"));
        EXPECT_EQ(MessageBox::History()[0].Text, QStringLiteral("The building number is out of range"));
    }
    MessageBox::SetAutoAnswer(QMessageBox::NoButton);
}

} // namespace
