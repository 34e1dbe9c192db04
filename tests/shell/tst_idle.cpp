#include "server/sercom.h"
#include "shell/appframe.h"
#include "support/guifixture.h"
#include "support/testhome.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QMap>
#include <QTimer>
#include <QTimerEvent>
#include <QWidget>

using namespace rt750test;

namespace {

// Counts the timer events the main thread delivers, per receiver.
class TimerEventCounter : public QObject
{
public:
    TimerEventCounter() { qApp->installEventFilter(this); }
    ~TimerEventCounter() override { qApp->removeEventFilter(this); }

    int total() const
    {
        int sum = 0;
        for (int n : m_counts)
            sum += n;
        return sum;
    }
    int most() const
    {
        int top = 0;
        for (int n : m_counts)
            top = qMax(top, n);
        return top;
    }
    QString report() const
    {
        QStringList lines;
        for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it)
            lines << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
        return lines.join(QStringLiteral("; "));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Timer) {
            QString name = QString::fromLatin1(watched->metaObject()->className());
            if (!watched->objectName().isEmpty())
                name += QLatin1Char('/') + watched->objectName();
            if (QObject* parent = watched->parent())
                name += QStringLiteral(" in ") + QString::fromLatin1(parent->metaObject()->className());
            const int id = static_cast<QTimerEvent*>(event)->timerId();
            for (const auto& info : QAbstractEventDispatcher::instance()->registeredTimers(watched))
                if (info.timerId == id)
                    name += QStringLiteral(" every %1 ms").arg(info.interval);
            ++m_counts[name];
        }
        return false;
    }

private:
    QMap<QString, int> m_counts;
};

// Every timer registered on the main thread's objects of the window, with its interval.
void collectTimers(QObject* object, QStringList& fast, int belowMs)
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (const QAbstractEventDispatcher::TimerInfo& info : dispatcher->registeredTimers(object)) {
        if (info.interval < belowMs)
            fast << QStringLiteral("%1 in %2 (%3 ms)")
                        .arg(QString::fromLatin1(object->metaObject()->className()),
                             object->parent() ? QString::fromLatin1(object->parent()->metaObject()->className())
                                              : QString())
                        .arg(info.interval);
    }
    for (QObject* child : object->children())
        collectTimers(child, fast, belowMs);
}

} // namespace

class TestIdle : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase() { m_gui.stop(); }

    void atRestNoTimerFires();

private:
    GuiFixture m_gui;
};

// A logged-in window left alone wakes the main thread for nothing but its coarse
// periodic work (the minute's status refresh, the reminder's check) and the last
// one-shot timers of the login. This one test waits in real time: the wake-ups it looks
// for only exist on the real clock, and ten seconds show any timer of a few seconds.
void TestIdle::atRestNoTimerFires()
{
    QVERIFY(m_gui.start());
    QVERIFY(m_gui.showAndLogin());
    // The login's message line goes after its two seconds.
    auto* messageTimer = m_gui.window()->findChild<QTimer*>(QStringLiteral("statusMessageTimer"));
    QVERIFY(messageTimer);
    QTRY_VERIFY_WITH_TIMEOUT(!messageTimer->isActive(), 5000);

    QStringList fast;
    for (QWidget* top : QApplication::topLevelWidgets())
        collectTimers(top, fast, 1000);
    collectTimers(m_gui.sercom(), fast, 1000);

    TimerEventCounter counter;
    QElapsedTimer clock;
    clock.start();
    // qWait runs the event loop without a timer of its own.
    while (clock.elapsed() < 10000)
        QTest::qWait(100);
    QVERIFY2(fast.isEmpty(),
             qPrintable(QStringLiteral("timers faster than a second: ") + fast.join(QStringLiteral(", "))));
    QVERIFY2(counter.total() <= 3 && counter.most() <= 1, qPrintable(counter.report()));
}

RT750_TEST_MAIN(TestIdle)
#include "tst_idle.moc"
