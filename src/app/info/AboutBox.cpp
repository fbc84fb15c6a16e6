#include "app/info/AboutBox.h"

#include "ui_TAboutBox.h"

#include "visual/DesignedTexts.h"
#include "shell/Translations.h"
#include "app/services/DesktopLinks.h"

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TAboutBox>())
{
    QFont dialogFont(QStringLiteral("MS Sans Serif"));
    dialogFont.setPointSize(8);
    setFont(dialogFont);
    ui->setupUi(this);
    TranslateDesignedTexts(this, "TAboutBox");
    // A translated version text may hold "%s" for the program's version number.
    ui->Version->setText(ui->Version->text().replace(QLatin1String("%s"), QStringLiteral(TALLYWISE_VERSION)));
    setFixedSize(298, 244);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    connect(ui->OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->lblcheckForUpdates, &TLinkLabel::clicked, this,
            [] { DesktopLinks::Open(QString::fromStdString(Translate("CheckForUpdatesCommand"))); });
    connect(ui->lblwebsite, &TLinkLabel::clicked, this,
            [] { DesktopLinks::Open(QString::fromStdString(Translate("WebsiteCommand"))); });
}

TAboutBox::~TAboutBox() = default;

QLabel *TAboutBox::Label(const char *objectName) const { return findChild<QLabel *>(QString::fromLatin1(objectName)); }

QPushButton *TAboutBox::OkButton() const { return ui->OKButton; }
