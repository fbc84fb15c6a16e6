#include "app/settings/SettingsFrame.h"

#include "app/services/AppError.h"

#include "ui_TfraSettings.h"

#include "visual/DataSetList.h"
#include "app/services/Prompts.h"
#include "base/Assert.h"
#include "app/services/PanelAdjust.h"
#include "app/settings/SettingsDialogs.h"
#include "app/services/AppDevices.h"
#include "data/Denominations.h"
#include "data/ReferenceDataSets.h"
#include "settings/DecimalRounding.h"
#include "settings/ScaleProgramming.h"
#include "settings/SettingsRules.h"
#include "settings/WeightDownload.h"
#include "shell/Settings.h"
#include "shell/Translations.h"
#include "shell/locales/Locales.h"
#include "visual/NoxImageList.h"
#include "visual/UpdateLock.h"

#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QRadioButton>

#include <algorithm>
#include <array>

namespace {

QString Q(const std::string &text) { return QString::fromStdString(text); }
QString T(std::string_view key) { return Q(Translate(key)); }
std::u16string U(const std::string &text) { return QString::fromStdString(text).toStdU16String(); }

// The pictures of ilDenomType: 0 coin, 1 banknote, 7 edit, 8 add, 9 delete, 11 open; the other
// places stay empty so the numbers keep their meaning.
QPixmap DenomTypeTile(int index)
{
    QPixmap tile(16, 16);
    tile.fill(Qt::transparent);
    QPainter g(&tile);
    g.setRenderHint(QPainter::Antialiasing, true);
    switch (index) {
    case 0: // coin
        g.setPen(QPen(QColor(150, 110, 20), 1));
        g.setBrush(QColor(230, 190, 60));
        g.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        g.drawEllipse(QRectF(4.5, 4.5, 7, 7));
        break;
    case 1: // banknote
        g.setPen(QPen(QColor(40, 110, 60), 1));
        g.setBrush(QColor(140, 200, 150));
        g.drawRect(QRectF(0.5, 3.5, 15, 9));
        g.drawEllipse(QRectF(5.5, 5.5, 5, 5));
        break;
    case 7: // edit: a pencil
        g.setPen(QPen(QColor(60, 60, 60), 1));
        g.setBrush(QColor(240, 200, 80));
        g.drawPolygon(QPolygonF({QPointF(3, 13), QPointF(4, 10), QPointF(12, 2), QPointF(14, 4), QPointF(6, 12)}));
        break;
    case 8: // add
        g.setPen(QPen(QColor(30, 130, 50), 3));
        g.drawLine(QPointF(8, 2.5), QPointF(8, 13.5));
        g.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
        break;
    case 9: // delete
        g.setPen(QPen(QColor(190, 40, 40), 3));
        g.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        g.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        break;
    case 11: // open: a folder
        g.setPen(QPen(QColor(150, 110, 20), 1));
        g.setBrush(QColor(240, 200, 90));
        g.drawPolygon(QPolygonF(
            {QPointF(1, 3), QPointF(6, 3), QPointF(7.5, 5), QPointF(15, 5), QPointF(15, 13), QPointF(1, 13)}));
        break;
    default:
        break;
    }
    return tile;
}

std::string DenominationOccurrenceText(const TMemRecord &row)
{
    const int occurrence = DenominationVersion(&row);
    return occurrence > 0 ? std::to_string(occurrence) : std::string();
}

} // namespace

