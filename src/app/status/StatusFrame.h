// TfraStatus: the small frame at the bottom of the main window's button panel (control ID 1). It
// shows whether the Kestrel scale is connected, animates while data is exchanged with it, plays a
// short tune when the scale is plugged in or removed, and lets the user release the scale.
#pragma once

#include "app/services/ScreenContext.h"
#include "visual/NoxForm.h"
#include "devices/KestrelDriver.h"

#include <QtWidgets/QFrame>

#include <memory>

class QPushButton;
namespace Ui {
class TfraStatus;
}

// The panel: its text on the left and, once data was exchanged, one tile of the "PROGRESS" strip
// at x = width - 40, vertically centred. Assistive technology reads it as a status bar whose name
// and value are the state text; a change of the text is announced.
class TStatusPanel : public QFrame {
    Q_OBJECT
public:
    explicit TStatusPanel(QWidget *parent = nullptr);
    QString Text() const { return m_text; }
    void SetText(const QString &text);
    // The tile drawn, -1 for none.
    int Tile() const { return m_tile; }
    void SetTile(int tile);
    // Where the text goes: left of the tile, clear of the bevel.
    QRect TextRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    int m_tile = -1;
};

class TfraStatus : public TNoxFrame, public IKestrelListener {
    Q_OBJECT
public:
    static constexpr int AnimationSteps = 6;

    TfraStatus(QWidget *parent, const TScreenContext &context);
    ~TfraStatus() override;

    void ConnectionChanged(bool Connected, bool ByDevice) override;
    void DataExchanged() override;

    TStatusPanel *pnlDate() const;
    QPushButton *btnDisconnect() const;
    int AnimationStep() const { return m_step; }

private slots:
    void btnDisconnectClick();

private:
    TBrenmarkKestrel *Scale() const;

    std::unique_ptr<Ui::TfraStatus> ui;
    TScreenContext m_context;
    int m_step = 0;
};
