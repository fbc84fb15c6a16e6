// Renders the sample form of the framework controls to a PNG (docs/screenshots/controls.png):
//     controls_screenshot <output.png>
// The hot edit is shown hot and the valid edit focused, so every state is visible at once; beside
// them a list grid with rows in every state, sorted by its "Total" header.
#include "ControlsSampleForm.h"
#include "ControlsSampleGrid.h"

#include <QtGui/QEnterEvent>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: controls_screenshot <output.png>\n");
        return 2;
    }
    ControlsSampleForm s;
    s.form.resize(s.form.width() + 340, s.form.height());
    ControlsSampleGrid grid(&s.form, QRect(s.pnlMain->geometry().right() + 11, 10, 330, 330));
    s.form.show();
    QApplication::processEvents();
    s.edValid->setFocus();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(s.edHot, &enter);
    QApplication::sendEvent(s.pnlMain->ButtonOf(s.pnlMain->Buttons()->Item(2)), &enter);
    QApplication::processEvents();
    if (!s.form.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "controls_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
