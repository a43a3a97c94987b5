// A Qt plugin that lets the benchmark time an unchanged executable: once the first window is painted, it prints the
// process's status and ends it.

#include <QFile>
#include <QGenericPlugin>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>

class FirstPaint : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "first_paint.json")

public:
    QObject* create(const QString& /*name*/, const QString& /*options*/) override {
        QCoreApplication::instance()->installEventFilter(this);
        return new QObject;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The timer fires when this round of painting has been sent to the screen.
        if (event->type() == QEvent::Paint && watched->isWidgetType()) QTimer::singleShot(0, this, report);
        return false;
    }

private:
    static void report() {
        QFile status("/proc/self/status");
        if (status.open(QIODevice::ReadOnly)) std::fputs(status.readAll().constData(), stdout);
        std::fflush(stdout);
        // A message box in place of the main window must not pass for a start.
        std::_Exit(QGuiApplication::modalWindow() ? EXIT_FAILURE : EXIT_SUCCESS);
    }
};

#include "first_paint.moc"
