#pragma once
// The About window: names the running interface kind and the version.

#include <QDialog>
#include <memory>

namespace Ui {
class TAboutForm;
}

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    // kindTitle: the running kind's title; empty keeps the designed texts.
    explicit TAboutForm(const QString& kindTitle, QWidget* parent = nullptr);
    ~TAboutForm() override;

private:
    void FormCreate(const QString& kindTitle);
    std::unique_ptr<Ui::TAboutForm> m_ui;
};

void ShowAboutWindow(const QString& kindTitle);
