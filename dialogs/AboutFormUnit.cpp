/*
 * Builds and shows a modal About dialog. A gradient picture drawn in code fills the image label,
 * and the version label is filled from the build's version macro. A non-empty kind title replaces
 * both the window title and the application title label. ShowAboutWindow creates the dialog on the
 * stack and blocks in exec() until OK accepts it or the window is closed.
 */
#include "dialogs/AboutFormUnit.h"
#include "ui_AboutFormUnit.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

namespace {

QPixmap AboutPicture()
{
    // The pixmap is as tall as the gradient's 238-pixel run, so the colours go from the top edge
    // to the bottom edge. Its initial contents are undefined until painted, and fillRect then
    // covers every pixel.
    QPixmap picture(132, 238);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 0, 238);
    gradient.setColorAt(0, QColor(0x1f, 0x3a, 0x68));
    gradient.setColorAt(1, QColor(0x4f, 0x8a, 0xc9));
    painter.fillRect(picture.rect(), gradient);
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("Sans"), 16, QFont::Bold));
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("Ovira"));
    return picture;
}

} // namespace

TAboutForm::TAboutForm(const QString& kindTitle, QWidget* parent) : QDialog(parent), m_ui(new Ui::TAboutForm)
{
    m_ui->setupUi(this);
    // The fixed size and the fixed-size hint stop resizing. The flags leave out the minimize and
    // maximize buttons.
    setFixedSize(413, 262);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_ui->Image1->setPixmap(AboutPicture());
    connect(m_ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    // This is called last so that its texts overwrite the ones set up by setupUi.
    FormCreate(kindTitle);
}

TAboutForm::~TAboutForm() = default;

void TAboutForm::FormCreate(const QString& kindTitle)
{
    // With an empty title, the designed window title and label text stay as they are.
    if (!kindTitle.isEmpty()) {
        setWindowTitle(tr("关于 %1").arg(kindTitle));
        m_ui->lblAppTitle->setText(kindTitle);
    }
    m_ui->lblVersion->setText(tr("版本 %1").arg(QStringLiteral(KEYSTEL_VERSION)));
}

void ShowAboutWindow(const QString& kindTitle)
{
    TAboutForm form(kindTitle);
    form.exec();
}
