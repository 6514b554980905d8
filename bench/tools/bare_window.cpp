// The reference for the launcher's start-up: a frameless, translucent Qt
// window of a given size that paints itself once.
#include <QApplication>
#include <QPainter>
#include <QWidget>

class Bare : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(40, 30, 20, 230)); }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Bare window;
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setFixedSize(argc > 2 ? atoi(argv[1]) : 800, argc > 2 ? atoi(argv[2]) : 600);
    window.show();
    return app.exec();
}
