// TLinkLabel: a label shown as a link (blue, underlined, hand cursor) that reports clicks.
#pragma once

#include <QtWidgets/QLabel>

class TLinkLabel : public QLabel {
    Q_OBJECT

public:
    explicit TLinkLabel(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
