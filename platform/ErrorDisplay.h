#pragma once
// The application's standard error display: an error's message in a critical
// message box titled with the application title, also written to stderr.
// Qt allows no exception through its event loop, so every slot that can
// throw runs its body through RunGuarded.

#include <QString>
#include <exception>
#include <utility>

void ShowError(const QString& message);

// With no display (Qt's offscreen platform) nobody could see or answer a
// box: from then on errors go to stderr alone.
void SetErrorDisplayUnattended(bool unattended);

// The application title: what the error display (and the program's own plain
// boxes) carry as their title. The program's name until set. Kept apart from
// Qt's display name, which Qt would append to every dialog's title.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

template <typename Body>
void RunGuarded(Body&& body)
{
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}