TfraSettings::TfraSettings(QWidget *parent, const TScreenContext &context)
    : TNoxFrame(parent), ui(std::make_unique<Ui::TfraSettings>()), m_context(context)
{
    ui->setupUi(this);
    ApplyDesignedTexts();
    TW_ASSERT(m_context.Prompts != nullptr, "UnitSettingsFrame");

    // The settings password before anything is shown.
    TSettings *settings = m_context.Settings;
    if (!settings || !PassSettingsGate(*settings)) {
        m_passwordFailed = true;
        hide();
    }
    AdjustPanel(ui->pnlMain);
    m_dataSets = LinkedService<IDataSets>();
    ui->pnlMain->SetTitleHeight(28);
    if (m_dataSets) {
        m_denominations = m_dataSets->GetDataSet(dsDenominations);
        m_currencies = m_dataSets->GetDataSet(dsCurrencies);
        m_official = m_dataSets->GetDataSet(dsOfficial);
    }

    ui->edInitialCash->SetValidationType(visual::ValidationType::vtFloatPositive);
    ui->edInitialCash->SetValidationAllowEmpty(true);
    ui->cbOnlyOfficial->setChecked(true);
    for (TNoxComboBox *combo : {ui->cbCurrency1, ui->cbCurrency2, ui->cbCurrency3}) {
        combo->SetListOnly(true);
        connect(combo, &TNoxComboBox::ItemIndexChanged, this, &TfraSettings::UpdateChangeCurrencyButton);
    }
    ui->cbCurrency1->setAccessibleName(T("TfraSettings.CurrenciesIndevice") + QStringLiteral(" 1"));
    ui->cbCurrency2->setAccessibleName(T("TfraSettings.CurrenciesIndevice") + QStringLiteral(" 2"));
    ui->cbCurrency3->setAccessibleName(T("TfraSettings.CurrenciesIndevice") + QStringLiteral(" 3"));
    ui->lblCurrencies->setBuddy(ui->cbCurrency1);

    BuildActions();
    // Device choice.
    BuildDeviceChoice();
    // Grids, the currency grid's rows and the scale currency lists.
    BuildGrids();
    FillScaleCurrencyLists();
    // Language choice (fails with "Unknown locale: ..." for a section without a locale).
    BuildLanguageChoice();
    // The settings themselves and the stored grid layouts.
    LoadSettings();
    // The scale's state last, so its slot codes find the filled lists.
    TBrenmarkKestrel *kestrel = Kestrel();
    DeviceState(kestrel && kestrel->Connected());

    connect(ui->btnSaveSettings, &QPushButton::clicked, this, [this] { Guard([this] { SaveSettings(); }); });
    connect(ui->btnChangepassword, &QPushButton::clicked, this, [this] { Guard([this] { ChangePassword(); }); });
    connect(ui->btnChangeCurrency, &QPushButton::clicked, this, [this] { Guard([this] { ProgramScale(); }); });
    connect(ui->btnDownloadWeights, &QPushButton::clicked, this, [this] { Guard([this] { DownloadWeights(); }); });
    connect(ui->btnSaveDenom, &QPushButton::clicked, this, [this] { Guard([this] { SaveTables(); }); });
    connect(ui->cbOnlyOfficial, &QCheckBox::toggled, this, &TfraSettings::OnlyOfficialToggled);
    m_built = true;
}

TfraSettings::~TfraSettings()
{
    if (TSettings *settings = m_context.Settings) {
        settings->WriteList(CurrencyGrid, ui->lstCurrencies->SaveLayout());
        settings->WriteList(DenominationGrid, ui->lstDenominations->SaveLayout());
        settings->WriteList(OtherGrid, ui->lstOthers->SaveLayout());
    }
}

void TfraSettings::setVisible(bool visible) { TNoxFrame::setVisible(visible && !m_passwordFailed); }

TDataSetList *TfraSettings::CurrencyList() const { return ui->lstCurrencies; }
TDataSetList *TfraSettings::DenominationList() const { return ui->lstDenominations; }
TDataSetList *TfraSettings::OtherList() const { return ui->lstOthers; }

std::vector<QRadioButton *> TfraSettings::DeviceButtons() const
{
    std::vector<QRadioButton *> out;
    for (QAbstractButton *b : m_deviceGroup->buttons())
        out.push_back(static_cast<QRadioButton *>(b));
    return out;
}

