#pragma once
// The door-lock test window: the operator opens and closes the encoder,
// sounds its buzzer, writes a guest card from typed room data and times
// (with the same record keeping as a card the PMS asks for), reads the
// number of the card on the encoder and cancels that card.

#include <QDialog>

#include <memory>

namespace Ui {
class TDoorlockTestForm;
}

class TDoorlockTestForm : public QDialog {
    Q_OBJECT

public:
    explicit TDoorlockTestForm(QWidget* parent = nullptr);
    ~TDoorlockTestForm() override;

private slots:
    void OpenPortBtnClick();
    void ClosePortBtnClick();
    void beepBtnClick();
    void WriteCardBtnClick();
    void ReadCardBtnClick();
    void EraseCardBtnClick();

private:
    void FormCreate();

    std::unique_ptr<Ui::TDoorlockTestForm> m_ui;
};

// Shows the test window modally, without an owner, and frees it when closed.
void ShowDoorlockTestWindow();
