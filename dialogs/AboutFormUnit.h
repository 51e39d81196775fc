#pragma once
// The About window: names the running interface kind and its version.

#include <QDialog>
#include <memory>

namespace Ui {
class TAboutForm;
}

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);
    ~TAboutForm() override;

private:
    void FormCreate();
    std::unique_ptr<Ui::TAboutForm> m_ui;
};

void ShowAboutWindow();