std::vector<QRadioButton *> TfraSettings::LanguageButtons() const
{
    std::vector<QRadioButton *> out;
    for (QAbstractButton *b : m_languageGroup->buttons())
        out.push_back(static_cast<QRadioButton *>(b));
    return out;
}

TBrenmarkKestrel *TfraSettings::Kestrel() const { return m_context.Devices ? m_context.Devices->Scale() : nullptr; }

void TfraSettings::Guard(const std::function<void()> &action) { Guarded(*m_context.Prompts, this, action); }

// ---------------------------------------------------------------------------------------------
// Construction steps

void TfraSettings::BuildActions()
{
    m_images = new TNoxImageList(this);
    for (int i = 0; i <= 11; ++i)
        m_images->Add(DenomTypeTile(i));
    auto make = [this](const char *key, int image, auto handler) {
        auto *action = new QAction(T(std::string("TfraSettings.") + key), this);
        action->setObjectName(QStringLiteral("ac") + QLatin1String(key));
        action->setIcon(QIcon(m_images->Tile(image)));
        action->setToolTip(action->text());
        connect(action, &QAction::triggered, this, [this, handler] { Guard([this, handler] { (this->*handler)(); }); });
        return action;
    };
    acDenomEdit = make("DenomEdit", 7, &TfraSettings::EditDenomination);
    acOtherAdd = make("OtherAdd", 8, &TfraSettings::AddOther);
    acOtherDelete = make("OtherDelete", 9, &TfraSettings::DeleteOther);
    acOtherEdit = make("OtherEdit", 7, &TfraSettings::EditOther);
    acLogoFileOpen = make("OpenLogoFile", 11, &TfraSettings::ChooseLogoFile);
    acDenomEdit->setObjectName(QStringLiteral("acDenomEdit"));
    acOtherAdd->setObjectName(QStringLiteral("acOtherAdd"));
    acOtherDelete->setObjectName(QStringLiteral("acOtherDelete"));
    acOtherEdit->setObjectName(QStringLiteral("acOtherEdit"));
    acLogoFileOpen->setObjectName(QStringLiteral("acLogoFileOpen"));
    ui->pnlDenominations->Buttons()->Add(acDenomEdit);
    ui->pnlOthers->Buttons()->Add(acOtherAdd);
    ui->pnlOthers->Buttons()->Add(acOtherDelete);
    ui->pnlOthers->Buttons()->Add(acOtherEdit);
    ui->btnLogoFileOpen->SetAction(acLogoFileOpen);
    ui->btnLogoFileOpen->setAccessibleName(acLogoFileOpen->text());
    for (QAction *a : {acDenomEdit, acOtherAdd, acOtherDelete, acOtherEdit})
        a->setEnabled(false);
}

void TfraSettings::BuildDeviceChoice()
{
    m_deviceGroup = new QButtonGroup(this);
    int id = 0;
    for (const char *key : {"Device.Kestrel", "Device.Osprey"}) {
        auto *button = new QRadioButton(T(key), ui->rgDevice);
        button->setObjectName(QStringLiteral("rbDevice%1").arg(id));
        ui->rgDevice->layout()->addWidget(button);
        m_deviceGroup->addButton(button, id++);
    }
    ui->rgDevice->setVisible(settings::DeviceChoiceVisible(Translate("Device.Kestrel")));
    const int selected = m_context.Settings ? m_context.Settings->Device - 1 : -1;
    if (selected >= 0 && selected < 2)
        m_deviceGroup->button(selected)->setChecked(true);
    connect(m_deviceGroup, &QButtonGroup::idClicked, this, [this] { DeviceClick(); });
    DeviceClick();
}

