/*
 * Checks that a default QSettings writes into the temporary test home.
 */
#include "support/testhome.h"

#include <QDir>
#include <QSettings>

class TestHome : public QObject
{
    Q_OBJECT
private slots:
    void settingsLandInTemporaryHome()
    {
        QVERIFY(QDir::homePath().startsWith(QDir::tempPath()));
        {
            // The end of the block destroys QSettings, which writes the value out.
            QSettings s;
            s.setValue(QStringLiteral("probe"), 1);
        }
        QVERIFY(QFile::exists(rt750test::home().settingsFile()));
    }
};

RT750_TEST_MAIN(TestHome)
#include "tst_testhome.moc"
