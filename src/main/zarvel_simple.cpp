#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Zarvel7QX_simple_32a_") + QStringLiteral(ZARVEL_VERSION));
    window.show();
    return app.exec();
}