void TfraSettings::BuildLanguageChoice()
{
    m_languageGroup = new QButtonGroup(this);
    TTranslations *translations = Translations();
    if (translations)
        m_sections = translations->Sections();
    auto *grid = static_cast<QGridLayout *>(ui->rgLanguage->layout());
    const int rows = (static_cast<int>(m_sections.size()) + 1) / 2;
    const std::string current = translations ? translations->Language() : std::string();
    for (int i = 0; i < static_cast<int>(m_sections.size()); ++i) {
        const std::string &section = m_sections[static_cast<std::size_t>(i)];
        auto *button = new QRadioButton(Q(section), ui->rgLanguage);
        button->setObjectName(QStringLiteral("rbLanguage%1").arg(i));
        grid->addWidget(button, i % rows, i / rows);
        m_languageGroup->addButton(button, i);
        if (section == current)
            button->setChecked(true);
    }
    if (TLocales *locales = Locales())
        for (int i = 0; i < static_cast<int>(m_sections.size()); ++i) {
            TLocale *locale = locales->LocaleByCode(m_sections[static_cast<std::size_t>(i)]);
            m_languageGroup->button(i)->setText(
                QString::fromStdU16String(locale->GetUnicodeString(TLocales::fLanguageNative)));
        }
}

void TfraSettings::BuildGrids()
{
    const grid::ImageProvider images = [this](int index) {
        return m_images->HasIndex(index) ? QIcon(m_images->Tile(index)) : QIcon();
    };
    for (TDataSetList *list : {ui->lstCurrencies, ui->lstDenominations, ui->lstOthers}) {
        list->SetChangeDelay(0);
        list->SetImages(images);
    }
    ui->lstCurrencies->setAccessibleName(T("TfraSettings.Currencies"));
    ui->lstDenominations->setAccessibleName(T("TfraSettings.Denominations"));
    ui->lstOthers->setAccessibleName(T("TfraSettings.Others"));
    // The denomination grid has the most columns: it takes the spare width, the side grids keep theirs.
    ui->pnlCurrencies->setFixedWidth(270);
    ui->pnlOthers->setFixedWidth(270);
    ui->layGrids->setStretch(1, 1);
    if (!m_denominations || !m_currencies)
        return;

    using dataview::TColumnAlignment;
    const IMemDataSetPtr official = m_official;

    m_currencyView = dataview::NewMemDataView(m_currencies);
    {
        auto add = [this](const char *caption, const char *field, int width, std::uint16_t options) {
            dataview::TMemViewColumn &c = m_currencyView->AddColumn();
            c.Caption = Translate(caption);
            c.Fields = {m_currencies->FieldByName(field)};
            c.Width = width;
            c.Options = options;
        };
        add("CurrencyISO", "Name", 50, 0);
        add("Currency", "FullName", ui->pnlCurrencies->minimumWidth() - 4 - 55, 0);
        add("Country", "Country", 150, dataview::mvoHidden);
        m_currencyView->SetFilter([this](const TMemRecord &row, bool &include) {
            include = !ui->cbOnlyOfficial->isChecked() ||
                      settings::ShownWhileOnlyOfficial(m_denominations, m_official, row.GetAnsiString(0), m_scaleCodes);
        });
    }

    m_denominationView = dataview::NewMemDataView(m_denominations);
    {
        auto add = [this](const std::string &caption, int field, int width, TColumnAlignment align,
                          dataview::TColumnTextEvent text) -> dataview::TMemViewColumn & {
            dataview::TMemViewColumn &c = m_denominationView->AddColumn();
            c.Caption = caption;
            c.Fields = {field};
            c.Width = width;
            c.Alignment = align;
            c.OnText = std::move(text);
            return c;
        };
        dataview::TMemViewColumn &type = add(Translate("DenominationType"), dfType, 25, TColumnAlignment::Left,
                                             [](const TMemRecord &) { return u""; });
        type.ImageField = dfType;
        add(Translate("DenominationStatus"), dfStatus, 90, TColumnAlignment::Left,
            [](const TMemRecord &r) { return U(Translate(DenominationStatusKey(r.GetInteger(dfStatus)))); });
        add(Translate("Value"), dfValue, 75, TColumnAlignment::Right,
            [](const TMemRecord &r) { return U(settings::FormatValue(r.GetInteger(dfValue))); });
        dataview::TMemViewColumn &version = add(Translate("Version"), -1, 40, TColumnAlignment::Right,
                                                [](const TMemRecord &r) { return U(DenominationOccurrenceText(r)); });
        version.Options = dataview::mvoNotSortable;
        add(Translate("Weight") + " (g)", dfWeight, 75, TColumnAlignment::Right,
            [official](const TMemRecord &r) { return U(settings::WeightColumnText(&r, official)); });
        add(Translate("DisplayName"), dfDisplayName, 75, TColumnAlignment::Right,
            [](const TMemRecord &r) { return U(DenominationName(&r)); });
        add(Translate("GroupType"), dfGroupType, 50, TColumnAlignment::Right, [](const TMemRecord &r) {
            const char *key = GroupTypeKey(r.GetInteger(dfGroupType));
            return *key ? U(Translate(key)) : std::u16string();
        });
        add(Translate("GroupCount"), dfGroupCount, 40, TColumnAlignment::Right, [](const TMemRecord &r) {
            const std::int32_t count = r.IsNull(dfGroupCount) ? 0 : r.GetInteger(dfGroupCount);
            return count < 1 ? std::u16string() : U(std::to_string(count));
        });
        m_denominationView->SetFilter([this](const TMemRecord &row, bool &include) {
            include =
                !m_currency.empty() && settings::IsDenomination(&row) && settings::RowCurrency(&row) == m_currency;
        });
    }

    m_otherView = dataview::NewMemDataView(m_denominations);
    {
        dataview::TMemViewColumn &value = m_otherView->AddColumn();
        value.Caption = Translate("Value");
        value.Fields = {dfValue};
        value.Width = 75;
        value.Alignment = TColumnAlignment::Right;
        value.OnText = [](const TMemRecord &r) { return U(settings::FormatValue(r.GetInteger(dfValue))); };
        dataview::TMemViewColumn &name = m_otherView->AddColumn();
        name.Caption = Translate("DisplayNameOther");
        name.Fields = {dfDisplayName};
        name.Width = 150;
        name.OnText = [](const TMemRecord &r) { return U(DenominationName(&r)); };
        m_otherView->SetFilter([this](const TMemRecord &row, bool &include) {
            include = !m_currency.empty() && settings::IsExtraLine(&row) && settings::RowCurrency(&row) == m_currency;
        });
    }

    ui->lstCurrencies->SetView(m_currencyView);
    ui->lstDenominations->SetView(m_denominationView);
    ui->lstOthers->SetView(m_otherView);
    ui->lstCurrencies->OnChange = [this](TDataSetList &, TMemRecord *) { CurrencySelected(); };
    ui->lstDenominations->OnChange = [this](TDataSetList &, TMemRecord *) { RowFocusChanged(); };
    ui->lstOthers->OnChange = [this](TDataSetList &, TMemRecord *) { RowFocusChanged(); };
    ui->lstDenominations->OnDblClick = [this](TDataSetList &, TMemRecord *) { Guard([this] { EditDenomination(); }); };
    ui->lstOthers->OnDblClick = [this](TDataSetList &, TMemRecord *) { Guard([this] { EditOther(); }); };
    ui->lstCurrencies->Refresh();
    CurrencySelected();
}

