// `tallywise --view FILE.pdf`: a window with one PDF viewer frame, started with only the
// translation table and the link system (no settings, devices or database). It opens where it was
// last closed (the settings store's "WindowViewer"), else 900 x 1000 fitted into the screen.
#pragma once

#include "app/services/StartupSteps.h"

#include <QMainWindow>

#include <fstream>
#include <vector>

class TfraPDFViewer;

class TViewerWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit TViewerWindow(QWidget *parent = nullptr);
    ~TViewerWindow() override;

    // Shows the file; fails with "Cannot open <file>" or the reader's message.
    void Open(const QString &fileName);
    TfraPDFViewer *Frame() const { return m_frame; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    TfraPDFViewer *m_frame;
    std::ifstream m_file;
};

// The start-up steps of the viewer mode.
std::vector<TStartupStep> ViewerSteps(const QString &fileName);
