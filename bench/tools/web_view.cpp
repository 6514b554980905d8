// The reference for the launcher's memory: the least program that shows one
// web page in a 310 x 330 view.
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QWebEngineView view;
    view.resize(310, 330);
    view.load(QUrl(argc > 1 ? argv[1] : "about:blank"));
    view.show();
    return app.exec();
}
