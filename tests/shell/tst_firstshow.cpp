// The home screen's first show in the real window: the grid the user sees first stays.

#include "server/sercom.h"
#include "shell/appframe.h"
#include "shell/homescreenapps.h"
#include "shell/homescreenpage.h"
#include "support/guifixture.h"
#include "support/testhome.h"

#include <QPushButton>
#include <QResizeEvent>
#include <QtTest>

using namespace rt750test;

namespace {

// Records every size a page of the button area takes that is smaller than a button.
class CollapseWatch : public QObject
{
public:
    CollapseWatch() { qApp->installEventFilter(this); }
    ~CollapseWatch() override { qApp->removeEventFilter(this); }
    QStringList collapses;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::Resize)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !qobject_cast<HomescreenApps*>(widget->parentWidget()))
            return false;
        const QSize size = static_cast<QResizeEvent*>(e)->size();
        if (size.width() < 40 || size.height() < 40)
            collapses << QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        return false;
    }
};

} // namespace

class TestFirstShow : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase() { m_gui.stop(); }
    void theFirstGridDoesNotGrowAgain();

private:
    GuiFixture m_gui;
};

// The stored buttons are drawn with the first frame; the server's lists after the login
// bring the same or new buttons in place, without a grow animation from a point.
void TestFirstShow::theFirstGridDoesNotGrowAgain()
{
    QVERIFY(m_gui.start());
    CollapseWatch watch;
    QVERIFY(m_gui.showAndLogin());
    HomescreenApps* apps = m_gui.window()->homePage()->apps();
    // An animation starts with the page at its starting point, when the grid replaces
    // the label.
    QTRY_VERIFY(!apps->findChildren<QPushButton*>().isEmpty());
    QCoreApplication::sendPostedEvents();
    QVERIFY2(watch.collapses.isEmpty(), qPrintable(watch.collapses.join(QLatin1Char(' '))));
}

RT750_TEST_MAIN(TestFirstShow)
#include "tst_firstshow.moc"
