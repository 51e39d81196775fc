#pragma once
// TForm1: Cardbench's one window. A guest card is written from the room
// data typed in and a check-out time, read back, read as a guest card,
// cancelled, and the encoder's buzzer sounded. Every value comes from the
// window; nothing is kept between clicks.

#include <QWidget>

#include <memory>

namespace Ui {
class TForm1;
}

class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Tests only: the read-back wait after a write or cancel (2000 ms).
    void SetReadBackWait(int milliseconds) { m_readBackWaitMs = milliseconds; }

private:
    void FormCreate();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();

    void ShowRefusal(const QString& text);
    void ShowConfirmation(const QString& text);
    void WaitForReadBack();

    std::unique_ptr<Ui::TForm1> m_ui;
    int m_readBackWaitMs = 2000;
};
