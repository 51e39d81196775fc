#pragma once
// Helpers shared by the tests: a private folder per test, the offscreen Qt
// application, and answering modal dialogs that a handler opens.

#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>

// A temporary folder for one test, with its own simulated-encoder state file
// (ENCODER_SIM_STATE points into it while the object lives).
class TestFolder {
public:
    TestFolder();
    ~TestFolder();
    QString Path() const { return m_dir.path(); }
    QString File(const QString& name) const { return m_dir.filePath(name); }
    QString EncoderState() const { return File(QStringLiteral("encoder-sim.state")); }

private:
    QTemporaryDir m_dir;
};

// Runs `answer` on the next modal widget that becomes active (polled from a
// zero-delay timer), e.g. to fill a dialog's fields and press its button.
// The answer runs once; `timeoutMs` guards a test that never opens one.
void AnswerNextModal(std::function<void(QWidget*)> answer, int timeoutMs = 10000);

// Triggers the window's action named `action` and answers the
// administrator password prompt it opens with `password` (edtPswd, btnOK);
// a refused password leaves the prompt open, and it is then cancelled.
void TriggerWithPassword(QWidget* window, const char* action, const QString& password);

// Finds a child by its objectName, failing the test when it is missing.
template <typename T>
T* Child(QWidget* parent, const char* name)
{
    T* child = parent->findChild<T*>(QString::fromLatin1(name));
    if (!child) {
        qFatal("no child named %s", name);
    }
    return child;
}

// The path of a program or library built beside the programs (build/bin).
QString BuiltFile(const QString& name);