void TfraSettings::LoadSettings()
{
    TSettings *settings = m_context.Settings;
    if (!settings)
        return;
    ui->edCompanyName->setText(Q(settings->Company));
    ui->edCompanyLogo->setText(Q(settings->LogoFile));
    ui->cbUserMust->setChecked(settings->MustEmployee);
    ui->cbDrawerMust->setChecked(settings->MustDrawer);
    ui->edInitialCash->setText(QString::number(settings->InitialDrawer));
    ui->lstCurrencies->LoadLayout(settings->ReadList(CurrencyGrid));
    ui->lstDenominations->LoadLayout(settings->ReadList(DenominationGrid));
    ui->lstOthers->LoadLayout(settings->ReadList(OtherGrid));
}

// ---------------------------------------------------------------------------------------------
// Steps and handlers

void TfraSettings::ConnectionChanged(bool Connected, bool) { DeviceState(Connected); }

void TfraSettings::DeviceClick()
{
    const int index = m_deviceGroup->checkedId();
    if (TSettings *settings = m_context.Settings) {
        if (index >= 0)
            settings->Device = index + 1;
        ui->gbCurrency->setVisible(index <= 0);
        ui->gbDenominations->setVisible(settings->Device < 2);
    }
}

void TfraSettings::DeviceState(bool connected)
{
    TBrenmarkKestrel *kestrel = Kestrel();
    const int level = kestrel ? static_cast<int>(kestrel->Kind()) : 0;
    ui->btnDownloadWeights->setEnabled(connected && level > 1);
    if (connected && kestrel) {
        ui->edExplain->clear();
        TNoxComboBox *lists[] = {ui->cbCurrency1, ui->cbCurrency2, ui->cbCurrency3};
        if (level == 1) {
            for (TNoxComboBox *list : lists)
                list->SetItemIndex(-1);
        } else {
            TUpdateLock wait(window());
            std::array<std::string, 3> codes;
            for (int slot = 1; slot <= 3; ++slot)
                if (!kestrel->ReadCurrencyName(slot, codes[static_cast<std::size_t>(slot - 1)]))
                    codes[static_cast<std::size_t>(slot - 1)].clear();
            // What the scale holds is configured: the filter keeps it.
            bool unlisted = false;
            for (const std::string &code : codes)
                if (!code.empty() && std::find(m_scaleCodes.begin(), m_scaleCodes.end(), code) == m_scaleCodes.end()) {
                    m_scaleCodes.push_back(code);
                    unlisted = unlisted || !ui->cbCurrency1->Items().contains(Q(code));
                }
            if (unlisted)
                OnlyOfficialToggled();
            for (std::size_t i = 0; i < 3; ++i) {
                const int at = codes[i].empty() ? -1 : static_cast<int>(lists[i]->Items().indexOf(Q(codes[i])));
                if (at >= 0)
                    lists[i]->SetItemIndex(at);
            }
        }
    }
    UpdateChangeCurrencyButton();
}

