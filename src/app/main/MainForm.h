// TfrmMain: the main window. A vertical button bar in the left panel (with the side frame, the
// device status, below it), a menu, a status bar and one work screen at a time in the main area,
// created by control ID through the link system.
#pragma once

#include "visual/NoxForm.h"
#include "app/services/MainInterfaces.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <memory>
#include <vector>

class QLabel;
class QStatusBar;
class QFrame;
class QMenuBar;
class TCategoryButtonBar;
class TMainArea;

namespace Ui {
class TfrmMain;
}

class TfrmMain : public TNoxForm, public IMainForm {
    Q_OBJECT

public:
    // Fetches the IMainFormFiller service (when registered), hands it this window and lets it
    // fill the button bar and the menus.
    explicit TfrmMain(QWidget *parent = nullptr);
    // Releases the work screen, then the side frame, then tells the filler it is gone.
    ~TfrmMain() override;

    // IMainForm
    INoxLink *ShowMainFrame(int id) override;
    INoxLink *ShowSideFrame(int id) override;
    void AddButton(const QString &category, QAction *action) override;
    void AddMenuItem(const QString &menu, QAction *action) override;
    void SetCaption(const QString &caption) override;
    void SetImageListName(const QString &name) override;
    void SetStatusPanelCount(int count) override;
    void SetStatusPanelText(int index, const QString &text) override;
    void SetWindowState(Qt::WindowState state, const QRect &bounds) override;
    int MainFrameID() const override { return m_mainFrame ? m_mainFrameId : 0; }
    void SelectButton(QAction *action) override;

    // Inspection (tests, the filler).
    INoxLink *MainFrameLink() const { return m_mainFrame; }
    INoxLink *SideFrameLink() const { return m_sideFrame; }
    QString ImageListName() const { return m_imageListName; }
    int StatusPanelCount() const { return static_cast<int>(m_panels.size()); }
    QString StatusPanelText(int index) const;
    TCategoryButtonBar *ButtonBar() const;
    QFrame *MenuPanel() const;
    QWidget *MainArea() const;
    QStatusBar *StatusBar() const;
    QMenuBar *MenuBar() const;
    QTimer *StopSplashTimer() const { return m_tmrStopSplash; }

    static constexpr int kStatusPanelWidth = 150;

protected:
    // Closing the window asks the work screen's leave check first: an open counting keeps it open.
    void closeEvent(QCloseEvent *event) override;

private:
    // The screen's leave check; false (with the refusal tone) when it must stay.
    bool MainFrameMayLeave();
    void DrawButton(QPainter &g, const QRect &rect, QAction *action, int state);
    // Hides the frame behind link and schedules its destruction (see the .cpp for why not now).
    void ReleaseFrame(INoxLink *&link);
    INoxLink *CreateFrameIn(int id, QWidget *parent);

    std::unique_ptr<Ui::TfrmMain> ui;
    INoxLink *m_mainFrame = nullptr;
    int m_mainFrameId = 0;
    INoxLink *m_sideFrame = nullptr;
    QString m_imageListName = QStringLiteral("IMAGES80");
    std::vector<QLabel *> m_panels;
    QTimer *m_tmrStopSplash = nullptr;
};
