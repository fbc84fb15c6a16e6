// TfraSettings (control ID 3): company, opening cash, scale model, language and password; the
// currency and denomination tables the counting relies on; and, for the USB scale, the currency
// tables stored in the scale itself. Follows the scale's connection as an IKestrelListener.
//
// Table edits stay in memory until "Save" under the grids; settings edits until "Save" in the
// settings group, except the scale model, which applies at once, and a new password, which is
// held in the settings object and reaches the store with the next settings save.
#pragma once

#include "app/services/ScreenContext.h"
#include "devices/KestrelDriver.h"
#include "data/DataSetFwd.h"
#include "dataset/MemDataView.h"
#include "visual/NoxForm.h"

#include <QtWidgets/QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TfraSettings;
}
class IDataSets;
class QAction;
class QButtonGroup;
class QRadioButton;
class TDataSetList;
class TNoxImageList;
class TNoxComboBox;

class TfraSettings : public TNoxFrame, public IKestrelListener {
    Q_OBJECT
public:
    // Grid-layout numbers of the three grids.
    static constexpr int CurrencyGrid = 31, DenominationGrid = 32, OtherGrid = 33;

    // "Unknown locale: %s" (ELocaleError) when a section of the translation file names no
    // installed locale.
    // Asks the settings password first (a screen without settings stays shut).
    TfraSettings(QWidget *parent, const TScreenContext &context);
    ~TfraSettings() override;

    void ConnectionChanged(bool Connected, bool ByDevice) override;
    void DataExchanged() override {}

    Ui::TfraSettings &Form() const { return *ui; }
    TDataSetList *CurrencyList() const;
    TDataSetList *DenominationList() const;
    TDataSetList *OtherList() const;
    std::vector<QRadioButton *> DeviceButtons() const;
    std::vector<QRadioButton *> LanguageButtons() const;
    TNoxImageList *DenomTypeImages() const { return m_images; }
    QAction *acDenomEdit = nullptr;
    QAction *acOtherAdd = nullptr;
    QAction *acOtherDelete = nullptr;
    QAction *acOtherEdit = nullptr;
    QAction *acLogoFileOpen = nullptr;
    // The currency whose rows the lower grids show ("" when none).
    const std::string &SelectedCurrency() const { return m_currency; }
    // The password check failed: the screen stays hidden.
    bool PasswordFailed() const { return m_passwordFailed; }

    void setVisible(bool visible) override;

    // The handlers, public so the keyboard-free tests can drive them.
    void DeviceClick();
    void ProgramScale();
    void DownloadWeights();
    void EditDenomination();
    void AddOther();
    void EditOther();
    void DeleteOther();
    void SaveTables();
    void SaveSettings();
    void ChooseLogoFile();
    void ChangePassword();

private:
    void BuildActions();
    void BuildDeviceChoice();
    void BuildLanguageChoice();
    void BuildGrids();
    void LoadSettings();
    void DeviceState(bool connected);
    void CurrencySelected();
    void RowFocusChanged();
    void FillScaleCurrencyLists();
    void OnlyOfficialToggled();
    void UpdateChangeCurrencyButton();
    void RefreshLowerGrids(const TMemRecord *focus = nullptr);
    TBrenmarkKestrel *Kestrel() const;
    void Guard(const std::function<void()> &action);

    std::unique_ptr<Ui::TfraSettings> ui;
    TScreenContext m_context;
    TNoxImageList *m_images = nullptr;
    QButtonGroup *m_deviceGroup = nullptr;
    QButtonGroup *m_languageGroup = nullptr;
    std::vector<std::string> m_sections;
    std::shared_ptr<IDataSets> m_dataSets;
    IMemDataSetPtr m_denominations, m_currencies, m_official;
    dataview::IMemDataViewPtr m_currencyView, m_denominationView, m_otherView;
    std::string m_currency;
    // The currencies the scale reported in its slots: the "only official" filter keeps them.
    std::vector<std::string> m_scaleCodes;
    bool m_passwordFailed = false;
    bool m_built = false;
};