void TfraSettings::UpdateChangeCurrencyButton()
{
    TBrenmarkKestrel *kestrel = Kestrel();
    ui->btnChangeCurrency->setEnabled(kestrel && kestrel->Connected() && ui->cbCurrency1->ItemIndex() >= 0 &&
                                      ui->cbCurrency2->ItemIndex() >= 0 && ui->cbCurrency3->ItemIndex() >= 0);
}

void TfraSettings::CurrencySelected()
{
    TMemRecord *row = ui->lstCurrencies->SelectedRecord();
    if (row) {
        m_currency = row->GetAnsiString(m_currencies->FieldByName("Name"));
        ui->pnlDenominations->SetCaption(
            Q(m_currency + " " + row->GetAnsiString(m_currencies->FieldByName("FullName"))));
    } else {
        m_currency.clear();
        ui->pnlDenominations->SetCaption(T("Denominations"));
    }
    RefreshLowerGrids();
    acOtherAdd->setEnabled(row != nullptr);
}

void TfraSettings::RefreshLowerGrids(const TMemRecord *focus)
{
    if (!m_denominationView)
        return;
    ui->lstDenominations->Refresh(focus);
    ui->lstOthers->Refresh(focus);
    RowFocusChanged();
}

void TfraSettings::RowFocusChanged()
{
    acDenomEdit->setEnabled(ui->lstDenominations->SelectedRecord() != nullptr);
    const bool other = ui->lstOthers->SelectedRecord() != nullptr;
    acOtherDelete->setEnabled(other);
    acOtherEdit->setEnabled(other);
    ui->pnlDenominations->UpdateButtons();
    ui->pnlOthers->UpdateButtons();
}

