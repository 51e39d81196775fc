// Cardbench: the operator's bench tool for the card encoder. One window,
// TForm1; the program ends when it closes.

#include "bench/Unit1.h"
#include "i18n/LanguageUnit.h"
#include "platform/Clock.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    // With no display to show the window on, run on Qt's offscreen platform
    // rather than refuse to start; error messages also reach stderr.
    const bool offscreen = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM");
    if (offscreen) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The time zone read once, before any thread starts, as Keystel does.
    Clock::PinLocalTimeZone();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cardbench"));
    // No settings file: Chinese unless the locale asks for English.
    InstallLanguage(LocaleLanguage());
    if (offscreen) {
        std::fprintf(stderr, "%s\n", qPrintable(QCoreApplication::translate("CardbenchMain", "没有找到显示器: Cardbench 在屏幕外运行。")));
    }

    TForm1 form;
    form.show();
    return app.exec();
}
