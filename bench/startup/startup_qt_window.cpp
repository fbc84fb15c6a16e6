// The peer of `tallywise` in the start-up row of scripts/bench.sh: a minimal Qt Widgets program
// whose main window (a menu bar, a central widget, a status bar) is shown and then closed the way
// TALLYWISE_AUTOCLOSE_MS closes ours: a timer of that many milliseconds (0 when unset) started
// before the event loop, so both programs quit from their first turns of the loop.
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStatusBar>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Qt main window"));
    window.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("&Quit"), &window, &QWidget::close);
    window.setCentralWidget(new QLabel(QStringLiteral("Ready")));
    window.statusBar()->showMessage(QStringLiteral("Ready"));
    window.resize(1024, 768);
    window.show();
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("TALLYWISE_AUTOCLOSE_MS", &ok);
    QTimer::singleShot(ok && ms >= 0 ? ms : 0, &window, &QWidget::close);
    return QApplication::exec();
}