void TfraSettings::FillScaleCurrencyLists()
{
    if (!m_currencies)
        return;
    QStringList codes;
    for (const std::string &code : settings::OnlyOfficialCodes(m_currencies, m_denominations, m_official,
                                                               ui->cbOnlyOfficial->isChecked(), m_scaleCodes))
        codes << Q(code);
    for (TNoxComboBox *list : {ui->cbCurrency1, ui->cbCurrency2, ui->cbCurrency3}) {
        const QString kept = list->ItemIndex() >= 0 ? list->Items().at(list->ItemIndex()) : QString();
        list->SetItems(codes);
        list->SetItemIndex(kept.isEmpty() ? -1 : static_cast<int>(codes.indexOf(kept)));
    }
    UpdateChangeCurrencyButton();
}

void TfraSettings::OnlyOfficialToggled()
{
    if (ui->lstCurrencies->View())
        ui->lstCurrencies->Refresh();
    CurrencySelected();
    FillScaleCurrencyLists();
}

void TfraSettings::ProgramScale()
{
    TBrenmarkKestrel *kestrel = Kestrel();
    if (!kestrel || !m_denominations)
        return;
    std::array<std::string, 3> codes;
    TNoxComboBox *lists[] = {ui->cbCurrency1, ui->cbCurrency2, ui->cbCurrency3};
    for (std::size_t i = 0; i < 3; ++i)
        codes[i] = lists[i]->text().toStdString();
    if (!settings::CurrenciesDistinct(codes)) {
        m_context.Prompts->Inform(this, T("DuplicateCurrency"));
        return;
    }
    TUpdateLock wait(window());
    ui->edExplain->clear();
    const settings::ProgramOutcome outcome = settings::ProgramScale(
        *kestrel, m_denominations, m_official, codes, ui->cbDefault->isChecked(), settings::GlobalTranslator());
    QStringList lines;
    for (const std::string &line : outcome.lines)
        lines << Q(line);
    ui->edExplain->setPlainText(lines.join(QLatin1Char('\n')));
}

void TfraSettings::DownloadWeights()
{
    TBrenmarkKestrel *kestrel = Kestrel();
    if (!kestrel || !m_denominations)
        return;
    {
        TUpdateLock wait(window());
        settings::DownloadWeights(*kestrel, m_denominations, m_official);
    }
    RefreshLowerGrids(ui->lstDenominations->SelectedRecord());
    ui->lstDenominations->viewport()->update();
}

void TfraSettings::EditDenomination()
{
    TMemRecord *row = ui->lstDenominations->SelectedRecord();
    if (!row)
        return;
    settingsui::DenominationFields fields;
    fields.weight = row->GetInteger(dfWeight);
    fields.status = row->GetInteger(dfStatus);
    fields.displayName = DenominationName(row);
    fields.groupType = row->GetInteger(dfGroupType);
    fields.groupCount = row->IsNull(dfGroupCount) ? 0 : row->GetInteger(dfGroupCount);
    fields.packageWeight = PackageWeight(row);
    TfrmGetweight dialog(this, row->GetInteger(dfValue), settings::RowCurrency(row), DenominationVersion(row), fields);
    if (m_context.Prompts->Exec(dialog) != QDialog::Accepted)
        return;
    const settingsui::DenominationFields result = dialog.Fields();
    row->SetInteger(dfWeight, result.weight);
    row->SetInteger(dfStatus, result.status);
    SetDenominationName(row, result.displayName);
    // A name without a package weight keeps its plain form unless a weight is given now.
    if (result.packageWeight > 0 || row->GetAnsiString(dfDisplayName).find('\t') != std::string::npos)
        SetPackageWeight(row, result.packageWeight);
    row->SetInteger(dfGroupType, result.groupType);
    row->SetInteger(dfGroupCount, result.groupCount);
    RefreshLowerGrids(row);
    if (ui->cbOnlyOfficial->isChecked())
        FillScaleCurrencyLists();
}

