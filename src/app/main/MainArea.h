// TMainArea: the main window's work-screen area. While no screen is shown it shows the program's
// emblem faintly, so an empty start does not look unfinished.
#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

class TMainArea : public QWidget {
    Q_OBJECT

public:
    explicit TMainArea(QWidget *parent = nullptr);
    // The picture shown while the area is empty (a null image shows nothing).
    void SetEmblem(const QImage &image);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_emblem;
};