void TfraSettings::AddOther()
{
    if (m_currency.empty() || !m_denominations)
        return;
    TfrmSetOther dialog(this, nullptr);
    if (m_context.Prompts->Exec(dialog) != QDialog::Accepted)
        return;
    const settingsui::OtherLineFields f = dialog.Fields();
    TMemRecord *row = m_denominations->Append();
    row->SetAnsiString(dfCurrency, m_currency);
    row->SetInteger(dfType, f.type);
    row->SetInteger(dfValue, f.value);
    row->SetInteger(dfWeight, 0);
    row->SetInteger(dfStatus, 0);
    row->SetAnsiString(dfDisplayName, f.displayName);
    row->SetInteger(dfGroupType, 0);
    RefreshLowerGrids(row);
}

void TfraSettings::EditOther()
{
    TMemRecord *row = ui->lstOthers->SelectedRecord();
    if (!row)
        return;
    settingsui::OtherLineFields fields{row->GetInteger(dfType), row->GetInteger(dfValue), DenominationName(row)};
    TfrmSetOther dialog(this, &fields);
    if (m_context.Prompts->Exec(dialog) != QDialog::Accepted)
        return;
    const settingsui::OtherLineFields f = dialog.Fields();
    row->SetInteger(dfType, f.type);
    row->SetInteger(dfValue, f.value);
    SetDenominationName(row, f.displayName);
    RefreshLowerGrids(row);
}

void TfraSettings::DeleteOther()
{
    TMemRecord *row = ui->lstOthers->SelectedRecord();
    if (!row || !m_context.Prompts->Confirm(this, T("OtherDeleteAYS")))
        return;
    row->Delete();
    RefreshLowerGrids();
}

void TfraSettings::SaveTables()
{
    if (!m_dataSets)
        return;
    settings::SaveTables(*m_dataSets);
    m_context.Prompts->Inform(this, T("EverythingSaved"));
}

void TfraSettings::SaveSettings()
{
    TSettings *settings = m_context.Settings;
    if (!settings)
        return;
    settings->Company = ui->edCompanyName->text().toStdString();
    settings->LogoFile = ui->edCompanyLogo->text().toStdString();
    settings->MustEmployee = ui->cbUserMust->isChecked();
    settings->MustDrawer = ui->cbDrawerMust->isChecked();
    settings->InitialDrawer = settings::InitialDrawerFromText(ui->edInitialCash->text().toStdString(),
                                                              ui->edInitialCash->Formats().decimalSeparator);
    ui->edInitialCash->setText(QString::number(settings->InitialDrawer));
    settings->Device = m_deviceGroup->checkedId() + 1;
    const int language = m_languageGroup->checkedId();
    settings->Language = language >= 0 ? m_sections[static_cast<std::size_t>(language)] : std::string();
    if (!settings->Save())
        throw EAppError(Translate("SettingsNotSaved") + "\n" +
                        settings->SaveError()); // the reason, as the system said it
    const std::string inUse = Translations() ? Translations()->Language() : std::string();
    if (settings->Language != inUse)
        m_context.Prompts->Inform(this, T("LanguageChangeReboot"));
}

void TfraSettings::ChooseLogoFile()
{
    const QString chosen = m_context.Prompts->OpenFile(
        this, T("OpenLogoFile"), ui->edCompanyLogo->text(),
        {QStringLiteral("Image files (*.png *.jpg *.jpeg *.bmp)"), QStringLiteral("All Files (*)")});
    if (!chosen.isEmpty())
        ui->edCompanyLogo->setText(chosen);
}

void TfraSettings::ChangePassword()
{
    TfrmSetPassword dialog(this);
    if (m_context.Prompts->Exec(dialog) != QDialog::Accepted)
        return;
    if (TSettings *settings = m_context.Settings)
        settings->Password = dialog.PasswordValue();
}
